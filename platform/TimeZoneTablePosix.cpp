/*
 * Reads zone rules from POSIX TZ text and pulls that text out of compiled zone files. A TzReader
 * walks the string from left to right, and parsePosixTz asks it for a name and offset, an optional
 * daylight name and offset, then two rules, giving up at the first mismatch. readZoneFooter
 * supplies the text from a file and checks only its shape; parsing it is left to the caller.
 */
#include "platform/TimeZoneTablePosix.h"

#include <fstream>
#include <iterator>

namespace platform {
namespace {

// Compiled zone files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxZoneFileSize = 1 << 20;

// A cursor over text it does not own. A failed read may leave the position advanced, so callers
// give up rather than try another form.
class TzReader {
  public:
    explicit TzReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    bool peek(char c) const { return !atEnd() && text_[pos_] == c; }
    bool take(char c) {
        if (!peek(c)) {
            return false;
        }
        ++pos_;
        return true;
    }

    // A zone name: three or more letters, or anything but '>' between '<' and '>'.
    bool name() {
        if (take('<')) {
            const std::size_t end = text_.find('>', pos_);
            if (end == std::string_view::npos || end == pos_) {
                return false;
            }
            pos_ = end + 1;
            return true;
        }
        std::size_t start = pos_;
        while (!atEnd() && isLetter(text_[pos_])) {
            ++pos_;
        }
        return pos_ - start >= 3;
    }

    // [+-]h[h[h]][:mm[:ss]] as seconds; hours up to 167 as POSIX allows for rule times.
    bool signedTime(int32_t& seconds) {
        int sign = 1;
        if (take('-')) {
            sign = -1;
        } else {
            take('+');
        }
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        if (!number(hours, 3) || hours > 167) {
            return false;
        }
        if (take(':')) {
            if (!number(minutes, 2) || minutes > 59) {
                return false;
            }
            if (take(':') && (!number(secs, 2) || secs > 59)) {
                return false;
            }
        }
        // "-1" gives -3600 and "5:30" gives 19800.
        seconds = sign * (hours * 3600 + minutes * 60 + secs);
        return true;
    }

    // Stops after maxDigits even if more digits follow, which bounds value and leaves the rest for
    // the next read.
    bool number(int& value, int maxDigits) {
        value = 0;
        int digits = 0;
        while (!atEnd() && digits < maxDigits && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        return digits > 0;
    }

  private:
    static bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// "Mm.w.d[/time]" into a yearly transition.
bool parseRule(TzReader& reader, TziDate& date) {
    int month = 0;
    int week = 0;
    int weekday = 0;
    if (!reader.take('M') || !reader.number(month, 2) || !reader.take('.') ||
        !reader.number(week, 1) || !reader.take('.') || !reader.number(weekday, 1) || month < 1 ||
        month > 12 || week < 1 || week > 5 || weekday > 6) {
        return false;
    }
    // Without a time the change comes at 02:00.
    int32_t seconds = 2 * 3600;
    if (reader.take('/') && !reader.signedTime(seconds)) {
        return false;
    }
    date = TziDate{};
    date.month = static_cast<uint16_t>(month);
    // In a yearly rule day holds the week, 1 to 5, where 5 means the last such weekday of the
    // month.
    date.day = static_cast<uint16_t>(week);
    date.dayOfWeek = static_cast<uint16_t>(weekday);
    // Floor division keeps the seconds in 0..59 for negative times too.
    int32_t minutes = seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
    // -90 seconds becomes minute -2 and second 30; plain division would give -1 and -30.
    setTziRuleTime(date, minutes, seconds - minutes * 60);
    return true;
}

}  // namespace

std::optional<TziRecord> parsePosixTz(std::string_view tz) {
    TzReader reader(tz);
    TziRecord record;
    int32_t standardOffset = 0;
    if (!reader.name() || !reader.signedTime(standardOffset)) {
        return std::nullopt;
    }
    // POSIX counts offsets positive west of Greenwich, as bias does, so the sign carries over:
    // "CET-1CEST" gives bias -60.
    record.bias = standardOffset / 60;
    if (reader.atEnd()) {
        return record;
    }
    if (!reader.name()) {
        return std::nullopt;
    }
    int32_t daylightOffset = standardOffset - 3600;
    if (!reader.atEnd() && !reader.peek(',') && !reader.signedTime(daylightOffset)) {
        return std::nullopt;
    }
    // Relative to standard time: for "CET-1CEST" this is (-7200 + 3600) / 60 = -60.
    record.daylightBias = (daylightOffset - standardOffset) / 60;
    if (reader.atEnd()) {
        TzReader defaults("M3.2.0,M11.1.0");
        parseRule(defaults, record.daylightDate);
        defaults.take(',');
        parseRule(defaults, record.standardDate);
        return record;
    }
    if (!reader.take(',') || !parseRule(reader, record.daylightDate) || !reader.take(',') ||
        !parseRule(reader, record.standardDate) || !reader.atEnd()) {
        return std::nullopt;
    }
    return record;
}

std::optional<std::string> readZoneFooter(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string data;
    char chunk[4096];
    // The last, short read sets the fail state but still delivers bytes, so gcount decides whether
    // to go on.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        data.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (data.size() > kMaxZoneFileSize) {
            return std::nullopt;
        }
    }
    // Six bytes cover the magic, the version byte and a closing line end; version 1 files have a
    // NUL as their version and no footer.
    if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' ||
        data.back() != '\n') {
        return std::nullopt;
    }
    // The search starts before the closing line end. For data of size N that ends in a line end,
    // "UTC0" and a line end, start is N - 6 and the text is 4 characters long.
    const std::size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    std::string footer = data.substr(start + 1, data.size() - start - 2);
    for (char c : footer) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return std::nullopt;
        }
    }
    if (footer.empty()) {
        return std::nullopt;
    }
    return footer;
}

}  // namespace platform
