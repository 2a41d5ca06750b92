#include "src/app/OperationLogLines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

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

namespace {

constexpr std::string_view kMask = "****";

}  // namespace

void MaskSecrets(std::string& text, const std::vector<std::string>& secrets) {
    std::vector<const std::string*> longestFirst;
    for (const std::string& secret : secrets) {
        if (!secret.empty()) {
            longestFirst.push_back(&secret);
        }
    }
    // A secret that holds a shorter one is masked whole.
    std::stable_sort(
        longestFirst.begin(), longestFirst.end(),
        [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* secret : longestFirst) {
        for (size_t at = text.find(*secret); at != std::string::npos;
             at = text.find(*secret, at + kMask.size())) {
            text.replace(at, secret->size(), kMask);
        }
    }
}

std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           std::time_t now, const std::vector<std::string>& secrets) {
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
        std::string shown(text);
        MaskSecrets(shown, secrets);
        lines += prefix;
        lines += ": ";
        lines += shown;
    }
    return lines;
}

std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           const std::vector<std::string>& secrets) {
    return FormatLogLines(records, count, number, std::time(nullptr), secrets);
}
