#pragma once
// A local file or folder as a file record (type tag 1). The item is named by its absolute path
// (see LocalItemPath.h), which stands where a shell namespace would keep an item-ID list; the
// root "/" is the item without a parent. There are no drives, network shares or virtual folders:
// every item is a file-system item, and the questions about those answer "no".
//
// What the item is gets looked up on first use and kept: the item attributes (the bits below) as
// they are asked, the find data once. Symbolic links are followed, except that IsLink tells of
// the link itself. Anything that is neither a regular file nor a directory (FIFO, socket, device)
// has no find data and is neither a file nor a directory, so nobody opens it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/connection/remote/files/FileSystemObject.h"
#include "src/util/local/LocalFindData.h"

class SerializeBuffer;

// Item attribute bits.
inline constexpr uint32_t kItemCanRename = 0x10;
inline constexpr uint32_t kItemCanDelete = 0x20;
inline constexpr uint32_t kItemGhosted = 0x8000;  // a hidden (dot) name
inline constexpr uint32_t kItemLink = 0x10000;
inline constexpr uint32_t kItemShared = 0x20000;  // never set here
inline constexpr uint32_t kItemFileSystemAncestor = 0x10000000;
inline constexpr uint32_t kItemFolder = 0x20000000;
inline constexpr uint32_t kItemFileSystem = 0x40000000;
inline constexpr uint32_t kItemHasSubfolders = 0x80000000;

class ShellFileObject final : public FileSystemObject {
  public:
    // `path` must be absolute and normal (NormalizeLocalItemPath); nothing is known yet.
    explicit ShellFileObject(std::string path);
    // A child found by enumerating `folderPath`, with the attribute bits already known (`mask`)
    // and, when given, its find data.
    ShellFileObject(std::string_view folderPath, std::string_view name, uint32_t values,
                    uint32_t mask, const LocalFindData* findData);
    ShellFileObject(const ShellFileObject& other) = default;
    ShellFileObject& operator=(const ShellFileObject&) = delete;
    ~ShellFileObject() override = default;

    // The absolute path: the item's whole "list".
    const std::string& GetIDList() const { return path_; }
    // The item's own name, the last element; empty for the root.
    std::string_view GetItemID() const;
    // The parent's absolute path; false for the root.
    bool DuplicateRelative(std::string& parentPath) const;
    bool IsDesktop() const { return path_ == "/"; }

    // Narrows `requested` to the bits the item has. Always true: every item can be asked.
    bool GetAttributes(uint32_t& requested) const;
    bool IsFileSystem() const { return HasAttributes(kItemFileSystem); }
    bool CanDelete() const { return HasAttributes(kItemCanDelete); }
    bool CanRename() const { return HasAttributes(kItemCanRename); }
    bool IsLink() const { return HasAttributes(kItemLink); }
    bool IsShared() const { return HasAttributes(kItemShared); }
    bool IsGhosted() const { return HasAttributes(kItemGhosted); }
    bool HasSubfolders() const { return HasAttributes(kItemHasSubfolders); }

    // Fills the cached find data on first use; false when the item is missing or is neither a
    // regular file nor a directory.
    bool LoadFindData() const;
    bool GetFindData(LocalFindData& data) const override;
    // A missing item counts as a file (a target not written yet); a FIFO, socket or device not.
    bool IsRegularFile() const override;
    bool IsDirectoryOrSpecial() const override;
    bool IsHidden() const;
    bool IsFolder() const;
    uint32_t GetFileAttributes() const;
    const std::string& GetFileName() const;
    uint64_t GetLastWriteTime() const;
    uint64_t GetSize() const;

    // The absolute path. Always true.
    bool GetPath(std::string& path) const;
    // The name to show: the item's own name, "/" for the root.
    bool GetDisplayName(std::string& name) const;
    bool IsMyComputer() const { return false; }
    bool IsNetwork() const { return false; }
    bool IsRoot() const { return IsDesktop(); }
    // An item below the root that exists (links are not followed for this).
    bool IsFileSystemItem() const;

    bool Equals(const FileSystemObject& other) const override;
    bool IsEqual(const ShellFileObject& other) const { return path_ == other.path_; }
    // Appends one nested block holding the saved form of the path (empty when it cannot be
    // recorded).
    void Save(SerializeBuffer& buffer) const override;
    // The find data, read later, is counted as if read: its name is the path's last element.
    std::size_t MemoryCost() const override;

  private:
    bool HasAttributes(uint32_t bits) const;
    // Exists, following links, as something other than a regular file or a directory.
    bool IsOtherKind() const;

    std::string path_;
    std::size_t itemOffset_ = 0;
    mutable uint32_t attributeValues_ = 0;
    mutable uint32_t attributeMask_ = 0;
    mutable bool findDataLoaded_ = false;
    mutable LocalFindData findData_;
};

// Reads one nested block written by Save. 87 without an out pointer; 13 when the block is missing
// or is no valid saved path; 0 with *out null for an empty block; 0 with a new object otherwise.
// The item need not exist any more.
uint32_t LoadShellFileObject(SerializeBuffer& buffer, std::unique_ptr<ShellFileObject>* out);
// The reader callback form: the object, or null on any failure and for an empty block.
std::unique_ptr<FileSystemObject> ReadShellFileObject(SerializeBuffer& buffer);
