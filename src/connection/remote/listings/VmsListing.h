#pragma once
// Directory lines of VMS servers: a name field "NAME.EXT;version", then the details (size, date,
// owner, protection) on the same line or, when the name is long, on the next one.

#include <string_view>

#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

namespace VMS {

// Reads the details that follow a name field (ParseVmsNameField) into the item that holds the
// name. False when no layout fits.
bool ParseDetails(std::string_view text, FileAttributes& item, const TimeZoneInformation& zone);

}  // namespace VMS
