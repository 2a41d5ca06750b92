#include "src/store/isam/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace isam {

namespace {

// A synced temporary file beside `path`; removed again unless Keep() is called.
class TempFile {
  public:
    explicit TempFile(const std::string& path) : name_(path + ".XXXXXX") {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (created_) {
            ::unlink(name_.c_str());
        }
    }

    Status Create(int& error) {
        handle_ = FileHandle(::mkostemp(name_.data(), O_CLOEXEC));
        if (!handle_.Valid()) {
            error = errno;
            return Status::CannotOpen;
        }
        created_ = true;
        if (::fchmod(handle_.Get(), S_IRUSR | S_IWUSR) != 0) {
            error = errno;
            return Status::IoError;
        }
        return Status::Ok;
    }

    Status Fill(std::span<const std::uint8_t> bytes, int& error) {
        const Status status = WriteAt(handle_.Get(), bytes, 0, error);
        if (status != Status::Ok) {
            return status;
        }
        if (::fsync(handle_.Get()) != 0) {
            error = errno;
            return Status::IoError;
        }
        return Status::Ok;
    }

    const std::string& Name() const { return name_; }
    FileHandle& Handle() { return handle_; }
    void Keep() { created_ = false; }

  private:
    std::string name_;
    FileHandle handle_;
    bool created_ = false;
};

}  // namespace

Status ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, int& error) {
    TempFile temp(path);
    Status status = temp.Create(error);
    if (status == Status::CannotOpen) {
        return Status::IoError;
    }
    if (status == Status::Ok) {
        status = temp.Fill(bytes, error);
    }
    if (status != Status::Ok) {
        return status;
    }
    if (::rename(temp.Name().c_str(), path.c_str()) != 0) {
        error = errno;
        return Status::IoError;
    }
    temp.Keep();
    return SyncFolderOf(path, error);
}

Status CreateFileExclusive(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool lockExclusive, FileHandle& handle, int& error) {
    TempFile temp(path);
    Status status = temp.Create(error);
    if (status == Status::Ok && lockExclusive &&
        ::flock(temp.Handle().Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        status = Status::IoError;
    }
    if (status == Status::Ok) {
        status = temp.Fill(bytes, error);
    }
    if (status != Status::Ok) {
        return status;
    }
    // link() fails when the name exists, like O_EXCL, and the file appears complete.
    if (::link(temp.Name().c_str(), path.c_str()) != 0) {
        error = errno;
        return errno == EEXIST ? Status::AlreadyExists : Status::IoError;
    }
    status = SyncFolderOf(path, error);
    handle = std::move(temp.Handle());
    return status;
}

}  // namespace isam
