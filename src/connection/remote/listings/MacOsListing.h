#pragma once
// Directory lines of MacOS servers: UNIX-like columns with a "folder" column for directories.

#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

namespace MacOS {

// True when the line is an entry and the item holds it (last-write time in UTC).
bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock);

}  // namespace MacOS
