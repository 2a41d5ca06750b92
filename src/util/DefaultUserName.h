#pragma once

#include <string>

// The login name of the process's user, or "plumb" when it cannot be read.
std::string GetDefaultUserName();
