#pragma once
// Steps of the walk over remote items that every transfer engine takes the same way: reading a
// listing into the item list, the names a server must not see, and the directory naming rules.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Connection;
class FileOperationDirectoryList;
class FileAttributes;
class FileSystemObject;
class OperatingSystem;

// Deeper trees are refused: a server's directory links can make a tree without end.
inline constexpr int32_t kMaxTreeDepth = 64;

bool IsDotName(const std::string& name);
// A '*' or '?' in the name of an item that the user did not name exactly: the item is a mask.
bool IsMaskName(const FileSystemObject* item, std::string_view name);
// A link whose target could not be told (neither a directory nor a file).
bool IsUnresolvedLink(uint32_t attributes);
// The session's "File System Case": 1 upper case, 2 lower case (ASCII letters).
void ApplyFileSystemCase(int32_t fileSystemCase, std::string& name);
// A subdirectory of the current directory by name ("[.NAME]" on VMS).
std::string DirectoryByName(int32_t systemType, const std::string& name);

// The full path of a remote item the walk takes as a directory. An item of unknown kind is
// named as a directory too: VMS writes a directory's path ("[A.B]") apart from a file's ("[A]B").
void DirectoryFullPath(const OperatingSystem& os, const FileAttributes& item, std::string& path);

// Where an item lands on a remote target, named alike by every transfer that writes to a server.
struct RemoteTargetRequest {
    const FileAttributes* object = nullptr;  // the target the run was given
    std::string itemName;                    // the name the item takes there
    bool intoFolder = true;  // the object is the folder to copy into, else the file's own path
    bool isDirectory = false;
    bool wildcard = false;  // a pattern: the folder alone, its matches are named later
    bool relative = false;  // that side moves by name: paths stay as given, no full path
    int32_t fileSystemCase = 0;
    std::string serverDirectory;
    const std::string* levelPath = nullptr;  // where the walk stands below the object
};
struct RemoteTargetNames {
    std::string directory;
    std::string name;
    std::string path;  // directory and name joined; empty when moving by name
};
void NameRemoteTarget(const OperatingSystem& os, const RemoteTargetRequest& request,
                      RemoteTargetNames& names);

enum class ListingRead {
    Waiting,   // every line that arrived is taken; more follow or the listing ends
    Failed,    // an entry could not be read
    BadIndex,  // the item list refused an entry
    Full,      // the walk's budget is spent
};
// Why a walk stops when its budget is spent, as the end of a sentence ("...: " + text + ".").
std::string WalkBudgetText(const FileOperationDirectoryList& list);
// What a finished listing gave: the count of entries kept, or, where a mask (`mask`, null for
// none) kept none, that no name matched it; "0 entries" would read as an empty listing.
std::string ListingEndText(uint32_t kept, const std::string* mask);
// Takes the listing entries that arrived into `list` at `level`, each with parentPath as its
// path; "." and ".." are dropped, and with a pattern only matching names are kept. listed counts
// the entries kept; onPlainFile hears the size of each plain file.
ListingRead ReadListingEntries(Connection& connection, OperatingSystem& os,
                               FileOperationDirectoryList& list, int32_t level,
                               const std::string* pattern, const std::string& parentPath,
                               uint32_t& listed, const std::function<void(int64_t)>& onPlainFile);
