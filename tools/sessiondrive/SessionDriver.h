#pragma once
// The two commands of sessiondrive, over an open session database.

#include <string>
#include <vector>

class SessionDatabase;

// Stores the session at the session path, creating it and its missing folders; each setting
// is "Stored Name=value" (integers in decimal, the password and account in clear). 0 on
// success; otherwise the reason is in `error`.
int SetSession(SessionDatabase& database, const std::string& sessionPath,
               const std::vector<std::string>& settings, std::string& error);

// The session path of every stored session, folders first walked in key order.
std::vector<std::string> ListSessions(SessionDatabase& database);
