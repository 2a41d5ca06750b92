#pragma once
// The names a remote file operation refuses to work on. A top-level item of a delete that names
// no entry of a folder ("", "/", ".", "..") would empty the folder above it or the server's root;
// a name a listing gave must name one entry of the listed folder, never a path.

#include <string>
#include <string_view>

class FileAttributes;

// Empty when the caller's item may be deleted, else why not. `relative`: the item's name holds
// the whole path as the user gave it (directory-tree detection off).
std::string DeleteItemProblem(const FileAttributes& item, bool relative);

// The listed name names one entry: not empty, no '/' or NUL, not "." or "..".
bool IsEntryName(std::string_view name);
