/*
 * Converts between a count of seconds since 1970 and local calendar parts with the C library's
 * help. SetDateTime is the way in from calendar parts, and ParseDate ends in it once its three
 * fields are scanned. The way out is the optional form of GetLocalTime, on which the part getters
 * and Format are built. Each getter converts anew, so a caller that needs several parts does less
 * work with one GetLocalTime call.
 */
#include "YUtils/YTime.h"

#include <array>
#include <cstdint>
#include <limits>

#include "YUtils/AsciiText.h"

namespace {

// A cursor over the date text, reading the way "%3s %d %d" scans it: each field may be preceded
// by white space; a word is 1 to 3 non-blank bytes; a number is an optional sign and digits.
class DateScanner {
  public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    std::optional<std::string_view> Word(size_t maxLength) {
        SkipSpace();
        const size_t start = pos_;
        // Stops at maxLength even inside a longer word: with 3, "March" gives "Mar" and leaves
        // "ch", on which a following Number fails.
        while (pos_ < text_.size() && pos_ - start < maxLength && !IsAsciiSpace(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == start) {
            return std::nullopt;
        }
        return text_.substr(start, pos_ - start);
    }

    // None without digits or beyond the int range.
    std::optional<int> Number() {
        SkipSpace();
        bool negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        const size_t start = pos_;
        int64_t value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            // The bound is one above the largest int because the sign is applied later: 2147483648
            // is valid after a minus sign and is refused further down without one. Leaving here
            // also keeps a long run of digits from overflowing value.
            if (value > int64_t{std::numeric_limits<int>::max()} + 1) {
                return std::nullopt;
            }
            ++pos_;
        }
        // A sign without digits ends here too, because start lies behind the sign.
        if (pos_ == start) {
            return std::nullopt;
        }
        value = negative ? -value : value;
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }

  private:
    void SkipSpace() {
        while (pos_ < text_.size() && IsAsciiSpace(text_[pos_])) {
            ++pos_;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

YTime YTime::Now(const platform::Clock& clock) {
    const auto ticks = static_cast<int64_t>(clock.fileTimeNow() - platform::kFileTimeUnixEpoch);
    const auto perSecond = static_cast<int64_t>(platform::kFileTimeTicksPerSecond);
    // Division truncates toward zero, so one tick before 1970 gives 0 seconds and a remainder of
    // -1; the step below turns that into second -1.
    int64_t seconds = ticks / perSecond;
    if (ticks % perSecond < 0) {
        --seconds;  // whole seconds round down, also before 1970
    }
    return YTime(static_cast<std::time_t>(seconds));
}

bool YTime::SetDateTime(int year, int month, int day, int hour, int minute, int second,
                        int daylight) {
    // Refused before the subtractions below, which would overflow int for these values.
    if (year < std::numeric_limits<int>::min() + 1900 ||
        month < std::numeric_limits<int>::min() + 1) {
        return false;
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = daylight;
    parts.tm_wday = -1;  // mktime sets it only on success; -1 is also a valid time_t
    const std::time_t result = std::mktime(&parts);
    // Both conditions are needed: one second before 1970 UTC is a valid result of -1, but then
    // mktime has set tm_wday to a value from 0 to 6.
    if (result == static_cast<std::time_t>(-1) && parts.tm_wday == -1) {
        return false;
    }
    seconds_ = result;
    return true;
}

bool YTime::ParseDate(std::string_view text) {
    DateScanner scan(text);
    const auto word = scan.Word(3);
    if (!word) {
        return false;
    }
    const auto day = scan.Number();
    if (!day) {
        return false;
    }
    const auto year = scan.Number();
    if (!year) {
        return false;
    }
    int month = 12;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (EqualsNoCase(*word, kMonths[i])) {
            month = static_cast<int>(i) + 1;
            break;
        }
    }
    // The day is not checked against the month, so "Feb 30 2024" is normalised to 1 March 2024.
    // Text behind the year is never looked at.
    return SetDateTime(*year, month, *day, 0, 0, 0, -1);
}

std::optional<std::tm> YTime::GetLocalTime() const {
    std::tm parts{};
    // localtime_r fills the caller's record, where localtime would use a static one shared by the
    // whole process.
    if (localtime_r(&seconds_, &parts) == nullptr) {
        return std::nullopt;
    }
    return parts;
}

std::tm* YTime::GetLocalTime(std::tm* out) const {
    const auto parts = GetLocalTime();
    if (!parts || out == nullptr) {
        return nullptr;
    }
    *out = *parts;
    return out;
}

int YTime::GetYear() const {
    const auto parts = GetLocalTime();
    // tm_year counts from 1900, so 124 stands for 2024.
    return parts ? parts->tm_year + 1900 : 0;
}

int YTime::GetMonth() const {
    const auto parts = GetLocalTime();
    return parts ? parts->tm_mon + 1 : 0;
}

int YTime::GetDay() const {
    const auto parts = GetLocalTime();
    return parts ? parts->tm_mday : 0;
}

// Midnight also gives 0, so this result alone does not tell whether a local time exists; the same
// holds for minutes and seconds.
int YTime::GetHour() const {
    const auto parts = GetLocalTime();
    return parts ? parts->tm_hour : 0;
}

int YTime::GetMinute() const {
    const auto parts = GetLocalTime();
    return parts ? parts->tm_min : 0;
}

int YTime::GetSecond() const {
    const auto parts = GetLocalTime();
    return parts ? parts->tm_sec : 0;
}

int YTime::GetDayOfWeek() const {
    const auto parts = GetLocalTime();
    // tm_wday runs from 0 for Sunday to 6 for Saturday; adding 1 keeps 0 free for a missing local
    // time.
    return parts ? parts->tm_wday + 1 : 0;
}

YString YTime::Format(const char* format) const {
    const auto parts = GetLocalTime();
    if (!parts || format == nullptr) {
        return YString();
    }
    std::array<char, 256> buffer{};
    // strftime returns 0 when the text and its terminator do not fit, and the buffer's contents
    // are then unspecified. The result is therefore cut by the returned length, not by searching
    // for a terminator.
    const size_t length = std::strftime(buffer.data(), buffer.size(), format, &*parts);
    return YString(std::string_view(buffer.data(), length));
}
