#include "platform/HiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>
#include <vector>

namespace platform::hive {
namespace {

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether close succeeded (a late write error shows up here).
    bool close() {
        int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() { close(); }

  private:
    int fd_;
};

std::string parentFolder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

HiveReadResult readHiveFile(const std::string& path, std::string& text) {
    text.clear();
    // O_NONBLOCK so that a FIFO in the hive's place cannot stall the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        return errno == ENOENT ? HiveReadResult::Missing : HiveReadResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > kMaxHiveFileSize) {
        return HiveReadResult::Failed;
    }
    std::vector<char> buffer(64 * 1024);
    while (true) {
        ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            text.clear();
            return HiveReadResult::Failed;
        }
        if (count == 0) {
            return HiveReadResult::Ok;
        }
        if (text.size() + static_cast<std::size_t>(count) > kMaxHiveFileSize) {
            text.clear();  // grew while we read it
            return HiveReadResult::Failed;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

bool isReadOnlyFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

bool resolveLinks(const std::string& path, std::string& target) {
    // The same bound the system puts on links followed in one lookup.
    constexpr int kMaxLinks = 40;
    target = path;
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;  // a missing file is made where the last link points
        }
        // Some file systems report no size for a link; PATH_MAX bounds the text then.
        std::size_t size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : PATH_MAX;
        std::string link(size + 1, '\0');
        ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            return false;  // changed while we looked
        }
        link.resize(static_cast<std::size_t>(length));
        target = link.front() == '/' ? link : parentFolder(target) + "/" + link;
    }
    return false;
}

HiveFileLock::HiveFileLock(HiveFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HiveFileLock::~HiveFileLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the only descriptor releases the flock
    }
}

std::optional<HiveFileLock> HiveFileLock::acquire(const std::string& lockPath,
                                                  std::chrono::milliseconds timeout) {
    // A link in the lock's place is refused, dangling or not: it would make us create or lock
    // whatever it names.
    int fd = ::open(lockPath.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    HiveFileLock lock(fd);
    // Poll rather than block, so a writer that hangs while holding the lock cannot hang us.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        struct timespec pause {
            0, 10 * 1000 * 1000
        };
        ::nanosleep(&pause, nullptr);
    }
    return std::optional<HiveFileLock>(std::move(lock));
}

bool createParentFolders(const std::string& filePath) {
    std::string folder = parentFolder(filePath);
    if (isDirectory(folder)) {
        return true;
    }
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    return isDirectory(folder);
}

bool replaceFileAtomically(const std::string& path, std::string_view content) {
    std::string tempPath = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    bool written =
        ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    written = fd.close() && written;
    if (!written || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename is done; a folder that cannot be synced (some file systems refuse) does not
    // undo it, so the result of this step is not a failure of the write.
    UniqueFd folder(::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        ::fsync(folder.get());
    }
    return true;
}

}  // namespace platform::hive
