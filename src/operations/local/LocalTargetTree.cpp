#include "src/operations/local/LocalTargetTree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "src/operations/local/LocalFileTimes.h"
#include "src/operations/local/LocalPathText.h"
#include "src/util/local/LocalFileInfo.h"

namespace {

// A folder is held by an O_PATH descriptor: it only has to be searched, never read.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The elements of a path text; empty and "." elements say nothing and are left out.
std::vector<std::string> Elements(std::string_view path) {
    std::vector<std::string> elements;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        const std::string_view element = path.substr(start, slash - start);
        if (!element.empty() && element != ".") {
            elements.emplace_back(element);
        }
        start = slash + 1;
    }
    return elements;
}

bool IsLinkAt(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opening a FIFO to write waits for a reader (or fails without one, when non-blocking), and a
// socket cannot be opened at all.
bool IsFifoOrSocket(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode);
}

bool IsFifoOrSocketAt(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           IsFifoOrSocket(st.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

LocalTargetTree::~LocalTargetTree() {
    held_.clear();
    if (root_ >= 0) {
        ::close(root_);
    }
}

int LocalTargetTree::Open(const std::string& destination) {
    held_.clear();
    if (root_ >= 0) {
        ::close(root_);
        root_ = -1;
    }
    rootPath_.clear();
    rootElements_.clear();
    linkMet_.clear();
    if (destination.empty() || destination.front() != '/' ||
        destination.find('\0') != std::string::npos) {
        rootError_ = EINVAL;
        return rootError_;
    }
    std::string root = WithoutTrailingSlashes(destination);
    int fd = ::open(root.c_str(), kFolderFlags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // No folder there: what the run writes at that name lies in the folder above.
        std::string parent;
        std::string name;
        SplitLocalPath(root, parent, name);
        root = parent.empty() ? std::string("/") : parent;
        fd = ::open(root.c_str(), kFolderFlags);
    }
    if (fd < 0) {
        rootError_ = errno;
        return rootError_;
    }
    root_ = fd;
    rootError_ = 0;
    rootPath_ = root;
    rootElements_ = Elements(root);
    return 0;
}

int LocalTargetTree::ElementsBelowRoot(const std::string& path,
                                       std::vector<std::string>& elements) const {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return EXDEV;
    }
    std::vector<std::string> all = Elements(path);
    if (all.size() < rootElements_.size() ||
        !std::equal(rootElements_.begin(), rootElements_.end(), all.begin())) {
        return EXDEV;
    }
    elements.assign(std::make_move_iterator(all.begin() + rootElements_.size()),
                    std::make_move_iterator(all.end()));
    // Names below the root come from the run; a ".." would climb out of it.
    return std::find(elements.begin(), elements.end(), "..") == elements.end() ? 0 : EINVAL;
}

size_t LocalTargetTree::UsableHeld(const std::vector<std::string>& elements, size_t wanted) const {
    size_t shared = 0;
    while (shared < held_.size() && shared < wanted && held_[shared].name == elements[shared]) {
        ++shared;
    }
    if (shared == 0) {
        return 0;
    }
    // Since the deepest of them was entered, a folder on the way may have been moved, removed or
    // swapped for a link: then its name no longer leads to what is held. (Where a link leads back
    // to the very folder held, what is written still lands in that folder, at the name given.)
    std::string relative = elements[0];
    for (size_t i = 1; i < shared; ++i) {
        relative += '/';
        relative += elements[i];
    }
    const HeldFolder& deepest = held_[shared - 1];
    struct stat st {};
    if (::fstatat(root_, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_dev != deepest.device || st.st_ino != deepest.inode) {
        return 0;
    }
    return shared;
}

int LocalTargetTree::EnterNext(const std::vector<std::string>& elements) {
    const int parent = held_.empty() ? root_ : held_.back().folder.Get();
    const std::string& name = elements[held_.size()];
    LocalFileHandle folder(::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!folder.IsOpen()) {
        const int error = errno;
        if (IsLinkAt(parent, name)) {
            linkMet_ = rootPath_;
            for (size_t i = 0; i <= held_.size(); ++i) {
                JoinPath(linkMet_, elements[i]);
            }
            return ELOOP;
        }
        return error;
    }
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0) {
        return errno;
    }
    held_.push_back(HeldFolder{name, std::move(folder), st.st_dev, st.st_ino});
    return 0;
}

int LocalTargetTree::OpenHolder(const std::string& path, int& holder, std::string& name) {
    linkMet_.clear();
    fifoMet_.clear();
    heldMet_.clear();
    holder = -1;
    if (root_ < 0) {
        return rootError_;
    }
    std::vector<std::string> elements;
    if (const int error = ElementsBelowRoot(path, elements); error != 0) {
        return error;
    }
    if (elements.empty()) {
        return EINVAL;  // the root itself, which no folder of the tree holds
    }
    const size_t wanted = elements.size() - 1;
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(UsableHeld(elements, wanted)),
                held_.end());
    while (held_.size() < wanted) {
        if (const int error = EnterNext(elements); error != 0) {
            return error;
        }
    }
    holder = wanted == 0 ? root_ : held_.back().folder.Get();
    name = elements.back();
    return 0;
}

