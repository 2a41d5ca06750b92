/*
 * Holds the steps a remote walk repeats: reading listing entries into the item list, recognising
 * masks and unresolved links, and naming targets. ReadListingEntries drains the entries the
 * connection has ready, filters them and gives ownership of the kept ones to the list; it can be
 * called repeatedly for one listing, with listed adding up. NameRemoteTarget splits a target into
 * directory and name, then for full-path runs adds the level path, makes the directory absolute
 * and joins both.
 */
#include "src/operations/transfer/walk/TransferWalkSteps.h"

#include <memory>

#include "YUtils/Wildcards.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/util/ResultCodes.h"

bool IsDotName(const std::string& name) {
    return name == "." || name == "..";
}

bool IsMaskName(const FileSystemObject* item, std::string_view name) {
    // The type is checked before the cast, as literalName is a FileAttributes member; other items,
    // and null, are judged by the name alone.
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
    // Attributes of 0 mean the kind is unknown. The change is made on a copy, so the caller's item
    // stays of unknown kind.
    FileAttributes directory = item;
    directory.attributes = kAttributeDirectory;
    os.GetFullPath(directory, path);
}

void NameRemoteTarget(const OperatingSystem& os, const RemoteTargetRequest& request,
                      RemoteTargetNames& names) {
    const FileAttributes& target = *request.object;
    std::string path;
    os.GetFullPath(target, path);
    names = RemoteTargetNames();
    // An empty full path leaves no file name to take from the target, so the item goes by its own
    // name even when intoFolder is false.
    if (path.empty() || request.intoFolder) {
        if (request.relative) {
            // The folder as it was given.
            if (!path.empty()) {
                names.directory = target.GetPath();
                os.AppendPath(names.directory, target.GetName(), true);
            }
        } else if (path.empty()) {
            names.directory = request.serverDirectory;
        } else {
            // A folder of unknown kind is named as a folder: VMS writes "[A.B]", not "[A]B".
            DirectoryFullPath(os, target, names.directory);
        }
        names.name = request.wildcard ? std::string() : request.itemName;
    } else if (request.relative) {
        std::string given = target.GetPath();
        os.AppendPath(given, target.GetName(), false);
        os.SplitPath(given, names.directory, names.name);
    } else {
        os.GetDisplayPathParts(target, names.directory, names.name);
    }
    // Only the name is adjusted and recased; the directory keeps its spelling.
    os.AdjustTargetName(names.name);
    ApplyFileSystemCase(request.fileSystemCase, names.name);
    if (request.relative) {
        if (request.wildcard) {
            names.path = names.directory;
        }
        return;
    }
    // The level path is added before the directory is made absolute and the name joined, so the
    // order is target folder, folders below it, name.
    if (request.levelPath != nullptr && !request.levelPath->empty()) {
        os.AppendPath(names.directory, *request.levelPath, true);
    }
    std::string absolute;
    if (os.MakeAbsolutePath(names.directory, request.serverDirectory, absolute)) {
        names.directory = absolute;
    }
    names.path = names.directory;
    if (!request.wildcard) {
        os.AppendPath(names.path, names.name, request.isDirectory);
    }
}

std::string DirectoryByName(int32_t systemType, const std::string& name) {
    return systemType == kSystemVms ? "[." + name + "]" : name;
}

std::string ListingEndText(uint32_t kept, const std::string* mask) {
    if (mask != nullptr && kept == 0) {
        return "No name matched the mask '" + *mask + "'.";
    }
    return std::to_string(kept) + " directory entries retrieved.";
}

std::string WalkBudgetText(const FileOperationDirectoryList& list) {
    return "the folder tree is too large: what waits to be handled would take more than " +
           std::to_string(list.GetItemBudget() / (1024 * 1024)) + " MiB of memory";
}

ListingRead ReadListingEntries(Connection& connection, OperatingSystem& os,
                               FileOperationDirectoryList& list, int32_t level,
                               const std::string* pattern, const std::string& parentPath,
                               uint32_t& listed, const std::function<void(int64_t)>& onPlainFile) {
    for (;;) {
        FileAttributes entry;
        const uint32_t code = connection.ReadDirectory(entry);
        // Both codes end this round without an error. Entries already kept stay in the list, and
        // the caller must tell by other means whether the listing is over.
        if (code == platform::kWouldBlock || code == kListEnd) {
            return ListingRead::Waiting;
        }
        if (code == KMQ_E_LINE_SKIPPED) {
            continue;
        }
        if (code != 0) {
            return ListingRead::Failed;
        }
        // The dot names lead back to the folder itself or its parent; kept, they would send a walk
        // round in circles or out of the tree.
        if (IsDotName(entry.GetName()) ||
            (pattern != nullptr &&
             !MatchFileName(*pattern, entry.GetName(), os.IsCaseSensitive()))) {
            continue;
        }
        auto kept = std::make_unique<FileAttributes>(std::move(entry));
        kept->SetPath(parentPath);
        // Read before the move below: afterwards the list owns the entry, and it is deleted when
        // AddItem refuses it.
        const bool plain = os.IsPlainFile(kept.get());
        const int64_t size = static_cast<int64_t>(kept->size);
        int32_t index = 0;
        if (const uint32_t added = list.AddItem(level, std::move(kept), index); added != 0) {
            return added == kListFull ? ListingRead::Full : ListingRead::BadIndex;
        }
        // Counted and reported only once the list has accepted the entry, so refused ones appear
        // in neither.
        ++listed;
        if (plain && onPlainFile) {
            onPlainFile(size);
        }
    }
}
