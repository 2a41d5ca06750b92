#pragma once
// Readers of the texts inside FTP replies. Pure code over the reply's bytes; every number is read
// with a bounded helper.

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

// System types of a SYST reply (the remote-system model's numbering).
inline constexpr int32_t kSystemUnknown = 0;
inline constexpr int32_t kSystemUnix = 1;
inline constexpr int32_t kSystemVMS = 2;
inline constexpr int32_t kSystemWindowsNT = 3;
inline constexpr int32_t kSystemDOS = 4;
inline constexpr int32_t kSystemMacOS = 5;
inline constexpr int32_t kSystemPSOS = 6;
inline constexpr int32_t kSystemMVS = 7;
inline constexpr int32_t kSystemNetWare = 8;
inline constexpr int32_t kSystemVOS = 9;
inline constexpr int32_t kSystemVM = 10;
inline constexpr int32_t kSystemOS400 = 11;

// The system type named by a SYST reply's text (after the code), 0 when unknown or empty.
int32_t ParseSystemType(std::string_view text);

// The path of a PWD or MKD reply's text (after the code): between the first and the last double
// quote, or, without double quotes, the first blank-delimited word. Returns its length and sets
// path, or -1 (path emptied) for a single double quote or a text without a word. Doubled quotes
// inside the path are kept as they stand.
int32_t ParseQuotedPath(std::string_view text, std::string& path);

// The address and port of a PASV reply line ("227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"):
// six numbers 0 to 255 starting at the first digit after the code. False for a line of 3
// characters or fewer, fewer than six numbers, the address 255.255.255.255 or port 0. The
// address and port are in network byte order.
bool ParsePassiveAddress(std::string_view line, sockaddr_in& address);

// The three-character zone of a greeting text (after the code) that ends its date with
// "... Thu Feb 15 10:43:27 EST 2001) ready"; empty when there is none.
std::string ParseGreetingTimeZone(std::string_view text);

// The size of a SIZE reply line: a decimal number after the code, leading blanks skipped. False
// when there is no number, it is negative, or it does not fit 63 bits.
bool ParseSizeReply(std::string_view line, int64_t& size);
