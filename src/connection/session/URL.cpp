/*
 * Splits URL text into scheme, login, host, port and path, and answers questions about it.
 * ParseURL does the work for the others: it trims the text, looks the scheme up in a table, then
 * takes the user information, the host with its port and the path from the front of one shrinking
 * string, so these steps must keep their order. Decoding comes after the split, and the check for
 * characters that break a command comes after that. ParseFTPURL adds the transfer-type suffix and
 * the anonymous login.
 */
#include "src/connection/session/URL.h"

#include <string.h>

#include <array>

#include "YUtils/AsciiText.h"
#include "platform/HexDigit.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool IsBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

// Decimal digits only, at most 65535.
bool ReadPortNumber(std::string_view digits, uint16_t& port) {
    if (!IsAllDigits(digits)) {
        return false;
    }
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checked at each digit, so a long run of digits cannot overflow: the value is at most
        // 65535 before a step and 655359 after it. "65536" goes from 6553 to 65536 and fails.
        if (value > 0xFFFF) {
            return false;
        }
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// CR and LF would end an FTP command early and start another; NUL would cut it.
bool HasCommandBreak(const std::string& text) {
    // The length 3 is given because the set itself holds a NUL, at which a plain literal would
    // end.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// Reads "; type = %c" (blanks in the template match any run of blanks, also none) from the
// start of `suffix`; true with the character when one is there.
bool ReadTypeSuffix(std::string_view suffix, char& typeChar) {
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < suffix.size() && IsBlank(suffix[pos])) {
            ++pos;
        }
    };
    auto match = [&](std::string_view word) {
        if (suffix.substr(pos, word.size()) != word) {
            return false;
        }
        pos += word.size();
        return true;
    };
    if (!match(";")) {
        return false;
    }
    skipBlanks();
    if (!match("type")) {
        return false;
    }
    skipBlanks();
    if (!match("=")) {
        return false;
    }
    skipBlanks();
    if (pos >= suffix.size()) {
        return false;
    }
    // Only one character is read and the rest is ignored: "; type = image" gives 'i'.
    typeChar = suffix[pos];
    return true;
}

struct SchemeEntry {
    std::string_view name;
    int32_t id;
    uint16_t defaultPort;
};

// ParseURL treats ids from kURLSchemeFTP to kURLSchemeTelnet as schemes with a host, so the id of
// a new scheme decides how its URL is read.
constexpr std::array<SchemeEntry, 6> kSchemes = {{
    {"ftp", kURLSchemeFTP, 21},
    {"sftp", kURLSchemeSFTP, 22},
    {"http", kURLSchemeHTTP, 80},
    {"https", kURLSchemeHTTPS, 443},
    {"telnet", kURLSchemeTelnet, 23},
    {"file", kURLSchemeFile, 0},
}};

// "//" and at least one more character; drops the "//".
bool TakeDoubleSlash(std::string& rest) {
    if (rest.size() < 3 || rest.compare(0, 2, "//") != 0) {
        return false;
    }
    rest.erase(0, 2);
    return true;
}

}  // namespace

bool IsHexDigit(char c) {
    return platform::HexDigitValue(c) >= 0;
}

bool IsAllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int32_t URLSchemeInfo(std::string_view scheme, uint16_t& defaultPort) {
    for (const SchemeEntry& entry : kSchemes) {
        if (EqualsNoCase(scheme, entry.name)) {
            defaultPort = entry.defaultPort;
            return entry.id;
        }
    }
    defaultPort = 0;
    return kURLSchemeUnknown;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". The result replaces `text` only at the
// end; a bad escape returns false with `text` unchanged.
bool URLDecode(std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return false;
        }
        if (!IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
            return false;
        }
        decoded += static_cast<char>(platform::HexDigitValue(text[i + 1]) * 16 +
                                     platform::HexDigitValue(text[i + 2]));
        i += 2;
    }
    text = std::move(decoded);
    return true;
}

