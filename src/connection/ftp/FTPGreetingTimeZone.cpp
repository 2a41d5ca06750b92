// Greetings that end with the server's build date, e.g.
// "host FTP server (Version wu-2.6.1 Thu Feb 15 10:43:27 EST 2001) ready."
// The date is read as "%3c %3c %d %d:%d:%d %3c %d" over the 28 characters before ") ready".

#include "src/connection/ftp/FTPNumberScan.h"
#include "src/connection/ftp/FTPReplyParsers.h"

namespace {

constexpr std::string_view kReady = ") ready";
constexpr size_t kDateLength = 28;

bool ScanChars(std::string_view text, size_t& pos, size_t count, std::string_view& out) {
    if (text.size() - pos < count) {
        return false;
    }
    out = text.substr(pos, count);
    pos += count;
    return true;
}

bool ScanNumber(std::string_view text, size_t& pos) {
    int64_t ignored = 0;
    return ScanSignedDecimal(text, pos, 999999999, ignored);
}

bool ScanLiteral(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) {
        return false;
    }
    ++pos;
    return true;
}

}  // namespace

std::string ParseGreetingTimeZone(std::string_view text) {
    const size_t ready = text.find(kReady);
    if (text.size() < kDateLength || ready == text.npos) {
        return std::string();
    }
    const size_t begin = ready > kDateLength ? ready - kDateLength : 0;
    const std::string_view date = text.substr(begin, ready - begin);
    size_t pos = 0;
    std::string_view field;
    std::string_view zone;
    const bool read = ScanChars(date, pos, 3, field) && (SkipSpace(date, pos), true) &&
                      ScanChars(date, pos, 3, field) && ScanNumber(date, pos) &&
                      ScanNumber(date, pos) && ScanLiteral(date, pos, ':') &&
                      ScanNumber(date, pos) && ScanLiteral(date, pos, ':') &&
                      ScanNumber(date, pos) && (SkipSpace(date, pos), true) &&
                      ScanChars(date, pos, 3, zone) && ScanNumber(date, pos);
    return read ? std::string(zone) : std::string();
}
