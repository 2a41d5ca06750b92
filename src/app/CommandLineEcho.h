#pragma once
// The command line as it is echoed into the log, with its secrets masked.

#include <string>
#include <string_view>
#include <vector>

// `text` with the password of a "scheme://user:password@host" URL replaced by "****"; the
// password runs from the first ':' of the user information to the last '@' before the first '/'
// after "//", as the URL parser reads it. Other text is returned unchanged.
std::string MaskURLPassword(std::string_view text);

// The whole command line (program name first) joined by blanks, an argument quoted when it holds
// a blank or is empty, with URL passwords and the value of /P (or -P, any case) shown as "****".
std::string MaskCommandLineSecrets(const std::vector<std::string>& args);
