/*
 * Asks lstat about the path itself; a failed lookup counts as no link.
 */
#include "src/operations/local/LocalLinks.h"

#include <sys/stat.h>

bool IsLocalSymbolicLink(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
