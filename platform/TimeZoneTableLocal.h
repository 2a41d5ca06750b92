#pragma once
// The local machine's time zone as a rule record: from TZ when it is set (a zone name such as
// "Europe/Berlin" or ":Europe/Berlin", a zone file path, or a POSIX TZ string), else from
// /etc/localtime. What cannot be read counts as UTC, as the C library does.

#include "platform/TimeZoneTableRecord.h"

namespace platform {

TziRecord localTimeZoneRecord();

}  // namespace platform
