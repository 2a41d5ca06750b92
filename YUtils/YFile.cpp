/*
 * Handles a file as an open descriptor or as a mapped view, and turns access bits, dispositions
 * and FILETIMEs into POSIX flags and timespecs. Open, CreateTemp and MapReadOnly all go through
 * OpenWithMode, which closes what was held and records the size. MapReadOnly then trades the
 * descriptor for a view, after which the calls that work on a descriptor, such as Read and Seek,
 * have none to use. Failures are reported as false plus errno, so cleanup steps take care to
 * preserve errno.
 */
#include "YUtils/YFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "platform/Clock.h"

namespace {

constexpr size_t kCopyChunk = 4096;

// Saves errno when constructed and puts it back at the end of the scope. It has to be declared
// before the calls whose errors it should hide.
class ErrnoKeeper {
  public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

  private:
    int saved_;
};

// Access without either bit opens read-only. An unknown disposition gives -1, which OpenWithMode
// reports as EINVAL.
int OpenFlags(uint32_t access, uint32_t disposition) {
    int flags = O_CLOEXEC;
    const bool read = (access & kFileRead) != 0;
    const bool write = (access & kFileWrite) != 0;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case kFileCreateNew:
            return flags | O_CREAT | O_EXCL;
        case kFileCreateAlways:
            return flags | O_CREAT | O_TRUNC;
        case kFileOpenExisting:
            return flags;
        case kFileOpenAlways:
            return flags | O_CREAT;
        case kFileTruncateExisting:
            return flags | O_TRUNC;
        default:
            return -1;
    }
}

timespec TimeSpecOf(uint64_t fileTime) {
    timespec spec{};
    if (fileTime == 0) {
        // UTIME_OMIT makes futimens leave this time unchanged.
        spec.tv_nsec = UTIME_OMIT;
        return spec;
    }
    const int64_t ticks = static_cast<int64_t>(fileTime - platform::kFileTimeUnixEpoch);
    int64_t seconds = ticks / static_cast<int64_t>(platform::kFileTimeTicksPerSecond);
    int64_t rest = ticks % static_cast<int64_t>(platform::kFileTimeTicksPerSecond);
    // Division rounds toward zero, but tv_nsec may not be negative, so a second is borrowed. One
    // tick before 1970 gives seconds 0 and rest -1, which become -1 and 9999999, that is 999999900
    // ns.
    if (rest < 0) {
        rest += platform::kFileTimeTicksPerSecond;
        --seconds;
    }
    spec.tv_sec = static_cast<time_t>(seconds);
    spec.tv_nsec = static_cast<long>(rest * 100);
    return spec;
}

// Drops what is finer than 100 ns; a time before the FILETIME epoch becomes 0.
uint64_t FileTimeOf(const timespec& spec) {
    const int64_t ticks = static_cast<int64_t>(spec.tv_sec) *
                              static_cast<int64_t>(platform::kFileTimeTicksPerSecond) +
                          spec.tv_nsec / 100;
    const int64_t fileTime = ticks + static_cast<int64_t>(platform::kFileTimeUnixEpoch);
    return fileTime < 0 ? 0 : static_cast<uint64_t>(fileTime);
}

// One write may take fewer bytes than asked, so the loop goes on from where the last one stopped;
// an interrupted call is repeated.
bool WriteAll(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t done = ::write(fd, data, count);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

}  // namespace

YFile::~YFile() {
    Close();
}

