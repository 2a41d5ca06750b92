#include "src/util/report/Report.h"

#include "YUtils/YReportMessage.h"
#include "YUtils/YReportMessageParams.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ReportTopics.h"

void ReportCode(int32_t topic, uint32_t code, std::initializer_list<ReportInsert> inserts) {
    YReportMessageParams message(code, YDefaultMessageModule());
    for (const ReportInsert& insert : inserts) {
        if (const uint32_t* number = std::get_if<uint32_t>(&insert)) {
            message.AddNumber(*number);
        } else {
            message.AddString(std::get<std::string_view>(insert));
        }
    }
    YReportMessageCopy(topic, message);
}

void ReportCriticalError(std::string_view text) {
    ReportCode(kTopicCritical, KMQ_E_TEXT, {text});
}
