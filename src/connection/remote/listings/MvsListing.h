#pragma once
// Directory lines of MVS servers: data sets of a catalog level and members of a partitioned data
// set (which the client treats as a folder).

#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

namespace MVS {

// True when the line is an entry and the item holds it (last-write time in UTC).
bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock);

}  // namespace MVS
