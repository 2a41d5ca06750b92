// PASV replies, e.g. "227 Entering Passive Mode (10,0,0,5,4,1)", "227 =127,0,0,1,195,80",
// "227 Entering Passive Mode 10, 0, 0, 5, 4, 1".

#include <cstring>

#include "src/connection/ftp/FTPNumberScan.h"
#include "src/connection/ftp/FTPReplyParsers.h"
#include "src/util/HeapString.h"

// Reads six numbers after the reply code and puts them together in network byte order. The address
// is written only after the checks pass, so a refused line leaves the caller's value as it was.
bool ParsePassiveAddress(std::string_view line, sockaddr_in& address) {
    if (line.size() <= 3) {
        return false;
    }
    size_t pos = 3;
    while (pos < line.size() && !IsDigit(line[pos])) {
        ++pos;
    }
    uint64_t numbers[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            // The comma must come right after the number; white space is allowed only behind it.
            if (pos >= line.size() || line[pos] != ',') {
                return false;
            }
            ++pos;
            SkipSpace(line, pos);
        }
        if (!ScanDigits(line, pos, 255, numbers[i])) {
            return false;
        }
    }
    const uint32_t host =
        static_cast<uint32_t>(numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3]);
    // The fifth number is the high byte: "10,0,0,5,4,1" gives host 0x0A000005 and port 4 * 256 + 1
    // = 1025.
    const auto port = static_cast<uint16_t>(numbers[4] << 8 | numbers[5]);
    if (host == 0xFFFFFFFFu || port == 0) {
        return false;  // port 0 is no place to connect to
    }
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    return true;
}
