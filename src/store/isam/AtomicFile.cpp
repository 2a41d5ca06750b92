/*
 * Writes a file's bytes to a locked temporary beside the target, syncs them, then gives them the
 * final name by rename (replacing) or link (failing when the name is taken). TempFile removes the
 * temporary name on early returns until Keep() is called; CreateTemporary hands that duty to its
 * caller together with the lock. The folder is synced after the name changes, so that the name is
 * durable as well as the bytes. RemoveLeftoverTemporaries clears up after killed writers, telling
 * them from live ones by the lock.
 */
#include "src/store/isam/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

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
        // A cleaner (another process's writer) may take a new file for a left-over one in the
        // moment before it is locked: then its name is gone once the lock is held, and the
        // file is made again under a new name.
        const std::string pattern = name_;
        for (int attempt = 0; attempt < 8; ++attempt) {
            name_ = pattern;
            handle_ = FileHandle(::mkostemp(name_.data(), O_CLOEXEC));
            if (!handle_.Valid()) {
                error = errno;
                return Status::CannotOpen;
            }
            // Held until the file is gone or put in place, so that a cleaner can tell it from
            // one left by a killed write.
            if (::flock(handle_.Get(), LOCK_EX) != 0 ||
                ::fchmod(handle_.Get(), S_IRUSR | S_IWUSR) != 0) {
                error = errno;
                ::unlink(name_.c_str());
                return Status::IoError;
            }
            struct stat opened {};
            struct stat named {};
            // Compares the locked file with whatever the name leads to now. On a mismatch the name
            // is not unlinked, since it may already belong to another writer; after eight such
            // misses the caller gets EAGAIN.
            if (::fstat(handle_.Get(), &opened) == 0 && ::stat(name_.c_str(), &named) == 0 &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
                // From here on the destructor removes the name; the failure path above has to
                // unlink it itself.
                created_ = true;
                return Status::Ok;
            }
        }
        error = EAGAIN;
        return Status::IoError;
    }

    Status Fill(std::span<const std::uint8_t> bytes, int& error) {
        const Status status = WriteAt(handle_.Get(), bytes, 0, error);
        if (status != Status::Ok) {
            return status;
        }
        // The bytes must reach the disk before the final name does, or a crash could leave that
        // name on an incomplete file.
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

// "NAME.dat.XXXXXX" or "NAME.idx.XXXXXX" as mkostemp makes them.
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    constexpr std::size_t kSuffix = 6;
    // For the name "P", "P.dat.a1B2c3" has 1 + 4 + 1 + 6 = 12 characters. The exact length is
    // tested first, which keeps the substr calls in range.
    if (entry.size() != name.size() + 4 + 1 + kSuffix || entry.substr(0, name.size()) != name) {
        return false;
    }
    const std::string_view extension = entry.substr(name.size(), 5);
    if (extension != ".dat." && extension != ".idx.") {
        return false;
    }
    for (const char c : entry.substr(name.size() + 5)) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `entry` of `folder` unless a live writer holds it.
void RemoveIfAbandoned(int folder, const char* entry, const struct stat& data) {
    struct stat info {};
    if (::fstatat(folder, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    // Another name of the data file needs no lock test: removing it leaves the data under its own
    // name.
    if (!SameFile(info, data)) {
        const FileHandle file(
            ::openat(folder, entry, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat opened {};
        // A refused lock means a live writer. The identity tests then make sure that the file
        // opened is the one first examined, and that the name still leads to it once the lock is
        // held.
        if (!file.Valid() || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstat(file.Get(), &opened) != 0 || !SameFile(opened, info) ||
            ::fstatat(folder, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(opened, info)) {
            return;
        }
    }
    ::unlinkat(folder, entry, 0);
}

}  // namespace

void RemoveLeftoverTemporaries(const std::string& path, const struct stat& data) {
    // "/P" gives folder "/" and name "P", "P" alone gives "." and "P", and "a/b/P" gives "a/b" and
    // "P".
    const auto slash = path.rfind('/');
    const std::string folderName =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    DIR* listing = ::opendir(folderName.c_str());
    if (listing == nullptr) {
        return;
    }
    // Names are gathered before any is removed, since readdir need not give a steady listing while
    // entries are deleted.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
        if (IsTemporaryOf(entry->d_name, name)) {
            found.emplace_back(entry->d_name);
        }
    }
    for (const std::string& entry : found) {
        RemoveIfAbandoned(::dirfd(listing), entry.c_str(), data);
    }
    ::closedir(listing);
}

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
    // The rename used up the temporary name, so the destructor has nothing to remove. If the
    // folder sync fails, its error is returned with the new file already in place.
    temp.Keep();
    return SyncFolderOf(path, error);
}

Status CreateTemporary(const std::string& path, std::span<const std::uint8_t> bytes,
                       FileHandle& handle, std::string& name, int& error) {
    TempFile temp(path);
    Status status = temp.Create(error);
    if (status == Status::Ok) {
        status = temp.Fill(bytes, error);
    }
    if (status == Status::Ok) {
        temp.Keep();
        // Set only on success, so an empty name tells CreateFileExclusive that it has nothing to
        // unlink. Moving the handle out keeps the lock beyond this function.
        name = temp.Name();
        handle = std::move(temp.Handle());
    }
    return status;
}

// When link() fails the temporary name stays, and removing it is left to the caller.
Status PublishTemporary(const std::string& name, const std::string& path, int& error) {
    // link() fails when the name exists, like O_EXCL, and the file appears complete.
    if (::link(name.c_str(), path.c_str()) != 0) {
        error = errno;
        return error == EEXIST ? Status::AlreadyExists : Status::IoError;
    }
    // A kill between this sync and the unlink leaves the temporary name as a second link, which
    // RemoveLeftoverTemporaries can drop.
    const Status status = SyncFolderOf(path, error);
    ::unlink(name.c_str());
    return status;
}

Status CreateFileExclusive(const std::string& path, std::span<const std::uint8_t> bytes,
                           int& error) {
    FileHandle handle;
    std::string name;
    Status status = CreateTemporary(path, bytes, handle, name, error);
    if (status == Status::Ok) {
        status = PublishTemporary(name, path, error);
    }
    if (status != Status::Ok && !name.empty()) {
        ::unlink(name.c_str());
    }
    return status;
}

}  // namespace isam
