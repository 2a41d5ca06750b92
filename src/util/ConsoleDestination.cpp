/*
 * Writes a message to standard output when its topic is one that this destination has and its text
 * is not empty.
 */
#include "src/util/ConsoleDestination.h"

#include "platform/ConsoleIo.h"
#include "src/util/DestinationText.h"

void ConsoleDestination::Report(IReportMessageParams& message) {
    if (!HasTopic(message.GetTopic())) {
        return;
    }
    const std::string_view text = message.GetText();
    if (text.empty()) {
        return;
    }
    // Line ends become LF before the escaping, so the escaping sees the converted text.
    platform::writeConsole(platform::ConsoleStream::Out,
                           platform::escapeControlChars(ToLfLineEnds(text)));
}
