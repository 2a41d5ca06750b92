/*
 * Helpers for walking the folders of a transfer: they judge names and links, build directory paths
 * and read a server listing into one level of the walk's list. ReadListingEntries drains whatever
 * the connection has ready and returns when it must wait or fails, so a caller can call it again
 * as more entries arrive; the level and the running count belong to the caller.
 */
#include "src/operations/transfer/TransferWalkSteps.h"

#include <memory>

#include "YUtils/Wildcards.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/FileAttributes.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/operations/transfer/FileOperationDirectoryList.h"

namespace {
constexpr uint32_t kPending = 10035;
constexpr uint32_t kNoEntry = 0xE0000010;
}  // namespace

bool IsDotName(const std::string& name) {
    return name == "." || name == "..";
}

// A server item flagged literalName is never a mask, even if its name holds a wildcard; the type
// check must precede the cast. Without an item, the name alone decides.
bool IsMaskName(const FileSystemObject* item, std::string_view name) {
    const bool literal = item != nullptr && item->GetType() == kFileAttributesType &&
                         static_cast<const FileAttributes*>(item)->literalName;
    return !literal && HasWildcards(name);
}

bool IsUnresolvedLink(uint32_t attributes) {
    return (attributes & kAttributeLink) != 0 &&
           (attributes & (kAttributeDirectory | kAttributeFile)) == 0;
}

void ApplyFileSystemCase(int32_t fileSystemCase, std::string& name) {
    for (char& c : name) {
        if (fileSystemCase == 1 && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (fileSystemCase == 2 && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

void DirectoryFullPath(const OperatingSystem& os, const FileAttributes& item, std::string& path) {
    if (item.attributes != 0) {
        os.GetFullPath(item, path);
        return;
    }
    // With no attributes set, a copy marked as a directory is used, so the caller's item stays
    // unchanged.
    FileAttributes directory = item;
    directory.attributes = kAttributeDirectory;
    os.GetFullPath(directory, path);
}

std::string DirectoryByName(int32_t systemType, const std::string& name) {
    return systemType == kSystemVms ? "[." + name + "]" : name;
}

ListingRead ReadListingEntries(Connection& connection, OperatingSystem& os,
                               FileOperationDirectoryList& list, int32_t level,
                               const std::string* pattern, const std::string& parentPath,
                               uint32_t& listed, const std::function<void(int64_t)>& onPlainFile) {
    for (;;) {
        FileAttributes entry;
        const uint32_t code = connection.ReadDirectory(entry);
        // The end of the list also returns Waiting, so this result alone does not tell the caller
        // that the listing is complete.
        if (code == kPending || code == kListEnd) {
            return ListingRead::Waiting;
        }
        if (code == kNoEntry) {
            continue;
        }
        if (code != 0) {
            return ListingRead::Failed;
        }
        if (IsDotName(entry.GetName()) ||
            (pattern != nullptr &&
             !MatchFileName(*pattern, entry.GetName(), os.IsCaseSensitive()))) {
            continue;
        }
        auto kept = std::make_unique<FileAttributes>(std::move(entry));
        // Path, plainness and size are settled before AddItem, because the move leaves kept empty.
        kept->SetPath(parentPath);
        const bool plain = os.IsPlainFile(kept.get());
        const int64_t size = static_cast<int64_t>(kept->size);
        int32_t index = 0;
        if (list.AddItem(level, std::move(kept), index) != 0) {
            return ListingRead::BadIndex;
        }
        // Only entries that AddItem accepted count; dot names and pattern misses never do.
        ++listed;
        if (plain && onPlainFile) {
            onPlainFile(size);
        }
    }
}
