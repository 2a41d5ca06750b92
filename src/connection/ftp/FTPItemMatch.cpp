#include "src/connection/ftp/FTPItemMatch.h"

#include "src/connection/remote/FileAttributes.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/util/ResultCodes.h"

uint32_t MatchListedItem(const OperatingSystem& os, std::span<const std::string_view> lines,
                         std::string_view asked, FileAttributes& record, bool& total) {
    // Carried from line to line: the record of an entry whose details follow stays as it is.
    int continuation = 0;
    for (const std::string_view line : lines) {
        if (continuation == 0) {
            record.Clear();
        }
        const uint32_t parsed = os.ParseListingLine(line, record, continuation);
        if (parsed == 0 && continuation == 0 && os.ComparePaths(record.GetName(), asked) == 0) {
            return 0;
        }
        if (parsed == KMQ_E_LINE_SKIPPED) {
            if (os.ClassifyListingError(line) == KMQ_E_FTP_REPLY(550)) {
                record.Clear();
                return KMQ_E_FTP_REPLY(550);
            }
            if (line.substr(0, 6) == "total ") {
                total = true;
            }
        }
    }
    record.Clear();
    return KMQ_E_ITEM_NOT_LISTED;
}
