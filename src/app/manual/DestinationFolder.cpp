/*
 * Decides when a transfer's destination has to be a folder, makes the local one if it is missing,
 * and trims the remote one to the form the connection is given.
 */
#include "src/app/manual/DestinationFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "src/app/CommandLineOptions.h"

bool DestinationNamesFolder(const CommandLineOptions& options, const std::string& target) {
    size_t items = 0;
    for (const HostPath& source : options.sources) {
        // A URL names its one item itself.
        items += source.kind == HostPath::kURL ? 1 + source.paths.size() : source.paths.size();
    }
    // A URL with two further paths counts as 3 items. The test for an empty target comes first
    // because back() needs a character.
    return items > 1 || (!target.empty() && target.back() == '/');
}

bool EnsureLocalFolder(const std::string& path, std::string& problem, bool& made) {
    made = false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        problem = "The destination '" + path + "' is not a folder.";
        return false;
    }
    // "file/" names what is there, only no folder: the same mistake.
    const int statError = errno;
    // For "file//" this finds the "e", and the lstat below looks at "file".
    const size_t end = path.find_last_not_of('/');
    if (statError == ENOTDIR && end != std::string::npos && end + 1 < path.size() &&
        ::lstat(path.substr(0, end + 1).c_str(), &info) == 0) {
        problem = "The destination '" + path + "' is not a folder.";
        return false;
    }
    // The lstat above may have changed errno; the test for ENOENT must see the error of the first
    // stat.
    errno = statError;
    if (errno == ENOENT && ::mkdir(path.c_str(), 0777) == 0) {
        made = true;
        return true;
    }
    // Made meanwhile by someone else: as good, when it is a folder.
    const int error = errno;
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return true;
    }
    problem =
        "The destination folder '" + path + "' could not be created: " + std::strerror(error) + ".";
    return false;
}

std::string RemoteFolderText(const std::string& target) {
    std::string text = target;
    // Stopping at one character keeps the root: "a/b//" becomes "a/b" and "//" becomes "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}
