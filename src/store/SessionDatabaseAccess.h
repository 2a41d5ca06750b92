#pragma once
// Opening the session database, as the configuration and the session cache need it. The session
// database itself is not part of this program yet, so every open fails with the database's own
// open message (the configured path, or the invalid-path message when none is set); callers
// already handle a database that does not open.

#include <string>

// False with the error text of the failed open.
bool OpenSessionDatabase(std::string& errorText);
