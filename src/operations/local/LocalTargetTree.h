#pragma once
// Where a download writes, held by folder descriptors. The root is opened once, when the run
// begins, as the user named it (a link in their own path is theirs to follow). Below it nothing
// is followed: each use walks from the root down with O_NOFOLLOW | O_DIRECTORY (and O_PATH: a
// folder need only be searchable, as for a path), and the file or folder itself is then made,
// opened, stamped or removed relative to the folder that holds it.
// So a folder that someone swaps for a symbolic link during the run, one the run made or one it
// met, is found to be a link and refused wherever it lies, and nothing is written through it.
//
// Paths are absolute texts at or below the root's text; a path elsewhere is refused (EXDEV), and
// so is a ".." below the root (EINVAL). Every operation that acts answers 0 or an errno; ELOOP
// when a symbolic link stood on the way or at the path itself (Inspect answers kLink), and
// LinkMet() then names it.

#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "src/util/local/LocalFindData.h"

enum class LocalEntryKind { kMissing, kFile, kFolder, kLink, kOther };

class LocalTargetTree {
  public:
    LocalTargetTree() = default;
    ~LocalTargetTree();
    LocalTargetTree(const LocalTargetTree&) = delete;
    LocalTargetTree& operator=(const LocalTargetTree&) = delete;

    // Opens the folder at `destination`, or its parent when `destination` is no folder (what
    // the run then makes there is below the root and not followed). A root that cannot be opened
    // makes every later operation answer that error.
    int Open(const std::string& destination);
    bool IsOpen() const { return root_ >= 0; }
    const std::string& Root() const { return rootPath_; }

    // What stands at `path`, never following a link; kMissing also when a folder on the way is
    // missing or cannot be entered. The find data of a file or folder goes to `data`.
    LocalEntryKind Inspect(const std::string& path, LocalFindData& data);
    // mkdirat: 0 when made; EEXIST when a folder (or something else that is no link) is there.
    int MakeFolder(const std::string& path);
    // openat with `flags` and O_NOFOLLOW | O_CLOEXEC; `file` gets the new descriptor.
    int OpenFile(const std::string& path, int flags, mode_t mode, int& file);
    // The access and last-write times as SetLocalFileTimes takes them (0 leaves a time alone).
    int SetTimes(const std::string& path, uint64_t lastAccessTime, uint64_t lastWriteTime);
    // The last-write time becomes now.
    int MarkArrived(const std::string& path);
    // unlinkat: a link there is removed itself.
    int Remove(const std::string& path);

    // The path of the symbolic link that the last operation met; empty when it met none.
    const std::string& LinkMet() const { return linkMet_; }

  private:
    // An open folder: the root (not owned) or one opened on the way (owned).
    class Folder;
    // The folder that holds `path`'s last element and that element's name.
    int OpenHolder(const std::string& path, Folder& holder, std::string& name);
    // The elements of `path` below the root: 0, EXDEV when it does not lie below it, EINVAL
    // for a ".." below it.
    int ElementsBelowRoot(const std::string& path, std::vector<std::string>& elements) const;
    int Touch(const std::string& path, const timespec times[2]);

    int root_ = -1;
    int rootError_ = ENOENT;
    std::string rootPath_;
    std::vector<std::string> rootElements_;
    std::string linkMet_;
};
