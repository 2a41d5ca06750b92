#pragma once
// File descriptors and whole reads and writes at an offset, with errno kept for the caller.

#include <cstdint>
#include <span>
#include <string>

#include "src/store/isam/IndexedStore.h"

namespace isam {

class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset();

  private:
    int fd_ = -1;
};

// Ok; Damaged when the file ends first; IoError with `error` set.
Status ReadAt(int fd, std::span<std::uint8_t> out, std::uint64_t offset, int& error);
Status WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset, int& error);
Status WriteZerosAt(int fd, std::uint64_t offset, std::uint64_t length, int& error);
Status SyncData(int fd, int& error);
// Makes a rename or link in the folder of `path` durable.
Status SyncFolderOf(const std::string& path, int& error);

}  // namespace isam
