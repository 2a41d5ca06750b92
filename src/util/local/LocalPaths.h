#pragma once
// Tests, splits and joins of local paths. Paths are POSIX: "/" is the root and the only
// separator; there are no drive letters or network shares, so their helpers answer "no".

#include <sys/types.h>

#include <string>
#include <string_view>

#include "src/util/local/LocalFindData.h"

// Joins one element below `path` with a single "/" and returns the new length. The element
// never leaves the base: leading "/" are dropped and "." and ".." resolve inside the element
// only. An empty path becomes the element as given; an empty element changes nothing.
size_t AppendPathElement(std::string& path, std::string_view element);

// "/a/b.txt" -> "/a" + "b.txt", "/b.txt" -> "/" + "b.txt", "b.txt" -> "" + "b.txt",
// "/a/" -> "/a" + "".
void SplitPath(std::string_view path, std::string& directory, std::string& name);

// No drive letters here: false, and the exists flag false.
bool IsDriveRootPath(std::string_view path, bool& exists);
bool GetDriveRootInformation(std::string_view path, bool& exists, LocalFindData& data);
// No network shares here: false.
bool ParseUncShareRoot(std::string_view path, std::string& share);
bool GetUncShareRootInformation(std::string_view path, LocalFindData& data);

// True when the path names a regular file or a directory (one trailing "/" is ignored), or,
// when its last element holds wildcards and no such name exists, when an entry of its folder
// matches them; `data` describes what was found. With mustBeDirectory a file gives false.
bool LocalPathExists(std::string_view path, LocalFindData& data, bool mustBeDirectory);
// True when the path (its links followed) names something that is neither a regular file nor a
// directory: a device, a FIFO, a socket. Such an entry is never read, and "does not exist" would
// be a wrong reason.
bool LocalPathIsSpecial(std::string_view path);

// Walks up from `path` to the nearest existing directory; `missing` gets the elements below it
// that do not exist. False when none is found.
bool FindExistingParentDirectory(std::string_view path, std::string& existing,
                                 std::string& missing);

// Only NUL and control characters are invalid in a local path here; `badPosition` is the first
// one, or -1.
bool ValidateLocalPath(std::string_view path, int& badPosition);

// Creates every missing directory of `path` (`mode` less the umask). False at the first
// failure or when no existing parent is found.
bool CreateDirectoryPath(std::string_view path, mode_t mode = 0777);
