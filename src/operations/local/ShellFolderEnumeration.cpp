/*
 * Turns a directory listing into file objects, each holding its find data already, so that sorting
 * or showing them needs no further look at the disk for it.
 */
#include "src/operations/local/ShellFolderEnumeration.h"

#include "src/operations/local/ShellFileObject.h"
#include "src/util/local/LocalDirectory.h"

uint32_t EnumerateShellFolder(const ShellFileObject& folder,
                              std::vector<std::unique_ptr<FileSystemObject>>& items,
                              bool foldersOnly, std::vector<LeftOutEntry>* leftOut) {
    if (!folder.IsFolder()) {
        return kShellErrorInvalidArgument;
    }
    std::vector<LocalFindData> found;
    const uint32_t result = ListLocalDirectory(folder.GetIDList(), found, foldersOnly, leftOut);
    // The listing ends normally with this code. On another result nothing has been appended to
    // `items`.
    if (result != kListNoMoreFiles) {
        return ShellErrorFromWin32(result);
    }
    for (const LocalFindData& data : found) {
        if (IsDotDirectory(data)) {
            continue;
        }
        const bool isDirectory = (data.attributes & kLocalAttributeDirectory) != 0;
        // The mask covers both bits for files too, so a file is known not to be an ancestor.
        // kItemFolder stays out of it and is looked up when asked.
        const uint32_t values = kItemFileSystem | (isDirectory ? kItemFileSystemAncestor : 0);
        items.push_back(std::make_unique<ShellFileObject>(folder.GetIDList(), data.fileName, values,
                                                          kItemFileSystem | kItemFileSystemAncestor,
                                                          &data));
    }
    return 0;
}
