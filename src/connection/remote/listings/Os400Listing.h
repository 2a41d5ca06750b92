#pragma once
// Directory lines of OS/400 servers: owner, size, date, object type and name.

#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

namespace OS400 {

// True when the line is an entry and the item holds it (last-write time in UTC).
bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock);

}  // namespace OS400
