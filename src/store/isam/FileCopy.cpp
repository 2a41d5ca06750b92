/*
 * Copies and compares files by first loading their whole contents into memory. ReadWholeFile
 * opens, vets and reads one file, and both public functions build on it. For a copy, the target is
 * not touched until the source has been read in full.
 */
#include "src/store/isam/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "src/store/isam/AtomicFile.h"
#include "src/store/isam/FileIo.h"

namespace isam {

namespace {

Status ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, int& error) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, before fstat can reject it.
    // O_NOFOLLOW refuses a path whose last part is a symbolic link.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.Valid()) {
        error = errno;
        return Status::CannotOpen;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        error = errno;
        return Status::IoError;
    }
    // No FIFOs or devices: reading them could block or never end.
    if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
        return Status::CannotOpen;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > std::numeric_limits<std::size_t>::max()) {
        error = EFBIG;
        return Status::IoError;
    }
    // The size is sampled once: if the file shrinks before the read, ReadAt returns Damaged, and
    // bytes appended later are not included.
    bytes.resize(static_cast<std::size_t>(size));
    return ReadAt(file.Get(), bytes, 0, error);
}

}  // namespace

Status CopyFileExclusive(const std::string& source, const std::string& target, int& error) {
    std::vector<std::uint8_t> bytes;
    const Status status = ReadWholeFile(source, bytes, error);
    if (status != Status::Ok) {
        return status;
    }
    return CreateFileExclusive(target, bytes, error);
}

bool SameFileContents(const std::string& first, const std::string& second) {
    std::vector<std::uint8_t> firstBytes;
    std::vector<std::uint8_t> secondBytes;
    int error = 0;
    // A file that cannot be read gives false just as differing bytes do, and the error code is
    // dropped.
    return ReadWholeFile(first, firstBytes, error) == Status::Ok &&
           ReadWholeFile(second, secondBytes, error) == Status::Ok && firstBytes == secondBytes;
}

}  // namespace isam
