#pragma once
// A record's time as text for prompts and property pages. The time is shown as given: callers
// pass times already converted to local or server-local time.

#include <cstdint>
#include <string>

// Short form "7/10/2003 12:34"; long form "Thursday, July 10, 2003 12:34:56". Empty for a
// FILETIME that is no calendar time.
void FormatFileTime(std::string& text, uint64_t fileTime, bool longForm);
