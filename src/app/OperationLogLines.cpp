#include "src/app/OperationLogLines.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/ConsoleIo.h"
#include "src/connection/net/FTPMessages.h"

std::string FormatLogPrefix(uint32_t number, std::time_t now) {
    std::tm local{};
    char date[32] = "";
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%s, %05lu", date, static_cast<unsigned long>(number));
    return prefix;
}

std::string FormatLogPrefix(uint32_t number) {
    return FormatLogPrefix(number, std::time(nullptr));
}

std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           std::time_t now, const SecretList& secrets) {
    std::string lines;
    if (records == nullptr || count <= 0) {
        return lines;
    }
    const std::string prefix = FormatLogPrefix(number, now);
    for (int32_t i = 0; i < count; ++i) {
        const MessageString& record = records[i];
        std::string_view text;
        if (record.text != nullptr) {
            text = record.length < 0 ? std::string_view(record.text)
                                     : std::string_view(record.text, record.length);
        }
        if (i > 0) {
            lines += '\n';
        }
        // A record is one line: a line break in it (a name that holds one) would start a line
        // that looks like another record.
        std::string shown = platform::escapeControlCharsOnOneLine(text);
        // Replies may echo a secret; the run's own lines hold names, which stay whole.
        if (record.kind == kMessageReply) {
            secrets.Mask(shown);
        }
        lines += prefix;
        lines += ": ";
        lines += shown;
    }
    return lines;
}

std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           const SecretList& secrets) {
    return FormatLogLines(records, count, number, std::time(nullptr), secrets);
}
