#include "src/util/local/LocalDirectory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/ErrorNumbers.h"
#include "src/util/local/LocalFileInfo.h"
#include "src/util/local/LocalPaths.h"

namespace {

using FileId = std::pair<dev_t, ino_t>;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The directories along the path as written (each prefix, links followed), which a link must
// not lead back to.
std::set<FileId> DirectoriesOnTheWay(const std::string& directory) {
    std::set<FileId> ids;
    auto add = [&ids](const std::string& prefix) {
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ids.insert({st.st_dev, st.st_ino});
        }
    };
    add(directory.empty() || directory.front() != '/' ? "." : "/");
    for (size_t slash = directory.find('/', 1); slash != directory.npos;
         slash = directory.find('/', slash + 1)) {
        add(directory.substr(0, slash));
    }
    add(directory);
    return ids;
}

bool IsSymbolicLink(const dirent& entry, const std::string& full) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_LNK;
    }
    struct stat st {};
    return ::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

uint32_t ListLocalDirectory(std::string_view directory, std::vector<LocalFindData>& list,
                            bool directoriesOnly, std::vector<LeftOutEntry>* leftOut) {
    std::string base(directory.empty() ? std::string_view(".") : directory);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(base.c_str()));
    if (!dir) {
        return errno == ENOENT
                   ? platform::kErrPathNotFound
                   : platform::fileErrorFromErrno(errno, platform::FileErrorContext::Directory);
    }
    std::set<FileId> onTheWay;
    bool onTheWayKnown = false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        std::string full = base;
        if (full.back() != '/') {
            full.push_back('/');
        }
        full.append(name);
        auto leave = [&](LeftOutReason reason, uint32_t error) {
            if (leftOut != nullptr && name != "." && name != "..") {
                leftOut->push_back({std::string(name), reason, error});
            }
            errno = 0;
        };
        LocalFindData data;
        if (!StatLocalPath(full, name, data)) {
            leave(LeftOutReason::Unreadable, platform::fileErrorFromErrno(errno));
            continue;
        }
        bool isDirectory = (data.attributes & kLocalAttributeDirectory) != 0;
        if (directoriesOnly && !isDirectory) {
            continue;
        }
        if (data.attributes == 0) {
            leave(LeftOutReason::NotAFile, 0);
            continue;
        }
        if (isDirectory && IsSymbolicLink(*entry, full)) {
            if (!onTheWayKnown) {
                onTheWay = DirectoriesOnTheWay(base);
                onTheWayKnown = true;
            }
            struct stat st {};
            if (::stat(full.c_str(), &st) != 0) {
                leave(LeftOutReason::Unreadable, platform::fileErrorFromErrno(errno));
                continue;
            }
            if (onTheWay.count({st.st_dev, st.st_ino}) != 0) {
                leave(LeftOutReason::LoopingLink, 0);
                continue;
            }
        }
        list.push_back(std::move(data));
        errno = 0;
    }
    if (errno != 0) {
        return platform::fileErrorFromErrno(errno, platform::FileErrorContext::Directory);
    }
    return kListNoMoreFiles;
}
