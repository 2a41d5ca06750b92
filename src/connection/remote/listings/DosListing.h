#pragma once
// Directory lines of DOS-like servers (Windows NT, DOS and OS/2, PSOS): the DOS "dir" columns in
// their server variants, and the UNIX-like lines some of these servers send instead.

#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

namespace MSDOS {

// True when the line is an entry and the item holds it (last-write time in UTC).
bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock);

}  // namespace MSDOS
