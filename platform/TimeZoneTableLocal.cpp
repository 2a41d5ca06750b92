/*
 * Turns the machine's time zone setting into a rule record. TZ decides when it is set, and
 * /etc/localtime only when it is not; a set but empty TZ gives the default record. A relative name
 * is tried as a zone file first and then parsed as a POSIX string. Failures are not reported: the
 * caller gets the default record instead.
 */
#include "platform/TimeZoneTableLocal.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/TimeZoneTablePosix.h"

namespace platform {
namespace {

constexpr const char* kZoneFolder = "/usr/share/zoneinfo/";

std::optional<TziRecord> fromZoneFile(const std::string& path) {
    std::optional<std::string> footer = readZoneFooter(path);
    return footer ? parsePosixTz(*footer) : std::nullopt;
}

// A zone name stays inside the zone folder.
bool isSafeZoneName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // The bound includes size() so that a trailing slash shows up as an empty part: "Europe/"
    // yields "Europe", then an empty part at 7, and is refused.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

TziRecord localTimeZoneRecord() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) {
        return fromZoneFile("/etc/localtime").value_or(TziRecord{});
    }
    std::string_view value(tz);
    if (!value.empty() && value.front() == ':') {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return TziRecord{};
    }
    if (value.front() == '/') {
        return fromZoneFile(std::string(value)).value_or(TziRecord{});
    }
    if (isSafeZoneName(value)) {
        if (std::optional<TziRecord> record = fromZoneFile(kZoneFolder + std::string(value))) {
            return *record;
        }
    }
    return parsePosixTz(value).value_or(TziRecord{});
}

}  // namespace platform
