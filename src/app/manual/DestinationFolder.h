#pragma once
// When the destination of a transfer must be a folder: several sources would otherwise land on
// one name, each replacing the one before, and "dir/" would become a file named "dir".

#include <string>

class CommandLineOptions;

// Several source items in all, or a destination written with a trailing "/".
bool DestinationNamesFolder(const CommandLineOptions& options, const std::string& target);

// The local folder at `path`, made when it is missing (its last level only, as the user named
// it; `made` then says so); false with the reason when it is something else or cannot be made.
bool EnsureLocalFolder(const std::string& path, std::string& problem, bool& made);

// The remote folder as the connection is asked for it: without a trailing "/", "/" kept.
std::string RemoteFolderText(const std::string& target);
