#pragma once
// Whether a copy between two sessions would write onto what it reads: both reach the same server
// under the same login, and the destination is the source, the source's own folder, or lies
// inside the source's tree. Such a copy empties the files it reads (a file stored onto itself is
// cut to nothing before it is read) or nests folders without end.

#include <string_view>

class Connection;
class OperatingSystem;
class Session;

// The same user name on the same server: the same host name (compared without case) and port,
// or two control connections that reach the same address and port, whatever names they were
// given (an address and a name of the host, two names of one host). A connection that cannot
// tell its server's address (not connected, or through a firewall) leaves the names to decide.
bool SameServerAndLogin(Session& source, Session& target, Connection* sourceConnection,
                        Connection* targetConnection);

// sourcePath: the item's full path; with `pattern` its last part is a name pattern that stands
// for the matching items of its folder. target: the full path of the folder copied into (or of
// the file copied onto). Paths take the server's own syntax and case rule.
bool CopiesOntoItself(const OperatingSystem& os, std::string_view sourcePath, bool pattern,
                      std::string_view target);
