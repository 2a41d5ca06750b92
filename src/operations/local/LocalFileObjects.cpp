/*
 * Lets callers work with a local item without knowing which of two record classes holds it. Two
 * casting helpers read the object's type tag, and the functions that need a path or name branch on
 * their result. The path built this way then feeds the link test, the split and the listing of a
 * folder. No state is kept between calls. The last functions turn error numbers and skipped
 * entries into lines for the user.
 */
#include "src/operations/local/LocalFileObjects.h"

#include <sys/stat.h>

#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/local/ShellFolderEnumeration.h"
#include "src/operations/local/ShellPath.h"
#include "src/util/FormatErrorText.h"
#include "src/util/local/LocalDirectory.h"
#include "src/util/local/LocalPaths.h"

namespace {

// The tag is compared before the static_cast, so null or another kind gives null and callers can
// test one class after the other without checks of their own.
const ShellFileObject* AsShellFileObject(const FileSystemObject* object) {
    return object != nullptr && object->GetType() == kShellFileObjectType
               ? static_cast<const ShellFileObject*>(object)
               : nullptr;
}

const FileAttributes* AsFileAttributes(const FileSystemObject* object) {
    return object != nullptr && object->GetType() == kFileAttributesType
               ? static_cast<const FileAttributes*>(object)
               : nullptr;
}

}  // namespace

bool FileSystemObjectIsFile(const FileSystemObject* object) {
    return object != nullptr && object->IsRegularFile();
}

bool FileSystemObjectIsDirectory(const FileSystemObject* object) {
    return object != nullptr && object->IsDirectoryOrSpecial();
}

bool FileSystemObjectIsLink(const FileSystemObject* object) {
    if (const ShellFileObject* item = AsShellFileObject(object)) {
        return item->IsLink();
    }
    std::string path;
    GetFileSystemObjectPath(object, path);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. The path is empty for null or an
    // unknown kind, which gives false, as does a failed lstat.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool GetFileSystemObjectInformation(const FileSystemObject* object, LocalFindData& data) {
    return object != nullptr && object->GetFindData(data);
}

void GetFileSystemObjectPath(const FileSystemObject* object, std::string& path) {
    // Cleared first because neither branch may run; FileSystemObjectIsLink relies on the empty
    // result.
    path.clear();
    if (const ShellFileObject* item = AsShellFileObject(object)) {
        item->GetPath(path);
    } else if (const FileAttributes* record = AsFileAttributes(object)) {
        path = record->GetPath();
        AppendPathElement(path, record->GetName());
    }
}

void SplitFileSystemObjectPath(const FileSystemObject* object, std::string& directory,
                               std::string& name) {
    directory.clear();
    name.clear();
    if (object == nullptr) {
        return;
    }
    std::string path;
    GetFileSystemObjectPath(object, path);
    SplitPath(path, directory, name);
}

// The view refers to the object's own text, so it must not outlive the object or a change of its
// name.
std::string_view LocalObjectName(const FileSystemObject* object) {
    if (const ShellFileObject* item = AsShellFileObject(object)) {
        return item->GetItemID();
    }
    if (const FileAttributes* record = AsFileAttributes(object)) {
        return record->GetName();
    }
    return {};
}

std::unique_ptr<ShellFileObject> CreateFileSystemObjectForPath(std::string_view path) {
    std::string absolute;
    if (!ParseShellPath(path, absolute)) {
        return nullptr;
    }
    return std::make_unique<ShellFileObject>(std::move(absolute));
}

std::unique_ptr<FileSystemObject> GetParentFileSystemObject(const FileSystemObject* object) {
    if (const ShellFileObject* item = AsShellFileObject(object)) {
        std::string parentPath;
        if (!BindToParentFolder(item->GetIDList(), parentPath)) {
            return nullptr;
        }
        return std::make_unique<ShellFileObject>(std::move(parentPath));
    }
    const FileAttributes* record = AsFileAttributes(object);
    if (record == nullptr) {
        return nullptr;
    }
    auto parent = std::make_unique<FileAttributes>();
    // The copy brings over the child's other attributes too; only path and name are replaced
    // below.
    parent->Assign(*record);
    std::string_view path = record->GetPath();
    // "/a/b/" is cut to "/a/b" so that the split yields "b" as the name, not an empty one. The
    // length test keeps the root "/" whole.
    if (path.size() >= 2 && path.back() == '/') {
        path.remove_suffix(1);
    }
    std::string directory;
    std::string name;
    SplitPath(path, directory, name);
    parent->SetPath(directory);
    parent->SetName(name);
    return parent;
}

uint32_t EnumerateLocalDirectory(const FileSystemObject* folder,
                                 std::vector<std::unique_ptr<FileSystemObject>>& items,
                                 std::vector<LeftOutEntry>* leftOut) {
    if (const ShellFileObject* item = AsShellFileObject(folder)) {
        // Only the low 16 bits are passed on: 0x80070002 would come back as 2.
        return EnumerateShellFolder(*item, items, false, leftOut) & 0xFFFF;
    }
    if (AsFileAttributes(folder) == nullptr) {
        return 0;
    }
    std::string directory;
    GetFileSystemObjectPath(folder, directory);
    std::vector<LocalFindData> found;
    const uint32_t result = ListLocalDirectory(directory, found, false, leftOut);
    // Whatever was found is appended before the result is judged, so `items` may have grown even
    // when an error is returned.
    for (const LocalFindData& data : found) {
        auto record = std::make_unique<FileAttributes>();
        record->SetFromFindData(data);
        // With the folder as its path, a record later gives its full path through
        // GetFileSystemObjectPath.
        record->SetPath(directory);
        items.push_back(std::move(record));
    }
    // Reaching the end of the listing is the normal finish, so that code becomes 0.
    return result == kListNoMoreFiles ? 0 : result;
}

namespace {
// The system's text for the error, without its closing full stop and line end.
std::string ErrorReason(uint32_t error) {
    std::string reason;
    FormatErrorText(error, reason);
    // Trims in any order, so "Not found.\r\n" becomes "Not found"; the callers add their own full
    // stop.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}
}  // namespace

std::string LocalDirectoryReadFailure(std::string_view path, uint32_t error) {
    return "Reading local directory '" + std::string(path) + "' failed: " + ErrorReason(error) +
           ".";
}

std::string LeftOutEntryText(std::string_view folder, const LeftOutEntry& entry) {
    std::string path(folder);
    AppendPathElement(path, entry.name);
    std::string why;
    // There is no default: a new reason without a case would leave `why` empty and the line ending
    // in "it .". The entry's error number is read only for Unreadable.
    switch (entry.reason) {
        case LeftOutReason::NotAFile:
            why = "is no file (a FIFO, socket or device)";
            break;
        case LeftOutReason::LoopingLink:
            why = "is a symbolic link to a folder above it, which would loop";
            break;
        case LeftOutReason::Unreadable:
            why = "could not be read: " + ErrorReason(entry.error);
            break;
    }
    return "Skipping '" + path + "': it " + why + ".";
}
