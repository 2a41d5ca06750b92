#pragma once
// The plain file record: what the listing parsers fill for remote items and what transfers,
// compares and queues copy around. Times are FILETIMEs (100 ns ticks since 1601 UTC).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/files/FileSystemObject.h"

// Permission bits (POSIX mode values).
inline constexpr uint32_t kPermOwnerRead = 0400;
inline constexpr uint32_t kPermOwnerWrite = 0200;
inline constexpr uint32_t kPermOwnerExecute = 0100;
inline constexpr uint32_t kPermGroupRead = 040;
inline constexpr uint32_t kPermGroupWrite = 020;
inline constexpr uint32_t kPermGroupExecute = 010;
inline constexpr uint32_t kPermOthersRead = 04;
inline constexpr uint32_t kPermOthersWrite = 02;
inline constexpr uint32_t kPermOthersExecute = 01;
inline constexpr uint32_t kPermSetUserId = 04000;
inline constexpr uint32_t kPermSetGroupId = 02000;
inline constexpr uint32_t kPermSticky = 01000;

// Attribute bits (the Win32 file-attribute word; remote items use these values).
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeLink = 0x40;
inline constexpr uint32_t kAttributeFile = 0x80;
inline constexpr uint32_t kAttributeDevice = 0x2000;  // block, character, pipe, socket
inline constexpr uint32_t kAttributeRelativeTarget = 0x4000;
inline constexpr uint32_t kAttributeReserved = 0x10000;
inline constexpr uint32_t kAttributeUncRoot = 0x20000;
inline constexpr uint32_t kAttributeDriveRoot = 0x80000;
// Roots and other pseudo entries that are neither files nor ordinary directories.
inline constexpr uint32_t kAttributeSpecialMask = 0xFE0000;

class FileAttributes final : public FileSystemObject {
  public:
    struct AccessControlEntry {
        uint8_t kind = 0;
        uint8_t flags = 0;
        uint32_t mask = 0;
        std::u16string trustee;
        bool operator==(const AccessControlEntry&) const = default;
    };

    FileAttributes();
    FileAttributes(const FileAttributes& other);
    FileAttributes& operator=(const FileAttributes& other);
    FileAttributes(FileAttributes&& other) noexcept;
    FileAttributes& operator=(FileAttributes&& other) noexcept;
    ~FileAttributes() override = default;

    void Clear();
    void Assign(const FileAttributes& other);
    void SetFromFindData(const LocalFindData& data);

    const std::string& GetName() const { return name_; }
    const std::string& GetPath() const { return path_; }
    const std::string& GetOwner() const { return owner_; }
    const std::string& GetGroup() const { return group_; }
    // The text after the last '.' of the name; empty without one.
    std::string GetExtension() const;

    // length -1 copies the whole text; a null text or length 0 empties the field; another length
    // copies that many bytes (never past the text's end, never splitting a UTF-8 sequence).
    void SetName(const char* text, int length);
    void SetPath(const char* text, int length);
    void SetOwner(const char* text, int length);
    void SetGroup(const char* text, int length);
    void SetName(std::string_view text) { name_.assign(text); }
    void SetPath(std::string_view text) { path_.assign(text); }
    void SetOwner(std::string_view text) { owner_.assign(text); }
    void SetGroup(std::string_view text) { group_.assign(text); }

    bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }
    bool IsLink() const { return (attributes & kAttributeLink) != 0; }
    bool IsDevice() const { return (attributes & kAttributeDevice) != 0; }
    bool IsSpecialEntry() const { return (attributes & kAttributeSpecialMask) != 0; }
    bool IsReservedKind() const { return (attributes & kAttributeReserved) != 0; }
    bool IsSubdirectory() const;
    bool IsDirectoryLike() const;
    bool IsLinkToDirectory() const;
    bool IsLinkToFile() const;
    bool IsHiddenName() const { return !name_.empty() && name_.front() == '.'; }

    bool GetFindData(LocalFindData& data) const override;
    bool IsRegularFile() const override;
    bool IsDirectoryOrSpecial() const override { return IsSpecialEntry() || IsDirectory(); }
    bool Equals(const FileSystemObject& other) const override;
    void Save(SerializeBuffer& buffer) const override;
    std::size_t MemoryCost() const override;

    uint32_t permissions = 0;
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;  // UTC; the only time the listing parsers fill
    // What the listing line showed of it; carried by copies, not by the saved form.
    TimePrecision lastWritePrecision = TimePrecision::kSecond;
    uint64_t size = 0;
    int32_t version = -1;  // -1: the item has none
    bool flag1 = false;    // carried by copies only
    bool flag2 = false;
    // The user named this item exactly: a '*' or '?' in its name is no mask.
    bool literalName = false;
    std::vector<AccessControlEntry> accessControl;

  private:
    std::string owner_;
    std::string group_;
    std::string name_;
    std::string path_;  // the parent directory's path; empty for roots and most listing lines
};

// The rule of IsRegularFile on an attribute word alone.
bool IsRegularFileAttributes(uint32_t attributes);

// Reads one nested record written by Save. 87 without an out pointer; 13 when bytes are missing;
// 0 with *out null for an empty record; 0 with a new record otherwise.
uint32_t LoadFileAttributes(SerializeBuffer& buffer, std::unique_ptr<FileAttributes>* out);
// The callback form: the record, or null on any failure and for an empty record.
std::unique_ptr<FileAttributes> ReadFileAttributes(SerializeBuffer& buffer);

// Names without case (ASCII letters), then versions; -1, 0 or 1. Null on either side gives 0.
int CompareFileAttributesByName(const FileAttributes* a, const FileAttributes* b);
