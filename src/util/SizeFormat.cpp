#include "src/util/SizeFormat.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <climits>
#include <cstdio>

namespace {

constexpr const char kFallbackSeparator[] = ",";
constexpr int kFallbackGroupSize = 3;

struct Unit {
    int shift;
    const char* format;
};

}  // namespace

void Int64ToDecimal(int64_t number, std::string& text) {
    text = std::to_string(number);
}

bool FormatSizeShort(int64_t size, std::string& text) {
    if (size < 1024) {
        Int64ToDecimal(size, text);
        return false;
    }
    static constexpr Unit kUnits[] = {{10, "%.1f KB"}, {20, "%.2f MB"}, {30, "%.2f GB"},
                                      {40, "%.2f TB"}, {50, "%.2f PB"}, {60, "%.2f EB"}};
    size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && size >= (int64_t{1} << kUnits[unit + 1].shift)) {
        ++unit;
    }
    double scaled =
        static_cast<double>(size) / static_cast<double>(int64_t{1} << kUnits[unit].shift);
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), kUnits[unit].format, scaled);
    text = buffer.data();
    return true;
}

std::string GroupDigits(int64_t number, std::string_view separator, int groupSize) {
    std::string digits = std::to_string(number);
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative) {
        digits.erase(0, 1);
    }
    std::string grouped;
    if (groupSize <= 0) {
        grouped = digits;
    } else {
        size_t size = static_cast<size_t>(groupSize);
        size_t first = digits.size() % size;
        if (first == 0) {
            first = size;
        }
        grouped = digits.substr(0, first);
        for (size_t pos = first; pos < digits.size(); pos += size) {
            grouped.append(separator);
            grouped.append(digits, pos, size);
        }
    }
    return negative ? "-" + grouped : grouped;
}

void FormatNumberGrouped(int64_t number, std::string& text) {
    std::string separator = kFallbackSeparator;
    int groupSize = kFallbackGroupSize;
    locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) {
        const char* localeSeparator = ::nl_langinfo_l(THOUSEP, locale);
        const char* grouping = ::nl_langinfo_l(GROUPING, locale);
        if (localeSeparator != nullptr && localeSeparator[0] != 0) {
            separator = localeSeparator;
        }
        // Only the leading group size counts.
        if (grouping != nullptr && grouping[0] > 0 && grouping[0] != CHAR_MAX) {
            groupSize = grouping[0];
        }
        ::freelocale(locale);
    }
    text = GroupDigits(number, separator, groupSize);
}

void FormatFileSize(int64_t size, std::string& text, int32_t style, std::string_view suffix) {
    bool unitUsed = false;
    if (style == kNumberStyleGrouped) {
        FormatNumberGrouped(size, text);
    } else if (style == kNumberStyleShort) {
        unitUsed = FormatSizeShort(size, text);
    } else {
        Int64ToDecimal(size, text);
    }
    if (!unitUsed) {
        text.append(suffix);
    }
}

std::string FormatTimeSpan(int64_t seconds) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600),
                  static_cast<long long>((seconds / 60) % 60),
                  static_cast<long long>(seconds % 60));
    return buffer.data();
}
