#pragma once
// URLs given as command-line endpoints: scheme table, splitting into user, password, host, port
// and path, %XX decoding, and the FTP reading (type suffix, anonymous login).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// Scheme ids filled by ParseURL / URLSchemeInfo.
inline constexpr int32_t kURLSchemeNone = 0;
inline constexpr int32_t kURLSchemeFTP = 1;
inline constexpr int32_t kURLSchemeSFTP = 2;
inline constexpr int32_t kURLSchemeHTTP = 3;
inline constexpr int32_t kURLSchemeHTTPS = 4;
inline constexpr int32_t kURLSchemeTelnet = 5;
inline constexpr int32_t kURLSchemeFile = 6;
inline constexpr int32_t kURLSchemeUnknown = -1;

// ParseURL flag: %XX-decode host, path, user and password.
inline constexpr uint32_t kURLDecode = 0x10000000;

// Transfer types of an FTP URL's ";type=" suffix.
inline constexpr int32_t kURLTypeNotGiven = -1;
inline constexpr int32_t kURLTypeASCII = 1;
inline constexpr int32_t kURLTypeBinary = 2;

// Splits `text` into its parts; every output is cleared first. The path has no leading '/'
// (it is relative to the login directory). Fails on a malformed URL, a port above 65535, a bad
// escape in host, user or password, or a CR, LF or NUL in any part (they would end an FTP
// command early). An unknown scheme succeeds with scheme id -1 and nothing else read.
bool ParseURL(std::string_view text, int32_t& schemeId, std::string& host, std::string& path,
              uint16_t& port, std::string& user, std::string& password, uint32_t flags);

// Scheme id of `scheme` (case-insensitive), and its default port (0 when it has none).
int32_t URLSchemeInfo(std::string_view scheme, uint16_t& defaultPort);

// Replaces every %XX by its byte. On a bad escape returns false and leaves `text` unchanged.
bool URLDecode(std::string& text);

// What the '*' and '?' of a URL path's last name are: none there, only bare ones (a mask), only
// %XX-escaped ones (part of the name), or both.
enum class URLNameWildcards { kNone, kMask, kLiteral, kMixed };
URLNameWildcards ClassifyURLNameWildcards(std::string_view text);

// True when `text` parses (with decoding) and has a known scheme.
bool IsURL(std::string_view text);

// True when `text` parses (with decoding) and names a host to connect to.
bool URLNamesHost(std::string_view text);

// ParseURL with decoding, then the FTP reading: a trailing ";type=a|i" sets `transferType`
// (kURLType*) and is cut from the path; a path "/" becomes empty; an ftp URL with neither user
// nor password logs in as "anonymous" with `anonymousPassword`.
bool ParseFTPURL(std::string_view text, std::string_view anonymousPassword, int32_t& schemeId,
                 std::string& host, uint16_t& port, std::string& path, std::string& user,
                 std::string& password, int32_t& transferType);

// Helpers of ParseURL; `rest` is the text after "scheme://".
// Takes "user[:password]@" off the front of the authority (the last '@' before the first '/').
void SplitURLUserInfo(std::string& rest, std::string& user, std::string& password);
// Reads "host[:port]" up to the first '/'; `rest` keeps the '/' and what follows. False when the
// port is not all digits or above 65535.
bool ParseURLHostPort(std::string& rest, uint16_t defaultPort, std::string& host, uint16_t& port);
// The text after the first '/' of `rest`.
void SplitURLPath(const std::string& rest, std::string& path);
bool IsHexDigit(char c);
// True for a non-empty text of ASCII decimal digits only.
bool IsAllDigits(std::string_view text);

// One URL text that can be parsed on demand.
class URL {
  public:
    URL() = default;
    explicit URL(std::string text) : text_(std::move(text)) {}
    virtual ~URL() = default;
    URL(const URL&) = default;
    URL& operator=(const URL&) = default;

    void SetText(std::string text) { text_ = std::move(text); }
    const std::string& GetText() const { return text_; }
    bool Parse(int32_t& schemeId, std::string& host, std::string& path, uint16_t& port,
               std::string& user, std::string& password, uint32_t flags) const {
        return ParseURL(text_, schemeId, host, path, port, user, password, flags);
    }

  private:
    std::string text_;
};
