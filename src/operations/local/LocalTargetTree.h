#pragma once
// Where a download writes, held by folder descriptors. The root is opened once, when the run
// begins, as the user named it (a link in their own path is theirs to follow). Below it nothing
// is followed: folders are entered with O_NOFOLLOW | O_DIRECTORY (and O_PATH: a folder need only
// be searchable, as for a path), and the file or folder itself is then made, opened, stamped or
// removed relative to the folder that holds it.
// The folders from the root down to the one last used stay open, so the next file in the same
// folder (or near it) walks only what differs. What is held cannot be moved under us: a folder
// swapped for a symbolic link afterwards still leaves us holding the folder itself. Before each
// use the deepest folder reused is checked to be still the one its name leads to from the root;
// when it is not (moved, removed, swapped), the chain is walked again from the root, and a link
// met on the way is refused wherever it lies, so nothing is written through it.
// The chain is as deep as the paths it is given, which the walk bounds.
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

#include "src/operations/local/LocalFileHandle.h"
#include "src/util/local/LocalFindData.h"

// kFifo: a FIFO or a socket, never opened to be written; kOther: a device.
enum class LocalEntryKind { kMissing, kFile, kFolder, kLink, kFifo, kOther };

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
    // openat with `flags` and O_NOFOLLOW | O_CLOEXEC; `file` gets the new descriptor. Opening
    // never waits: a FIFO there (read or not) or a socket answers ENXIO, and FifoMet() then
    // names it. A device opens (only root can make one: a device there was put by its owner, or
    // named, as /dev/null may be). A regular file opened to be written is held under an exclusive
    // advisory lock (flock) for as long as the descriptor is open, and O_TRUNC cuts it only once
    // it is held; a file another holds answers EWOULDBLOCK untouched, and HeldMet() names it.
    int OpenFile(const std::string& path, int flags, mode_t mode, int& file);
    // The access and last-write times as SetLocalFileTimes takes them (0 leaves a time alone).
    int SetTimes(const std::string& path, uint64_t lastAccessTime, uint64_t lastWriteTime);
    // The last-write time becomes now.
    int MarkArrived(const std::string& path);
    // unlinkat: a link there is removed itself.
    int Remove(const std::string& path);

    // The path of the symbolic link that the last operation met; empty when it met none.
    const std::string& LinkMet() const { return linkMet_; }
    // The path of the FIFO or socket that the last operation found at its target (Inspect answers
    // kFifo, OpenFile ENXIO); empty when it found none.
    const std::string& FifoMet() const { return fifoMet_; }
    // The path of the file that OpenFile found held by another writer; empty when none.
    const std::string& HeldMet() const { return heldMet_; }
    // The last operation refused its target for one of the three.
    bool Refused() const { return !linkMet_.empty() || !fifoMet_.empty() || !heldMet_.empty(); }

  private:
    // Locks `file` (opened to write `path`) and, with O_TRUNC in `flags`, cuts it once it is
    // held unless it is empty then; `size` is what it held when opened (0 when unknown).
    int HoldForWriting(const std::string& path, int file, int flags, off_t size);
    // A folder held open below the root: its name in the folder above and what it is, so that
    // its name can be checked to lead to it still.
    struct HeldFolder {
        std::string name;
        LocalFileHandle folder;
        dev_t device = 0;
        ino_t inode = 0;
    };

    // The folder that holds `path`'s last element (a descriptor the tree keeps: the root or one
    // of the held chain) and that element's name.
    int OpenHolder(const std::string& path, int& holder, std::string& name);
    // How many of the held folders, from the root down, `elements` can use as they stand: those
    // it shares, when the deepest of them is still what its names lead to from the root.
    size_t UsableHeld(const std::vector<std::string>& elements, size_t wanted) const;
    // Enters the next of `elements` below the deepest held folder (or the root), without
    // following a link, and holds it.
    int EnterNext(const std::vector<std::string>& elements);
    // The elements of `path` below the root: 0, EXDEV when it does not lie below it, EINVAL
    // for a ".." below it.
    int ElementsBelowRoot(const std::string& path, std::vector<std::string>& elements) const;
    int Touch(const std::string& path, const timespec times[2]);

    int root_ = -1;
    int rootError_ = ENOENT;
    std::string rootPath_;
    std::vector<std::string> rootElements_;
    std::vector<HeldFolder> held_;  // held_[i] is the folder i + 1 levels below the root
    std::string linkMet_;
    std::string fifoMet_;
    std::string heldMet_;
};