bool YFile::OpenWithMode(const std::string& path, uint32_t access, uint32_t disposition,
                         mode_t mode) {
    // Comes first, so a failed open leaves the object closed rather than still holding the earlier
    // file.
    Close();
    const int flags = OpenFlags(access, disposition);
    if (flags < 0) {
        errno = EINVAL;
        return false;
    }
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The caller should see the error of fstat, not one from close.
        ErrnoKeeper keep;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

// The mode from the descriptor matters only when the open creates the file, and the process umask
// still applies to it.
bool YFile::Open(const std::string& path, uint32_t access, uint32_t disposition) {
    return OpenWithMode(path, access, disposition, security_.GetDescriptor());
}

// A single read, repeated only when a signal interrupts it, so it may deliver fewer bytes than
// asked. True with 0 bytes means the end of the file.
bool YFile::Read(void* buffer, size_t count, size_t* read) {
    ssize_t done;
    do {
        done = ::read(fd_, buffer, count);
    } while (done < 0 && errno == EINTR);
    if (read != nullptr) {
        *read = done > 0 ? static_cast<size_t>(done) : 0;
    }
    return done >= 0;
}

bool YFile::Write(const void* buffer, size_t count, size_t* written) {
    ssize_t done;
    do {
        done = ::write(fd_, buffer, count);
    } while (done < 0 && errno == EINTR);
    if (written != nullptr) {
        *written = done > 0 ? static_cast<size_t>(done) : 0;
    }
    return done >= 0;
}

bool YFile::ReadAt(void* buffer, size_t count, uint64_t offset, size_t* read) {
    // A larger offset would turn negative in the cast to off_t.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    ssize_t done;
    do {
        // pread leaves the file position alone, so this can be mixed with Read and ReadLine.
        done = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    } while (done < 0 && errno == EINTR);
    if (read != nullptr) {
        *read = done > 0 ? static_cast<size_t>(done) : 0;
    }
    return done >= 0;
}

bool YFile::WriteAt(const void* buffer, size_t count, uint64_t offset, size_t* written) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    ssize_t done;
    do {
        done = ::pwrite(fd_, buffer, count, static_cast<off_t>(offset));
    } while (done < 0 && errno == EINTR);
    if (written != nullptr) {
        *written = done > 0 ? static_cast<size_t>(done) : 0;
    }
    return done >= 0;
}

// Reads one byte per call, so the file position ends up right after the LF and Read can carry on
// from there. For "ab\r\ncd" the calls give "ab", then "cd" with true although no LF follows, then
// false.
bool YFile::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        char c;
        size_t got = 0;
        if (!Read(&c, 1, &got)) {
            return false;
        }
        if (got == 0) {
            return !line.empty();
        }
        if (c == '\n') {
            return true;
        }
        if (c != '\r') {
            line.push_back(c);
        }
    }
}

bool YFile::Seek(int64_t distance, uint32_t method, uint64_t* position) {
    const int whence = method == kFileBegin     ? SEEK_SET
                       : method == kFileCurrent ? SEEK_CUR
                       : method == kFileEnd     ? SEEK_END
                                                : -1;
    if (whence < 0) {
        errno = EINVAL;
        return false;
    }
    const off_t at = ::lseek(fd_, static_cast<off_t>(distance), whence);
    if (at < 0) {
        return false;
    }
    if (position != nullptr) {
        *position = static_cast<uint64_t>(at);
    }
    return true;
}

// Can be called repeatedly, as released members are reset. Since errno is preserved, it can run
// after a failure without hiding the cause.
void YFile::Close() {
    ErrnoKeeper keep;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (view_ != nullptr) {
        ::munmap(const_cast<void*>(view_), viewSize_);
        view_ = nullptr;
        viewSize_ = 0;
    }
}

void YFile::SetHandle(int fd) {
    // Setting the descriptor already held must not close it, or the object would keep a dead
    // number.
    if (fd_ >= 0 && fd_ != fd) {
        ::close(fd_);
    }
    fd_ = fd;
}

void YFile::SetView(const void* view, size_t size) {
    if (view_ != nullptr && view_ != view) {
        ::munmap(const_cast<void*>(view_), viewSize_);
    }
    view_ = view;
    viewSize_ = size;
}

// For handing ownership on: whoever took the descriptor or view must now close or unmap it.
void YFile::Detach() {
    fd_ = -1;
    view_ = nullptr;
    viewSize_ = 0;
}

bool YFile::MapReadOnly(const std::string& path) {
    if (!Open(path, kFileRead, kFileOpenExisting)) {
        return false;
    }
    // mmap refuses a length of 0, so an empty file is handled before it. Afterwards IsOpen is
    // false although the call succeeded.
    if (size_ == 0) {
        Close();
        return true;
    }
    if (size_ > std::numeric_limits<size_t>::max()) {
        Close();
        errno = EFBIG;
        return false;
    }
    void* view = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
    // Saved because the close below may change errno. The mapping itself stays valid without the
    // descriptor.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (view == MAP_FAILED) {
        errno = error;
        return false;
    }
    view_ = view;
    viewSize_ = static_cast<size_t>(size_);
    return true;
}

