#pragma once
// The item records a manual transfer hands to its engine: a path (the folder), a name and
// unknown attributes. A remote path is made canonical by the session's remote-system model and
// split, or, when the session's directory-tree detection is off, kept whole as the name. A
// local path is made absolute below the run's start directory and split; one ending in "." or
// ".." names the contents of the folder it leads to, as the item "." in that folder.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/session/URL.h"

class FileAttributes;
class Session;

// With a session, a remote item of it; without one, a local item. False with the reason when
// the path names no item.
bool BuildTransferItem(const std::string& path, Session* session, const std::string& localBase,
                       std::unique_ptr<FileAttributes>& item, std::string& problem);

// One item per path; false with the reason when there is none or one cannot be built.
bool BuildTransferItems(const std::vector<std::string>& paths, Session* session,
                        const std::string& localBase,
                        std::vector<std::unique_ptr<FileAttributes>>& items, std::string& problem);

// The first item came from a URL whose last name holds '*' or '?' of the given kind: escaped
// ones make it a name, not a mask. False with the reason for a name that holds both kinds.
bool ApplyURLNameWildcards(URLNameWildcards kind,
                           std::vector<std::unique_ptr<FileAttributes>>& items,
                           std::string& problem);

// A path named from the login folder, as reached from `folder` (also named from there): "../"
// for each level of the folder, then the path. Both are relative and '/'-separated.
std::string PathFromFolder(std::string_view folder, std::string_view path);
