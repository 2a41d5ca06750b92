#pragma once
// The current user's application-data folder: ${XDG_DATA_HOME:-$HOME/.local/share}.

#include <string>

// False, leaving `folder` unchanged, when neither variable gives an absolute path.
bool GetAppDataFolder(std::string& folder);
