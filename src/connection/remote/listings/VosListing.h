#pragma once
// Directory lines of VOS servers: files with their record format, directories and links, with
// ISO-ordered dates; paths use '>' as separator.

#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

namespace VOS {

// True when the line is an entry and the item holds it (last-write time in UTC).
bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock);

}  // namespace VOS
