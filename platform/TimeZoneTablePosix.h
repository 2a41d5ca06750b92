#pragma once
// Zone rules from POSIX TZ strings ("CET-1CEST,M3.5.0,M10.5.0/3"), as found in the footer of
// every compiled zone file under /usr/share/zoneinfo and in the TZ variable.

#include <optional>
#include <string>
#include <string_view>

#include "platform/TimeZoneTableRecord.h"

namespace platform {

// The rule record of a POSIX TZ string. Only month/week/day rules ("Mm.w.d") can be expressed;
// Julian-day rules ("Jn", "n") and malformed strings give nullopt. A daylight name without rules
// takes the POSIX default (second Sunday in March to first Sunday in November, at 02:00).
std::optional<TziRecord> parsePosixTz(std::string_view tz);

// The POSIX TZ footer of a compiled zone file (version 2 or later); nullopt when the file cannot
// be read, is not a zone file or has no footer.
std::optional<std::string> readZoneFooter(const std::string& path);

}  // namespace platform