void SplitURLUserInfo(std::string& rest, std::string& user, std::string& password) {
    // Only the authority may hold the user information; an '@' in the path is part of the path.
    // The last '@' ends it, so a user or password may itself hold an '@'.
    const size_t authorityEnd = rest.find('/');
    const size_t authorityLength = authorityEnd == std::string::npos ? rest.size() : authorityEnd;
    // Without this test, authorityLength - 1 would wrap to the largest size_t and rfind would
    // search the path too.
    if (authorityLength == 0) {
        return;
    }
    // In "joe:p@ss@host/x" the authority is 13 long and its last '@' is at 8. The first ':' before
    // it, at 3, gives the user "joe" and the password "p@ss", and `rest` becomes "host/x".
    const size_t at = rest.rfind('@', authorityLength - 1);
    if (at == std::string::npos) {
        return;
    }
    if (at >= 1) {
        const std::string_view info(rest.data(), at);
        const size_t colon = info.find(':');
        if (colon == std::string_view::npos) {
            user.assign(info);
        } else {
            user.assign(info.substr(0, colon));
            password.assign(info.substr(colon + 1));
        }
    }
    rest.erase(0, at + 1);
}

// Takes the host and port off `rest` and leaves it empty or starting at the '/', as SplitURLPath
// expects. "host:2121/pub" gives "host", 2121 and "/pub"; a missing or empty port gives the
// default.
bool ParseURLHostPort(std::string& rest, uint16_t defaultPort, std::string& host, uint16_t& port) {
    const size_t slash = rest.find('/');
    if (slash == 0) {
        host.clear();
        port = defaultPort;
        return true;
    }
    std::string authority;
    if (slash == std::string::npos) {
        authority = std::move(rest);
        rest.clear();
    } else {
        authority = rest.substr(0, slash);
        rest.erase(0, slash);
    }
    const size_t colon = authority.find(':');
    if (colon == std::string::npos) {
        host = std::move(authority);
        port = defaultPort;
        return true;
    }
    host = authority.substr(0, colon);
    const std::string_view digits = std::string_view(authority).substr(colon + 1);
    if (digits.empty()) {
        port = defaultPort;
        return true;
    }
    return ReadPortNumber(digits, port);
}

void SplitURLPath(const std::string& rest, std::string& path) {
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        path.clear();
        return;
    }
    // Drops just the one separating '/', so "host//etc" gives the absolute path "/etc".
    path = rest.substr(slash + 1);
}

// A false result may still leave parts filled, the password included, for example after a bad
// port. A caller therefore has to wipe the password on failure as well.
bool ParseURL(std::string_view text, int32_t& schemeId, std::string& host, std::string& path,
              uint16_t& port, std::string& user, std::string& password, uint32_t flags) {
    schemeId = kURLSchemeNone;
    port = 0;
    host.clear();
    path.clear();
    user.clear();
    password.clear();

    const std::string_view trimmed = TrimBlanks(text);
    const size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon + 1 >= trimmed.size()) {
        return false;
    }
    uint16_t defaultPort = 0;
    schemeId = URLSchemeInfo(trimmed.substr(0, colon), defaultPort);
    std::string rest(trimmed.substr(colon + 1));

    if (schemeId >= kURLSchemeFTP && schemeId <= kURLSchemeTelnet) {
        if (!TakeDoubleSlash(rest)) {
            return false;
        }
        SplitURLUserInfo(rest, user, password);
        if (!ParseURLHostPort(rest, defaultPort, host, port)) {
            return false;
        }
        SplitURLPath(rest, path);
    } else if (schemeId == kURLSchemeFile) {
        if (!TakeDoubleSlash(rest)) {
            return false;
        }
        SplitURLPath(rest, path);
    } else {
        // A scheme outside the table succeeds with the other parts empty: "myhost:21" reads as the
        // scheme "myhost". Callers must look at schemeId as well as the result.
        return true;
    }

    bool ok = true;
    // Decoded only after the split, so an escaped separator stays data: "a%40b@host" gives the
    // user "a@b".
    if ((flags & kURLDecode) != 0) {
        if (!URLDecode(host)) {
            host.clear();
            ok = false;
        }
        // A path with a bad escape is kept as written.
        URLDecode(path);
        if (!URLDecode(user)) {
            user.clear();
            ok = false;
        }
        if (!URLDecode(password)) {
            password.clear();
            ok = false;
        }
    }
    // This must follow the decoding, as "%0D%0A" becomes CR LF only there. The loop goes on after
    // a part has failed, so no part keeps such a character.
    for (std::string* part : {&host, &path, &user, &password}) {
        if (HasCommandBreak(*part)) {
            part->clear();
            ok = false;
        }
    }
    return ok;
}

