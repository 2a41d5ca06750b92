// SIZE replies, e.g. "213 4294967296".

#include "src/connection/ftp/FTPNumberScan.h"
#include "src/connection/ftp/FTPReplyParsers.h"

bool ParseSizeReply(std::string_view line, int64_t& size) {
    if (line.size() <= 3) {
        return false;
    }
    size_t pos = 3;
    while (pos < line.size() && line[pos] == ' ') {
        ++pos;
    }
    uint64_t value = 0;
    // The bound keeps the cast below from turning negative. A sign is no digit and fails here;
    // text behind the number is ignored.
    if (!ScanDigits(line, pos, static_cast<uint64_t>(INT64_MAX), value)) {
        return false;
    }
    size = static_cast<int64_t>(value);
    return true;
}
