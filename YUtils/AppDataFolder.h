#pragma once
// The current user's application-data folder: ${XDG_DATA_HOME:-$HOME/.local/share}, with the
// home folder of the password database where HOME is not set.

#include <string>

// False, leaving `folder` unchanged, when no absolute path can be made.
bool GetAppDataFolder(std::string& folder);