URLNameWildcards ClassifyURLNameWildcards(std::string_view text) {
    int32_t schemeId = kURLSchemeNone;
    std::string host;
    std::string path;
    std::string user;
    std::string password;
    uint16_t port = 0;
    if (!ParseURL(text, schemeId, host, path, port, user, password, 0)) {
        return URLNameWildcards::kNone;
    }
    // Decoded as the path is decoded, each byte marked with whether an escape gave it; a path
    // with a bad escape is used as written.
    std::string probe = path;
    const bool decodes = URLDecode(probe);
    bool bare = false;
    bool escaped = false;
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        bool fromEscape = false;
        // When `decodes` is true each '%' is followed by two hex digits, so the reads at i + 1 and
        // i + 2 stay inside the path.
        if (decodes && c == '%') {
            c = static_cast<char>(platform::HexDigitValue(path[i + 1]) * 16 +
                                  platform::HexDigitValue(path[i + 2]));
            fromEscape = true;
            i += 2;
        }
        if (c == '/') {
            bare = escaped = false;  // only the last name counts
        } else if (c == '*' || c == '?') {
            (fromEscape ? escaped : bare) = true;
        }
    }
    return bare && escaped ? URLNameWildcards::kMixed
           : bare          ? URLNameWildcards::kMask
           : escaped       ? URLNameWildcards::kLiteral
                           : URLNameWildcards::kNone;
}

namespace {

// The parts of a URL read with decoding, for a question about it; its password is wiped after.
struct DecodedURL {
    int32_t schemeId = kURLSchemeNone;
    std::string host;
    std::string path;
    std::string user;
    std::string password;
    uint16_t port = 0;
    // Must stay the last member: its initialiser calls ParseURL, which writes to the members
    // above, and they have to be constructed by then.
    bool parsed = false;

    explicit DecodedURL(std::string_view text)
        : parsed(ParseURL(text, schemeId, host, path, port, user, password, kURLDecode)) {}
    ~DecodedURL() { explicit_bzero(password.data(), password.size()); }
    DecodedURL(const DecodedURL&) = delete;
    DecodedURL& operator=(const DecodedURL&) = delete;
};

}  // namespace

bool IsURL(std::string_view text) {
    const DecodedURL url(text);
    return url.parsed && url.schemeId != kURLSchemeUnknown;
}

bool URLNamesHost(std::string_view text) {
    const DecodedURL url(text);
    return url.parsed && !url.host.empty();
}

// Does not insist on FTP: schemeId tells the caller what was read, and the caller must check it.
bool ParseFTPURL(std::string_view text, std::string_view anonymousPassword, int32_t& schemeId,
                 std::string& host, uint16_t& port, std::string& path, std::string& user,
                 std::string& password, int32_t& transferType) {
    transferType = kURLTypeNotGiven;
    if (!ParseURL(text, schemeId, host, path, port, user, password, kURLDecode)) {
        return false;
    }

    const size_t semicolon = path.rfind(';');
    if (semicolon == 0) {
        path.clear();
    } else if (semicolon != std::string::npos) {
        // Only this copy is lowered, so the path keeps its case. "f.txt;type=A" gives "f.txt" and
        // kURLTypeASCII; a suffix that names no type stays part of the path.
        std::string suffix = path.substr(semicolon);
        for (char& c : suffix) {
            c = LowerAscii(c);
        }
        char typeChar = 0;
        if (ReadTypeSuffix(suffix, typeChar)) {
            path.erase(semicolon);
            if (typeChar == 'a' || typeChar == 't') {
                transferType = kURLTypeASCII;
            } else if (typeChar == 'b' || typeChar == 'i') {
                transferType = kURLTypeBinary;
            }
        }
    }

    if (path == "/") {
        path.clear();
    }
    if (schemeId == kURLSchemeFTP && user.empty() && password.empty()) {
        user = "anonymous";
        password.assign(anonymousPassword);
    }
    return true;
}
