#pragma once
// The commands of sessiondrive, over an open session database.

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

// Deletes the session or folder at the session path, with everything below it. 0 on success.
int DeleteItem(SessionDatabase& database, const std::string& sessionPath, std::string& error);

// Every key below "FTP Sites", one line each in key order: its path and its values; a password or
// account as a digest of its clear text (each save scrambles it anew).
std::vector<std::string> DumpKeys(SessionDatabase& database);
