#pragma once
// Long-format directory lines of UNIX servers (permissions, link count, owner, group, size, date,
// name), in their national and server-specific variants.

#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

namespace Unix {

// True when the line is an entry and the item holds it (last-write time in UTC, converted from
// the server zone); false when it is none (the item may have been cleared).
bool ParseListLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                   const platform::Clock& clock);

// The permission bits of a ten-character column such as "drwxr-sr-t"; positions past a short
// token read as '-'.
uint32_t PermissionBits(std::string_view token);

// A year column right-aligned with one blank before it leaves one extra blank before the name:
// drops it when the gap before the year is exactly one blank.
void AdjustNameSpacing(std::string_view gap, std::string_view timeOrYear, std::string_view& name);

}  // namespace Unix
