#pragma once
// The user's home folder, where the per-user folders default to.

#include <string>

namespace platform {

// HOME when it names an absolute path; otherwise (a service or a cron entry may run without it)
// the home folder that the password database gives the process's user; empty when neither does.
// Never ends in '/' unless it is the root.
std::string homeFolder();

}  // namespace platform