LocalEntryKind LocalTargetTree::Inspect(const std::string& path, LocalFindData& data) {
    data = LocalFindData();
    std::vector<std::string> elements;
    if (root_ >= 0 && ElementsBelowRoot(path, elements) == 0 && elements.empty()) {
        linkMet_.clear();
        fifoMet_.clear();
        heldMet_.clear();
        return StatLocalPathAt(root_, "", data) ? LocalEntryKind::kFolder
                                                : LocalEntryKind::kMissing;
    }
    int holder = -1;
    std::string name;
    const int error = OpenHolder(path, holder, name);
    if (error == ELOOP) {
        return LocalEntryKind::kLink;
    }
    struct stat st {};
    if (error != 0 || ::fstatat(holder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return LocalEntryKind::kMissing;
    }
    if (S_ISLNK(st.st_mode)) {
        linkMet_ = path;
        return LocalEntryKind::kLink;
    }
    if (IsFifoOrSocket(st.st_mode)) {
        fifoMet_ = path;
        return LocalEntryKind::kFifo;
    }
    StatLocalPathAt(holder, name, data);
    return S_ISDIR(st.st_mode)   ? LocalEntryKind::kFolder
           : S_ISREG(st.st_mode) ? LocalEntryKind::kFile
                                 : LocalEntryKind::kOther;
}

int LocalTargetTree::MakeFolder(const std::string& path) {
    int holder = -1;
    std::string name;
    if (const int error = OpenHolder(path, holder, name); error != 0) {
        return error;
    }
    if (::mkdirat(holder, name.c_str(), 0777) == 0) {
        return 0;
    }
    const int error = errno;
    if (error == EEXIST && IsLinkAt(holder, name)) {
        linkMet_ = path;
        return ELOOP;
    }
    return error;
}

int LocalTargetTree::OpenFile(const std::string& path, int flags, mode_t mode, int& file) {
    file = -1;
    int holder = -1;
    std::string name;
    if (const int error = OpenHolder(path, holder, name); error != 0) {
        return error;
    }
    if ((flags & (O_CREAT | O_TRUNC)) == (O_CREAT | O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY) {
        // Most targets are new: one made here is a regular file, empty, and opened blocking at
        // once. Anything already there (a link too) is opened as below.
        LocalFileHandle made(
            ::openat(holder, name.c_str(),
                     (flags & ~O_TRUNC) | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
        if (made.IsOpen()) {
            if (const int error = HoldForWriting(path, made.Get(), flags, 0); error != 0) {
                return error;
            }
            file = made.Release();
            return 0;
        }
    }
    // Non-blocking, so that a FIFO there does not hold the one thread waiting for a reader.
    LocalFileHandle opened(
        ::openat(holder, name.c_str(),
                 (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
    if (!opened.IsOpen()) {
        const int error = errno;
        if (error == ELOOP && IsLinkAt(holder, name)) {
            linkMet_ = path;
        } else if (error == ENXIO && IsFifoOrSocketAt(holder, name)) {
            fifoMet_ = path;  // a FIFO that no one reads
        }
        return error;
    }
    struct stat st {};
    if (::fstat(opened.Get(), &st) != 0) {
        return errno;
    }
    if (IsFifoOrSocket(st.st_mode)) {
        fifoMet_ = path;  // one that someone reads
        return ENXIO;
    }
    // The status flags asked for, without the O_NONBLOCK of the open.
    if (::fcntl(opened.Get(), F_SETFL, flags & ~O_TRUNC) != 0) {
        return errno;
    }
    if ((flags & O_ACCMODE) != O_RDONLY && S_ISREG(st.st_mode)) {
        if (const int error = HoldForWriting(path, opened.Get(), flags, st.st_size); error != 0) {
            return error;
        }
    }
    file = opened.Release();
    return 0;
}

int LocalTargetTree::HoldForWriting(const std::string& path, int file, int flags, off_t size) {
    // Held while it is written, so that two runs never mix their bytes in one file; a file
    // another run holds is left as it is, so it is cut only once it is ours. A file system
    // that keeps no locks (ENOLCK, EOPNOTSUPP) is written as it always was.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        heldMet_ = path;
        return EWOULDBLOCK;
    }
    if ((flags & O_TRUNC) == 0) {
        return 0;
    }
    // A file empty when opened has nothing to cut, unless another run wrote into it before it
    // was ours: its size is looked at again under the lock.
    struct stat st {};
    if (size == 0 && ::fstat(file, &st) != 0) {
        return errno;
    }
    if ((size > 0 || st.st_size > 0) && ::ftruncate(file, 0) != 0) {
        return errno;
    }
    return 0;
}

int LocalTargetTree::Touch(const std::string& path, const timespec times[2]) {
    int holder = -1;
    std::string name;
    if (const int error = OpenHolder(path, holder, name); error != 0) {
        return error;
    }
    if (IsLinkAt(holder, name)) {
        linkMet_ = path;
        return ELOOP;
    }
    if (::utimensat(holder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return 0;
}

int LocalTargetTree::SetTimes(const std::string& path, uint64_t lastAccessTime,
                              uint64_t lastWriteTime) {
    timespec times[2] = {};
    if (!LocalFileTimespecs(lastAccessTime, lastWriteTime, times)) {
        return EINVAL;
    }
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) {
        return 0;
    }
    return Touch(path, times);
}

int LocalTargetTree::MarkArrived(const std::string& path) {
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return Touch(path, times);
}

int LocalTargetTree::Remove(const std::string& path) {
    int holder = -1;
    std::string name;
    if (const int error = OpenHolder(path, holder, name); error != 0) {
        return error;
    }
    return ::unlinkat(holder, name.c_str(), 0) == 0 ? 0 : errno;
}
