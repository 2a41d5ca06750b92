#include "src/util/report/ConsoleDestination.h"

#include "platform/ConsoleIo.h"
#include "src/util/report/DestinationText.h"
#include "src/util/report/ReportTopics.h"

void ConsoleDestination::Report(IReportMessageParams& message) {
    if (!HasTopic(message.GetTopic())) {
        return;
    }
    const std::string_view text = message.GetText();
    if (text.empty()) {
        return;
    }
    // Errors and warnings are what a failing run tells: they go where a Linux user looks for
    // them, apart from the progress and the trace that a script may read or discard.
    const int32_t topic = message.GetTopic();
    const platform::ConsoleStream stream = topic == kTopicCritical || topic == kTopicWarning
                                               ? platform::ConsoleStream::Err
                                               : platform::ConsoleStream::Out;
    platform::writeConsole(stream, platform::escapeControlCharsButLineFeeds(ToLfLineEnds(text)));
}