bool YFile::CopyTo(const std::string& path, bool overwrite) {
    YFile target;
    target.SetSecurity(security_);
    if (!target.Open(path, kFileRead | kFileWrite,
                     overwrite ? kFileCreateAlways : kFileCreateNew)) {
        // Returns before the cleanup, so a file that already exists is not deleted when overwrite
        // is false.
        return false;
    }
    bool ok = true;
    if (view_ != nullptr) {
        ok = WriteAll(target.fd_, static_cast<const uint8_t*>(view_), viewSize_);
    } else {
        // Copying from the descriptor moves its position to the end; copying from a view always
        // takes the whole file.
        uint8_t chunk[kCopyChunk];
        for (;;) {
            size_t got = 0;
            if (!Read(chunk, sizeof chunk, &got)) {
                ok = false;
                break;
            }
            if (got == 0) {
                break;
            }
            if (!WriteAll(target.fd_, chunk, got)) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        DeleteKeepingError(path, target);
        return false;
    }
    target.Close();
    return true;
}

bool YFile::SetTimes(uint64_t /*creation*/, uint64_t access, uint64_t write) {
    // futimens expects the access time first, then the modification time.
    const timespec times[2] = {TimeSpecOf(access), TimeSpecOf(write)};
    return ::futimens(fd_, times) == 0;
}

bool YFile::GetInformation(YFileInformation& info) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return false;
    }
    info.attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x80;
    info.lastAccessTime = FileTimeOf(st.st_atim);
    info.lastWriteTime = FileTimeOf(st.st_mtim);
    info.size = static_cast<uint64_t>(st.st_size);
    info.links = static_cast<uint64_t>(st.st_nlink);
    info.volume = static_cast<uint64_t>(st.st_dev);
    info.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool YFile::CreateTemp(const char* folder, const std::string& prefix, uint32_t number,
                       std::string& path) {
    std::string base = folder != nullptr ? std::string(folder) : GetTempFolder();
    if (base.empty() || base.back() != '/') {
        base.push_back('/');
    }
    base += prefix;
    // A mode set in the security descriptor wins; otherwise only the owner can read and write the
    // file.
    const mode_t mode = security_.GetDacl().value_or(0600);
    uint32_t next = number != 0 ? number : 1;
    for (;;) {
        char hex[9];
        int length = 0;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const unsigned digit = (next >> shift) & 15;
            // Skips leading zeros but always writes the last digit: 26 gives "1A". Eight digits at
            // most fit, and no terminator is needed because the length is passed on.
            if (digit != 0 || length != 0 || shift == 0) {
                hex[length++] = "0123456789ABCDEF"[digit];
            }
        }
        path = base + std::string(hex, static_cast<size_t>(length)) + ".tmp";
        // Create-new fails if the name exists, so testing and taking the name are one step and two
        // processes cannot get the same file.
        if (OpenWithMode(path, kFileRead | kFileWrite, kFileCreateNew, mode)) {
            return true;
        }
        // Only a taken name leads to another try, and only when the caller gave no number. Other
        // errors, such as a missing folder, would repeat for each name.
        if (number != 0 || errno != EEXIST || next == std::numeric_limits<uint32_t>::max()) {
            return false;
        }
        ++next;
    }
}

std::string YFile::GetTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored, so folder is never empty when back() is called.
    std::string folder = dir != nullptr && dir[0] == '/' ? dir : "/tmp";
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

bool YFile::ReplaceFile(const std::string& existing, const std::string& target) {
    // rename works only within one file system; across two it fails and leaves both files as they
    // were.
    return ::rename(existing.c_str(), target.c_str()) == 0;
}

bool YFile::DeleteFileChecked(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

void YFile::DeleteKeepingError(const std::string& path, YFile& file) {
    // Destroyed last, so errors from both the close and the unlink are hidden.
    ErrnoKeeper keep;
    file.Close();
    ::unlink(path.c_str());
}
