#pragma once
// A file object over a POSIX descriptor, or a read-only mapped view of a whole file. Operations
// answer true or false and leave errno for the caller.

#include <cstddef>
#include <cstdint>
#include <string>

#include "YUtils/YSecurityDescriptor.h"

// Access bits.
inline constexpr uint32_t kFileRead = 0x80000000;
inline constexpr uint32_t kFileWrite = 0x40000000;
// Dispositions.
inline constexpr uint32_t kFileCreateNew = 1;
inline constexpr uint32_t kFileCreateAlways = 2;
inline constexpr uint32_t kFileOpenExisting = 3;
inline constexpr uint32_t kFileOpenAlways = 4;
inline constexpr uint32_t kFileTruncateExisting = 5;
// Seek origins.
inline constexpr uint32_t kFileBegin = 0;
inline constexpr uint32_t kFileCurrent = 1;
inline constexpr uint32_t kFileEnd = 2;

struct YFileInformation {
    uint32_t attributes = 0;      // 0x10 directory, 0x80 regular file
    uint64_t lastAccessTime = 0;  // FILETIMEs
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
    uint64_t links = 0;
    uint64_t volume = 0;
    uint64_t index = 0;
};

class YFile {
  public:
    YFile() = default;
    YFile(const YFile&) = delete;
    YFile& operator=(const YFile&) = delete;
    ~YFile();

    // Kept for callers that set it; Linux has no share modes.
    void SetShareMode(uint32_t mode) { shareMode_ = mode; }
    uint32_t GetShareMode() const { return shareMode_; }
    void SetSecurity(const YSecurityDescriptor& descriptor) { security_ = descriptor; }

    bool Open(const std::string& path, uint32_t access, uint32_t disposition);
    bool IsOpen() const { return fd_ >= 0 || view_ != nullptr; }
    bool Read(void* buffer, size_t count, size_t* read);
    bool Write(const void* buffer, size_t count, size_t* written);
    // At or past the end a read gives 0 bytes and true.
    bool ReadAt(void* buffer, size_t count, uint64_t offset, size_t* read);
    bool WriteAt(const void* buffer, size_t count, uint64_t offset, size_t* written);
    // One line without its LF (CRs dropped); false at the end when the line is empty, or on a
    // failed read.
    bool ReadLine(std::string& line);
    bool Seek(int64_t distance, uint32_t method, uint64_t* position = nullptr);
    // The size taken when the file was opened or mapped.
    uint64_t GetSize() const { return size_; }
    void Close();
    // Takes over a descriptor or a view (of the given size); what was held is closed first.
    void SetHandle(int fd);
    void SetView(const void* view, size_t size);
    const void* GetView() const { return view_; }
    int GetHandle() const { return fd_; }
    // Forgets the descriptor and the view without closing them.
    void Detach();

    // Maps the whole file read-only; the descriptor is closed at once. An empty file succeeds
    // without a view.
    bool MapReadOnly(const std::string& path);
    // Copies the view, or the rest of the file from the current position, to a new file (or over
    // an existing one when overwrite). A failed copy leaves no destination behind.
    bool CopyTo(const std::string& path, bool overwrite);
    // FILETIMEs; 0 leaves that time alone. Linux keeps no creation time.
    bool SetTimes(uint64_t creation, uint64_t access, uint64_t write);
    bool GetInformation(YFileInformation& info) const;

    // Creates folder + prefix + number in upper-case hex + ".tmp", new, mode 0600 unless the
    // descriptor says otherwise. Number 0 tries 1, 2, 3 ... until a name is free. path receives
    // the name tried last.
    bool CreateTemp(const char* folder, const std::string& prefix, uint32_t number,
                    std::string& path);

    // $TMPDIR, or /tmp, ending in "/".
    static std::string GetTempFolder();
    // Moves existing over target in one step.
    static bool ReplaceFile(const std::string& existing, const std::string& target);
    static bool DeleteFileChecked(const std::string& path);
    // Closes the file, deletes the path, and keeps errno as it was before.
    static void DeleteKeepingError(const std::string& path, YFile& file);

  private:
    bool OpenWithMode(const std::string& path, uint32_t access, uint32_t disposition, mode_t mode);

    uint32_t shareMode_ = 0;
    YSecurityDescriptor security_;
    int fd_ = -1;
    const void* view_ = nullptr;
    size_t viewSize_ = 0;
    uint64_t size_ = 0;
};
