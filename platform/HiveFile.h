#pragma once
// File operations behind the hive files: a bounded read, the lock file that serialises writers,
// and the atomic replace (temp file beside the target, fsync, rename, fsync of the folder).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::hive {

// Larger hive files are refused rather than read, so a runaway file cannot exhaust memory.
inline constexpr std::size_t kMaxHiveFileSize = 64u * 1024 * 1024;

enum class HiveReadResult { Ok, Missing, Failed };

// Reads a regular file of at most kMaxHiveFileSize bytes. Missing: the file (not its folder)
// does not exist. Failed: anything else that keeps us from reading all of it.
HiveReadResult readHiveFile(const std::string& path, std::string& text);

// True when the file exists and its owner may not write it: made read-only on purpose.
bool isReadOnlyFile(const std::string& path);

// The file that writing to path must replace: path itself, or the file its symbolic links lead
// to (a relative link is taken from the link's folder), so that a linked hive stays linked.
// False for a loop or a chain longer than the system allows.
bool resolveLinks(const std::string& path, std::string& target);

// An exclusive flock on a lock file, released when destroyed.
class HiveFileLock {
  public:
    HiveFileLock(HiveFileLock&& other) noexcept;
    HiveFileLock& operator=(HiveFileLock&&) = delete;
    HiveFileLock(const HiveFileLock&) = delete;
    HiveFileLock& operator=(const HiveFileLock&) = delete;
    ~HiveFileLock();

    // Creates the lock file (mode 0600) when missing and waits at most timeout for the lock.
    static std::optional<HiveFileLock> acquire(const std::string& lockPath,
                                               std::chrono::milliseconds timeout);

  private:
    explicit HiveFileLock(int fd) : fd_(fd) {}
    int fd_;
};

// Creates every missing folder above filePath with mode 0700; true when they all exist after.
bool createParentFolders(const std::string& filePath);

// Writes content to a new file (mode 0600) in path's folder, syncs it and renames it over path.
// On failure the temp file is removed and path is left as it was.
bool replaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace platform::hive
