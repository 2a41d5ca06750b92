/*
 * Answers questions about one local item from its absolute path, asking the disk as late as it
 * can. Attribute questions go through GetAttributes, which looks up the bits not yet known and
 * keeps them; file, folder and hidden questions also go through LoadFindData, which keeps the
 * first find data it gets. Neither cache is refreshed, so a long-lived object can tell of an older
 * state of the disk. The const methods write these caches without a lock.
 */
#include "src/operations/local/ShellFileObject.h"

#include <sys/stat.h>
#include <unistd.h>

#include "src/operations/local/LocalItemPath.h"
#include "src/util/local/LocalFileInfo.h"

namespace {

// Where the last element starts: 6 for "/home/a", which leaves "a". The root gives its own size,
// 1, so its item name comes out empty.
std::size_t ItemOffset(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path.size() : slash + 1;
}

// The bits this file system can tell about the item, of those `wanted`: each question costs a
// look at the disk, and a walk over a large tree asks only one.
uint32_t LookUpAttributes(const std::string& path, std::string_view name, uint32_t wanted) {
    uint32_t bits = kItemFileSystem;
    struct stat st {};
    constexpr uint32_t kFolderBits = kItemFolder | kItemFileSystemAncestor | kItemHasSubfolders;
    if ((wanted & kFolderBits) != 0 && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        bits |= kFolderBits;
    }
    if ((wanted & kItemLink) != 0 && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        bits |= kItemLink;
    }
    if (!name.empty() && name.front() == '.') {
        bits |= kItemGhosted;
    }
    std::string parent;
    // Renaming or deleting changes the folder that holds the item, so the parent's permissions
    // decide, not the item's own. The root has no parent and gets neither bit.
    if ((wanted & (kItemCanRename | kItemCanDelete)) != 0 && LocalItemParent(path, parent) &&
        ::access(parent.c_str(), W_OK | X_OK) == 0) {
        bits |= kItemCanRename | kItemCanDelete;
    }
    return bits;
}

}  // namespace

ShellFileObject::ShellFileObject(std::string path)
    : FileSystemObject(kShellFileObjectType),
      path_(std::move(path)),
      itemOffset_(ItemOffset(path_)) {}

ShellFileObject::ShellFileObject(std::string_view folderPath, std::string_view name,
                                 uint32_t values, uint32_t mask, const LocalFindData* findData)
    : FileSystemObject(kShellFileObjectType),
      path_(folderPath),
      attributeValues_(values & mask),
      attributeMask_(mask) {
    // A folder path of "/" already ends in a slash; adding another would give "//name", which
    // IsEqual would not match with "/name".
    if (path_.empty() || path_.back() != '/') {
        path_.push_back('/');
    }
    path_.append(name);
    itemOffset_ = ItemOffset(path_);
    if (findData != nullptr) {
        findData_ = *findData;
        findDataLoaded_ = true;
    }
}

std::string_view ShellFileObject::GetItemID() const {
    return std::string_view(path_).substr(itemOffset_);
}

bool ShellFileObject::DuplicateRelative(std::string& parentPath) const {
    return LocalItemParent(path_, parentPath);
}

bool ShellFileObject::GetAttributes(uint32_t& requested) const {
    // The mask tells "known to be absent" from "not asked yet". With mask 0x50000000, a request
    // for 0x60000000 leaves 0x20000000 unknown, so one stat answers it. The result is cut to the
    // unknown bits, so what the constructor was given is not overwritten.
    const uint32_t unknown = requested & ~attributeMask_;
    if (unknown != 0) {
        attributeValues_ |= LookUpAttributes(path_, GetItemID(), unknown) & unknown;
        attributeMask_ |= unknown;
    }
    requested &= attributeValues_;
    return true;
}

bool ShellFileObject::HasAttributes(uint32_t bits) const {
    uint32_t answer = bits;
    return GetAttributes(answer) && answer == bits;
}

bool ShellFileObject::GetFindData(LocalFindData& data) const {
    if (!IsFileSystem()) {
        return false;
    }
    LocalFindData found;
    // The root's item name is empty, so "/" is passed in its place. `data` is written only on
    // success.
    if (!StatLocalPath(path_, IsDesktop() ? std::string_view("/") : GetItemID(), found) ||
        found.attributes == 0) {
        return false;
    }
    data = std::move(found);
    return true;
}

bool ShellFileObject::LoadFindData() const {
    if (findDataLoaded_) {
        return true;
    }
    LocalFindData data;
    if (!GetFindData(data)) {
        // A failure is not remembered: the next call asks the disk again, so an item created in
        // the meantime is found.
        findData_ = LocalFindData();
        return false;
    }
    findData_ = std::move(data);
    findDataLoaded_ = true;
    return true;
}

bool ShellFileObject::IsOtherKind() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool ShellFileObject::IsRegularFile() const {
    if (!IsFileSystem()) {
        return false;
    }
    if (LoadFindData()) {
        return (findData_.attributes & kLocalAttributeDirectory) == 0;
    }
    // No find data means either a missing item or one of another kind. A missing item, or a
    // dangling link, fails the stat in IsOtherKind and so counts as a file.
    return !IsOtherKind();
}

// Despite the name, this is true for directories alone: a FIFO, socket or device has no find data
// and fails at LoadFindData.
bool ShellFileObject::IsDirectoryOrSpecial() const {
    return IsFileSystem() && LoadFindData() &&
           (findData_.attributes & kLocalAttributeDirectory) != 0;
}

// A dot name is not enough: the find data must load too, so a missing item is not hidden.
bool ShellFileObject::IsHidden() const {
    const std::string_view name = GetItemID();
    return IsFileSystem() && LoadFindData() && !name.empty() && name.front() == '.';
}

bool ShellFileObject::IsFolder() const {
    return IsFileSystem() ? IsDirectoryOrSpecial() : HasAttributes(kItemFolder);
}

// This and the next three getters read the cache without filling it. Call LoadFindData first, or
// they answer with default values.
uint32_t ShellFileObject::GetFileAttributes() const {
    return findData_.attributes;
}

const std::string& ShellFileObject::GetFileName() const {
    return findData_.fileName;
}

uint64_t ShellFileObject::GetLastWriteTime() const {
    return findData_.lastWriteTime;
}

uint64_t ShellFileObject::GetSize() const {
    return findData_.size;
}

bool ShellFileObject::GetPath(std::string& path) const {
    path = path_;
    return true;
}

bool ShellFileObject::GetDisplayName(std::string& name) const {
    name.assign(IsDesktop() ? std::string_view("/") : GetItemID());
    return true;
}

// Asks the disk on each call. With lstat a dangling link still counts as existing.
bool ShellFileObject::IsFileSystemItem() const {
    struct stat st {};
    return !IsDesktop() && ::lstat(path_.c_str(), &st) == 0;
}

std::size_t ShellFileObject::MemoryCost() const {
    return sizeof(*this) + StringHeapCost(path_.capacity()) + StringHeapCost(GetItemID().size()) +
           StringHeapCost(findData_.alternateFileName.capacity());
}

bool ShellFileObject::Equals(const FileSystemObject& other) const {
    // The type tag is checked first, because the cast is valid only for a ShellFileObject.
    return other.GetType() == kShellFileObjectType &&
           IsEqual(static_cast<const ShellFileObject&>(other));
}
