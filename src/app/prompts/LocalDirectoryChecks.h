#pragma once
// Checks of a local folder chosen as a transfer target. Paths are POSIX: "/" is the only root
// and always exists, and a path that does not start with "/" is relative to the current
// directory.

#include <string>
#include <string_view>

struct PromptConsole;

// Checks `path` as a target folder, asking on the console: a relative path may be replaced by
// its full path; a missing folder may be created. Refusals and failures are reported as
// warnings. True when the folder exists (or was created); `path` holds the entry as accepted.
bool ValidateLocalDirectory(const PromptConsole& console, std::string& path);

// Whether the nearest existing folder of `path` can be read and written by this process.
bool CheckLocalPathAccess(std::string_view path);
