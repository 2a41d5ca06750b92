// The walk: items, their names, directory changes and listings.

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "YUtils/Wildcards.h"
#include "platform/ErrorNumbers.h"
#include "platform/SystemErrorText.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/local/LocalFileName.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/LocalPathText.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"
#include "src/operations/transfer/singleserver/SingleServerTransferState.h"
#include "src/operations/transfer/walk/FolderWayBack.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/local/LocalPaths.h"
#include "src/util/report/ReportTopics.h"

namespace {

constexpr const char* kFileInTheWay = "a file of that name is in the way.";

}  // namespace

void SingleServerTransferOperation::ProcessNextItem(int32_t retry) {
    State& s = *state_;
    if (aborting_ || finished_) {
        return;
    }
    if (!Connected()) {
        // Without a connection object there is nothing to reconnect, so the run fails. If it
        // exists but is down, the retry flag is parked for OnConnectStatus to post again.
        if (!s.connection) {
            result_ = kTransferFailed;
            Finish();
            return;
        }
        // Lost between two items: the next one waits for the reconnect.
        s.nextItemAfterReconnect = retry;
        Reconnect(Side());
        return;
    }
    s.retry = retry != 0;
    s.wildcard = false;
    if (!s.retry) {
        FileSystemObject* next = nullptr;
        if (s.list.NextItem(s.level, next) == kListEnd) {
            EndLevel();
            return;
        }
        s.item = next;
        NewFile();
        s.reconnectResume = false;  // a new item follows the overwrite rules again
    }
    LocalFindData info;
    if (!TakeItemInformation(s.item, s.download ? &s.session->GetOperatingSystem() : nullptr,
                             RelativeMode(), info)) {
        return;
    }
    BuildNames(info);
    // Naming the target can end the run, for example when a queue item's destination cannot be
    // read; the names are then incomplete and must not be used.
    if (finished_) {
        return;
    }
    sink_->OnTransferType(-1);
    sink_->OnFiles(s.sourcePath.c_str(), s.targetPath.c_str());
    sink_->OnStatus("Changing directories...");
    // Cleared for retries as well, so that a size or attribute answer from an earlier try cannot
    // decide this one.
    s.target = FileRecord{};
    s.resumeOffset = 0;
    s.attributeResult = KMQ_E_FAILED;
    s.sizeResult = kAttributesNotAsked;
    s.sizeAnswered = -1;
    DecideItemChange();
    ChangeToItemDirectory();
}

void SingleServerTransferOperation::EndLevel() {
    State& s = *state_;
    // The top level is exhausted, so the walk is complete. allDone must be set before Finish,
    // because it makes SaveRestartRecord clear the record instead of storing the run.
    if (s.level <= 0) {
        s.allDone = true;
        Finish();
        return;
    }
    // Copied before PopLevel, since the pointer refers to data of the level that is about to go.
    std::string left;
    if (const std::string* path = s.list.GetLevelPath(s.level)) {
        left = *path;
    }
    s.list.PopLevel(s.level);
    --s.level;
    // In relative mode the connection still stands in the folder just finished and has to leave
    // it. Otherwise each item changes to its own full path, so no step up is needed.
    if (RelativeMode()) {
        ChangeUp(left);
    } else {
        PostNextItem(0);
    }
}

void SingleServerTransferOperation::ChangeUp(const std::string& left) {
    State& s = *state_;
    const std::string back = s.trail.Folder(s.level);
    if (back.empty()) {
        // No way back is known, but no item is left at the top either, so the missing path does no
        // harm. With items left they would be looked up in the wrong folder, and the run stops
        // instead.
        if (s.level == 0 && LevelDone(s.list, 0)) {
            PostNextItem(0);  // the run ends here: nothing is named from the folder above
            return;
        }
        result_ = kTransferFailed;
        LogFailure(Side(), TransferNoWayBackText(left), kLogError);
        Finish();
        return;
    }
    s.changeDue = true;
    s.changeKind = kChangeUp;
    s.directoryKnown = false;
    s.pendingDirectory = back;
    Answer(s.connection->ChangeDirectory(back), &SingleServerTransferOperation::OnChangeDirectory);
}

// Must follow the successful change directly, because it reads the connection's last reply and
// gives it to the trail; another command in between would replace that reply.
void SingleServerTransferOperation::NoteFolderReached(int32_t level, const std::string& name) {
    State& s = *state_;
    std::string reply;
    s.connection->GetLastReplyText(reply);
    s.trail.Entered(s.session->GetOperatingSystem(), level, name, reply);
}

// Plans whether the item needs a directory change and what for. With full paths each item has one.
// A relative download changes only for folders, since files are fetched by name from where the
// walk stands. Reconnect calls this again, because a new login starts elsewhere.
void SingleServerTransferOperation::DecideItemChange() {
    State& s = *state_;
    s.changeKind = kChangeNone;
    if (!RelativeMode()) {
        s.changeDue = true;
    } else if (s.download) {
        s.changeDue = s.isDirectory;
        s.changeKind = s.isDirectory ? kChangeIntoItem : kChangeNone;
    } else {
        // Relative uploads enter the target directory once, then move by name; a retried item
        // whose target turned out to be a file path enters that path's folder.
        s.changeDue = false;
        // The flag is used up by the first item, so the second does not enter the target folder
        // from inside it. Reconnect raises it again.
        if ((s.targetIsDirectory && s.firstItem) || s.retry) {
            s.firstItem = false;
            if (!s.targetDirectory.empty()) {
                s.changeDue = true;
                s.changeKind = kChangeIntoTarget;
            }
        }
    }
}

bool SingleServerTransferOperation::RelativeMode() const {
    return state_->session->GetDisableDirectoryTreeDetection();
}

std::string SingleServerTransferOperation::DirectoryByName(const std::string& name) const {
    return ::DirectoryByName(state_->session->GetOperatingSystemType(), name);
}

// Starts a change whose result OnChangeDirectory handles. changeDue, the kind and the pending path
// are set before anything else because that callback reads them, and it can run before this method
// returns.
void SingleServerTransferOperation::EnterRemoteDirectory(const std::string& path, int32_t kind) {
    State& s = *state_;
    s.changeDue = true;
    s.changeKind = kind;
    s.pendingDirectory = path;
    // The connection is already there, so success is reported without asking the server. Relative
    // mode is left out: the same name means another folder once the current one has changed.
    if (!RelativeMode() && s.directoryKnown && s.knownDirectory == path) {
        OnChangeDirectory(static_cast<uint32_t>(Side()), 0);
        return;
    }
    // The position counts as unknown while the change is under way, and stays so if it fails.
    s.directoryKnown = false;
    Answer(s.connection->ChangeDirectory(path), &SingleServerTransferOperation::OnChangeDirectory);
}

// The order matters: the kind decides how the source is named, NameSource settles the wildcard
// flag and source name that the derived name is built from, and the paths are joined last from the
// finished parts.
void SingleServerTransferOperation::BuildNames(const LocalFindData& info) {
    State& s = *state_;
    const bool pattern = DecideItemKind(info);
    if (!s.restored) {
        // Each item starts from the answer given for the whole run, so a choice made for a single
        // file does not carry over to the next.
        s.overwrite = request_.overwriteForAll;
    }
    NameSource(info, pattern);
    const std::string derived = DerivedTargetName(info.fileName);
    if (!(s.download ? NameLocalTarget(derived) : NameRemoteTargetOf(derived))) {
        return;
    }
    MakePathsAbsolute();
}

// Attributes of 0 mean that nothing is known about the item, as with a path that was only typed.
// Such a name is first taken as a folder, unless it is a mask. If the server refuses the change
// into it, OnChangeDirectory posts the item with retry 1, and on this second pass the same test
// gives a file.
bool SingleServerTransferOperation::DecideItemKind(const LocalFindData& info) {
    State& s = *state_;
    OperatingSystem& os = s.session->GetOperatingSystem();
    const std::string itemName = info.fileName;
    const bool known = info.attributes != 0;
    if (IsDotName(itemName)) {
        s.isDirectory = false;
        return true;
    }
    if (request_.mode == TransferRunMode::DownloadPaths ||
        request_.mode == TransferRunMode::NamedTargets) {
        if (known) {
            s.isDirectory = os.IsDirectory(static_cast<FileAttributes*>(s.item));
        } else {
            s.isDirectory = !IsMaskName(s.item, itemName) && !s.retry;
        }
    } else if (request_.mode == TransferRunMode::UploadPaths && !known) {
        std::string path;
        GetFileSystemObjectPath(s.item, path);
        LocalFindData local;
        // The local disk can answer for an upload path at once, so the guess with its retry is
        // needed only when the path is not found there.
        if (LocalPathExists(path, local, false)) {
            s.isDirectory =
                (local.attributes & kAttributeDirectory) != 0 && !IsMaskName(s.item, itemName);
        } else {
            s.isDirectory = !s.retry && !IsMaskName(s.item, itemName);
        }
    } else {
        s.isDirectory = s.download ? os.IsDirectory(static_cast<FileAttributes*>(s.item))
                                   : FileSystemObjectIsDirectory(s.item);
    }
    return false;
}

void SingleServerTransferOperation::NameSource(const LocalFindData& info, bool pattern) {
    State& s = *state_;
    OperatingSystem& os = s.session->GetOperatingSystem();
    const std::string itemName = info.fileName;
    const bool known = info.attributes != 0;
    const bool relative = RelativeMode();
    // Relative mode names a remote item as it was given: a command-line item keeps its path.
    std::string givenName = itemName;
    if (relative && s.download) {
        const auto* remote = static_cast<FileAttributes*>(s.item);
        if (!remote->GetPath().empty()) {
            givenName = remote->GetPath();
            os.AppendPath(givenName, itemName, false);
        }
    }
    // For a folder or pattern, sourceDirectory is the folder that gets read, not its parent, and
    // the record carries times but no size. In a relative download it stays empty, because the
    // folder is reached by name.
    if (s.isDirectory || pattern) {
        if (s.download) {
            s.sourceDirectory.clear();
            if (!relative) {
                DirectoryFullPath(os, *static_cast<FileAttributes*>(s.item), s.sourceDirectory);
            }
        } else {
            GetFileSystemObjectPath(s.item, s.sourceDirectory);
        }
        s.sourceName = pattern ? "*" : givenName;
        if (pattern) {
            // "." or "..": the whole directory, taken as a pattern in itself.
            s.wildcard = true;
        }
        s.source = FileRecord{};
        s.source.lastWriteTime = info.lastWriteTime;
        s.source.lastWritePrecision = info.lastWritePrecision;
        s.source.creationTime = info.creationTime;
        s.source.lastAccessTime = info.lastAccessTime;
        s.transferType = 0;
    } else {
        if (s.download && relative) {
            s.sourceDirectory.clear();
            s.sourceName = givenName;
        } else if (s.download) {
            os.GetDisplayPathParts(*static_cast<FileAttributes*>(s.item), s.sourceDirectory,
                                   s.sourceName);
        } else {
            SplitFileSystemObjectPath(s.item, s.sourceDirectory, s.sourceName);
        }
        // Only a top-level name without attributes can be a mask. A listed file whose name happens
        // to contain a mask character is an existing entry and is moved as that one file.
        if (s.level == 0 && !known && IsMaskName(s.item, s.sourceName)) {
            s.wildcard = true;
        }
        s.source = FileRecord{true,
                              static_cast<int64_t>(info.size),
                              info.creationTime,
                              info.lastAccessTime,
                              info.lastWriteTime,
                              info.lastWritePrecision};
        // The listed size is kept only where the server type's listings count bytes. In other
        // cases -1 marks it unknown, so a figure in other units is not taken for the file's
        // length.
        s.announcedSize =
            s.download && known && ListingCountsBytes(s.session->GetOperatingSystemType())
                ? static_cast<int64_t>(info.size)
                : -1;
        // A restored item keeps the type from its record, so the rest of the file moves in the
        // same mode as its first part.
        if (!s.restored) {
            s.transferType = DecideTransferType(s.sourceName);
        }
    }
}

// Gives the target's name before it is fitted to the target side. The pattern "*" gives an empty
// name, because its entries go straight into the target folder. An upload's source name is passed
// on unchanged.
std::string SingleServerTransferOperation::DerivedTargetName(const std::string& itemName) const {
    const State& s = *state_;
    OperatingSystem& os = s.session->GetOperatingSystem();
    const bool relative = RelativeMode();
    std::string derived = s.wildcard && s.sourceName == "*" ? std::string() : s.sourceName;
    if (s.download && !derived.empty()) {
        if (!s.isDirectory) {
            derived = RemoteFileTargetName(environment_, s.session->GetOperatingSystemType(),
                                           derived, itemName);
        }
        if (relative) {
            // A command-line item names its whole path; the local file takes its last part.
            std::string folder;
            std::string last;
            os.SplitPath(derived, folder, last);
            if (!last.empty()) {
                derived = last;
            }
        }
    }

    return derived;
}

// Settles whether the target object is a folder to put the item into or the item's own new path.
// Downloading a.txt to /tmp/out gives folder /tmp/out and name a.txt if /tmp/out is a folder. If
// nothing is there, it gives folder /tmp and name out.
bool SingleServerTransferOperation::NameLocalTarget(const std::string& derived) {
    State& s = *state_;
    std::string path;
    GetFileSystemObjectPath(request_.targetObject, path);
    bool targetIsDirectory = false;
    LocalFindData local;
    if (s.wildcard) {
        targetIsDirectory = true;
    } else if (request_.mode == TransferRunMode::QueueItem) {
        LocalFindData targetInfo;
        // A queue item's destination has to be readable, since its recorded kind alone decides
        // between folder and file path.
        if (!GetFileSystemObjectInformation(request_.targetObject, targetInfo)) {
            FailRun(
                "Failed to retrieve information on the destination item.  Terminating "
                "transfer.",
                kTopicWarning);
            return false;
        }
        targetIsDirectory = FileSystemObjectIsDirectory(request_.targetObject);
    } else if (s.level > 0) {
        targetIsDirectory = true;  // below the top, the target is the folder the walk made
    } else if (LocalPathExists(path, local, false)) {
        targetIsDirectory = (local.attributes & kAttributeDirectory) != 0;
    } else {
        targetIsDirectory = s.isDirectory;
    }
    if (s.level > 0 || targetIsDirectory) {
        s.targetDirectory = path;
        s.targetName = s.wildcard ? std::string() : derived;
    } else {
        SplitFileSystemObjectPath(request_.targetObject, s.targetDirectory, s.targetName);
    }
    SanitizeFileName(s.targetName);
    // Below the top, the path of the walk's level is added to the target folder, so the local tree
    // mirrors the one being read.
    if (s.level > 0) {
        const std::string* levelPath = s.list.GetLevelPath(s.level);
        if (levelPath != nullptr && !levelPath->empty()) {
            JoinPath(s.targetDirectory, *levelPath);
        }
    }
    return true;
}

bool SingleServerTransferOperation::NameRemoteTargetOf(const std::string& derived) {
    State& s = *state_;
    OperatingSystem& os = s.session->GetOperatingSystem();
    const bool relative = RelativeMode();
    auto* target = static_cast<FileAttributes*>(request_.targetObject);
    if (request_.mode == TransferRunMode::QueueItem && !CheckQueueTarget(*target)) {
        return false;
    }
    std::string path;
    os.GetFullPath(*target, path);
    RemoteTargetRequest request;
    request.object = target;
    request.itemName = derived;
    // The path is taken as a folder at first. For an item at the top with a path and no pattern, a
    // retry takes it as the file's own path instead: if the change into /pub/new.txt is refused,
    // the second pass stores the file under that name.
    request.intoFolder = request_.mode == TransferRunMode::QueueItem
                             ? os.IsDirectory(target)
                             : (path.empty() || s.wildcard || !s.retry || s.level > 0);
    request.isDirectory = s.isDirectory;
    request.wildcard = s.wildcard;
    request.relative = relative;
    request.fileSystemCase = s.session->GetConfiguration().fileSystemCase;
    request.serverDirectory = s.session->GetServerDirectory();
    request.levelPath = s.level > 0 ? s.list.GetLevelPath(s.level) : nullptr;
    s.targetIsDirectory = request.intoFolder;
    RemoteTargetNames names;
    NameRemoteTarget(os, request, names);
    s.targetDirectory = std::move(names.directory);
    s.targetName = std::move(names.name);
    s.targetPath = std::move(names.path);
    return true;
}

// Turns the directories into absolute ones, then joins the full paths. A directory that cannot be
// made absolute keeps its earlier text. An upload's remote names are not touched here, since
// NameRemoteTargetOf has set them.
void SingleServerTransferOperation::MakePathsAbsolute() {
    State& s = *state_;
    OperatingSystem& os = s.session->GetOperatingSystem();
    const bool relative = RelativeMode();
    // Absolute directories.
    std::string absolute;
    const std::string& serverDirectory = s.session->GetServerDirectory();
    if (s.download) {
        if (relative) {
            // Names stay as they are: the walk moves by name.
        } else if (s.sourceDirectory.empty()) {
            // A bare name lies in the current folder; an empty CWD would be refused.
            s.sourceDirectory = serverDirectory;
        } else if (os.MakeAbsolutePath(s.sourceDirectory, serverDirectory, absolute)) {
            s.sourceDirectory = absolute;
        }
        if (MakeAbsoluteLocalPath(s.targetDirectory, environment_.StartDirectory(), absolute)) {
            s.targetDirectory = absolute;
        }
    } else if (MakeAbsoluteLocalPath(s.sourceDirectory, environment_.StartDirectory(), absolute)) {
        s.sourceDirectory = absolute;
    }
    // Full paths (a remote target's came with its names).
    s.sourcePath = s.sourceDirectory;
    if (s.download) {
        s.targetPath = s.targetDirectory;
    }
    // For a folder the source path is the folder itself and only a download's target gets the name
    // added. For a pattern both paths stay folders. A file readme from /pub to /tmp becomes
    // /pub/readme and /tmp/readme; in relative mode the source path stays empty.
    if (s.isDirectory) {
        if (s.download) {
            JoinPath(s.targetPath, s.targetName);
        }
    } else if (!s.wildcard) {
        if (s.download) {
            if (!relative) {
                os.AppendPath(s.sourcePath, s.sourceName, false);
            }
            JoinPath(s.targetPath, s.targetName);
        } else {
            JoinPath(s.sourcePath, s.sourceName);
        }
    }
}

// Both failures end the whole run instead of skipping one item, because each item of the run goes
// to this same destination. The caller must return without naming anything.
bool SingleServerTransferOperation::CheckQueueTarget(FileAttributes& target) {
    OperatingSystem& os = state_->session->GetOperatingSystem();
    LocalFindData info;
    if (!os.GetItemInformation(target, info)) {
        FailRun("Failed to retrieve information on the destination item.  Terminating transfer.",
                kTopicWarning);
        return false;
    }
    if (IsUnresolvedLink(info.attributes)) {
        std::string path;
        os.GetFullPath(target, path);
        FailRun("Cannot transfer to an unresolved link (" + path + ").\n\nTerminating transfer.",
                kTopicCritical);
        return false;
    }
    return true;
}

// Also called directly after a reconnect, with the names from before the loss. For that reason an
// upload's source is looked up on the disk again here instead of relying on what the walk found
// earlier.
void SingleServerTransferOperation::ChangeToItemDirectory() {
    State& s = *state_;
    if (!s.download) {
        LocalFindData local;
        // A pattern names no single file, so its existence is not tested. A missing source is
        // skipped before the server is asked anything about it.
        if (!s.wildcard && !LocalPathExists(s.sourcePath, local, false)) {
            const char* what =
                LocalPathIsSpecial(s.sourcePath) ? "is not a regular file" : "does not exist";
            Fail("Source path '" + s.sourcePath + "' " + what + ".\n\nIt will be skipped.",
                 kTopicWarning);
            PostNextItem(0);
            return;
        }
        if (!s.wildcard) {
            // The size and times come from the disk as they are now, since the file may have
            // changed after its folder was listed.
            s.source = FileRecord{true, static_cast<int64_t>(local.size), local.creationTime,
                                  local.lastAccessTime, local.lastWriteTime};
        }
        if (s.changeDue) {
            EnterRemoteDirectory(s.targetDirectory, s.changeKind);
        } else {
            CheckTarget();
        }
        return;
    }
    s.source.exists = false;
    if (!s.changeDue) {
        CheckTarget();
    } else if (RelativeMode()) {
        EnterRemoteDirectory(s.sourceName, s.changeKind);
    } else {
        // A folder is entered itself so that it can be listed; a file needs only the folder it
        // lies in.
        EnterRemoteDirectory(s.isDirectory ? s.sourcePath : s.sourceDirectory, s.changeKind);
    }
}

// Handles the answers to two different questions, told apart by changeDue. When it is set, the
// walk asked to move and the kind says why. When it is clear, CheckTarget only wanted to know
// whether an upload's target folder exists, and the result is posted to the directory step as 1 or
// 0.
void SingleServerTransferOperation::OnChangeDirectory(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_) {
        return;
    }
    if (code == platform::kWouldBlock || code == KMQ_E_LOGGING_IN ||
        (code != 0 && FailureIsTheLoss(code))) {
        return;
    }
    // Only a change the walk asked for, and saw succeed, tells where the connection is.
    s.directoryKnown = code == 0 && s.changeDue && !RelativeMode();
    if (s.directoryKnown) {
        s.knownDirectory = s.pendingDirectory;
    }
    if (code == 0) {
        if (!s.changeDue) {
            // The probe really moved the connection into the folder. Its level is pushed later, in
            // ProcessDirectory, so it is noted one level below the current one.
            if (RelativeMode()) {
                NoteFolderReached(s.level + 1, s.targetName);  // the target folder, found
            }
            Helper()->post(TransferHelperWnd::kDirectory, 0, 1);
            return;
        }
        // Cleared before CheckTarget runs below, because the answer to that method's own probe
        // would otherwise be taken for a change of the walk.
        s.changeDue = false;
        const int32_t kind = s.changeKind;
        s.changeKind = kChangeNone;
        if (RelativeMode()) {
            // An item's folder has no level yet, so it is noted at level + 1. A folder just made
            // had its level pushed before it was created, so it is noted at the current one.
            if (kind == kChangeIntoItem) {
                NoteFolderReached(s.level + 1, s.pendingDirectory);
            } else if (kind == kChangeIntoTarget) {
                NoteFolderReached(s.level, s.pendingDirectory);
            } else if (kind == kChangeIntoMade) {
                NoteFolderReached(s.level, s.targetName);
            }
        }
        // Only a change that prepares the current item goes on to its target check. After moving
        // up or into a folder just made, the item is dealt with and the next one is due.
        if (!RelativeMode() || (s.download ? kind == kChangeIntoItem : kind == kChangeIntoTarget)) {
            CheckTarget();
        } else {
            PostNextItem(0);
        }
        return;
    }
    if (code == kTransferCancelled) {
        PostNextItem(0);
        return;
    }
    // The probe was refused, so the folder is treated as missing; the 0 posted here makes
    // ReadLocalLevel create it.
    if (!s.changeDue) {
        Helper()->post(TransferHelperWnd::kDirectory, 0, 0);
        return;
    }
    if (s.changeKind == kChangeUp) {
        // Still in the level just left: what follows would be named from there.
        std::string reply;
        s.connection->GetLastReplyText(reply);
        result_ = kTransferFailed;
        LogFailure(static_cast<int32_t>(cookie),
                   TransferWayBackRefusedText(s.pendingDirectory, reply), kLogError);
        Finish();
        return;
    }
    // Allowed for the first try only, so an item that fails again as a file falls through to the
    // failure below instead of being posted without end.
    if (!s.retry && (request_.mode == TransferRunMode::DownloadPaths ||
                     request_.mode == TransferRunMode::UploadPaths)) {
        if (request_.mode == TransferRunMode::UploadPaths && s.isDirectory) {
            result_ = kTransferFailed;
            LogFailure(static_cast<int32_t>(cookie),
                       "Terminating transfer on non-existent remote destination folder '" +
                           s.targetDirectory + "'.",
                       kLogStatus);
            Finish();
            return;
        }
        // A download path that is no directory is fetched as a file; an upload target that
        // is no directory is taken as a file path.
        PostNextItem(1);
        return;
    }
    s.changeDue = false;
    FailFolderNotEntered(static_cast<int32_t>(cookie), s.pendingDirectory, s.connection.get());
    PostNextItem(0);
}

// Looks at what lies at the target and chooses the next step. Files go on to the overwrite
// decision. Folders and patterns go to ProcessDirectory, with a flag saying whether the target
// folder is there already.
void SingleServerTransferOperation::CheckTarget() {
    State& s = *state_;
    if (!s.download) {
        if (!s.isDirectory && !s.wildcard) {
            DecideBeforeSize();
            return;
        }
        // Without a target name the entries go into the directory the walk has already reached, so
        // there is nothing to probe and it counts as existing.
        if (!s.targetName.empty()) {
            sink_->OnStatus("Checking remote directory status...");
            // A successful probe leaves the connection inside the target folder, so the remembered
            // directory would no longer be true.
            s.directoryKnown = false;
            Answer(s.connection->ChangeDirectory(DirectoryByName(s.targetName)),
                   &SingleServerTransferOperation::OnChangeDirectory);
            return;
        }
        Helper()->post(TransferHelperWnd::kDirectory, 0, 1);
        return;
    }
    LocalFindData local;
    const LocalEntryKind kind = s.localTree.Inspect(s.targetPath, local);
    // Nothing is written through a link or into a FIFO. The item fails, and each branch then
    // leaves the walk where the next item can start.
    if (kind == LocalEntryKind::kLink || kind == LocalEntryKind::kFifo) {
        FailRefusedTarget();
        if (s.isDirectory && !s.wildcard && RelativeMode()) {
            ChangeUp(s.sourceName);  // the folder was entered by name: back out of it first
        } else if (s.isDirectory || s.wildcard) {
            PostNextItem(0);
        } else {
            SkipFile();
        }
        return;
    }
    if (s.isDirectory && !s.wildcard && kind == LocalEntryKind::kFile) {
        // Its files would fail one by one on a path through a file.
        result_ = kTransferFailed;
        LogFailure(kSideSource,
                   "Skipping transfer: the local folder '" + s.targetPath +
                       "' cannot be made: " + kFileInTheWay,
                   kLogStatus);
        if (RelativeMode()) {
            ChangeUp(s.sourceName);  // the folder was entered by name: back out of it first
        } else {
            PostNextItem(0);
        }
        return;
    }
    if (!s.isDirectory && !s.wildcard) {
        // The record is filled only for an existing regular file; otherwise it keeps the empty
        // value set in ProcessNextItem, which stands for no target.
        if (kind == LocalEntryKind::kFile) {
            s.target = FileRecord{true, static_cast<int64_t>(local.size), local.creationTime,
                                  local.lastAccessTime, local.lastWriteTime};
        }
        DecideBeforeSize();
        return;
    }
    s.source.exists = true;
    LocalFindData folder;
    // Only the last folder of a path is made by the walk, so its parent must exist. Downloading a
    // folder site into /tmp/a ends the run when /tmp/a is missing, since the rest of the items
    // would meet the same gap.
    if (const LocalEntryKind found = s.localTree.Inspect(s.targetDirectory, folder);
        found != LocalEntryKind::kFolder) {
        result_ = kTransferFailed;
        LogFailure(kSideSource,
                   found == LocalEntryKind::kFile
                       ? "Terminating transfer: the local destination folder '" +
                             s.targetDirectory + "' cannot be used: " + kFileInTheWay
                       : "Terminating transfer on non-existent local destination folder '" +
                             s.targetDirectory + "'.",
                   kLogStatus);
        Finish();
        return;
    }
    Helper()->post(TransferHelperWnd::kDirectory, 0, kind == LocalEntryKind::kFolder ? 1 : 0);
}

// Builds the message from what the local tree noted when it refused, so it belongs right after the
// refused step. A target held by another run is named first, then a FIFO if no link was met, then
// a link at the target itself or on the way to it.
void SingleServerTransferOperation::FailRefusedTarget(const char* what) {
    const State& s = *state_;
    const std::string& link = s.localTree.LinkMet();
    std::string text;
    if (!s.localTree.HeldMet().empty()) {
        text = ": target '" + s.targetPath +
               "' is being written by another run, so it is left as it is.";
    } else if (link.empty() && !s.localTree.FifoMet().empty()) {
        text = ": target '" + s.targetPath + "' is a FIFO or socket, which is never written to.";
    } else if (link.empty() || link == s.targetPath) {
        text = ": target '" + s.targetPath + "' is a symbolic link, which is never followed.";
    } else {
        text = ": '" + link + "' on the way to target '" + s.targetPath +
               "' is a symbolic link, which is never followed.";
    }
    result_ = kTransferFailed;
    LogFailure(Side(), std::string(what) + text, kLogError);
}

// Runs once CheckTarget knows whether the target folder exists, which the argument tells. A folder
// gets a new level whose entries become the next items; a pattern adds its matches to the level it
// stands on.
int32_t SingleServerTransferOperation::ProcessDirectory(int32_t exists) {
    State& s = *state_;
    if (finished_ || aborting_) {
        return 0;
    }
    if (!s.wildcard &&
        !EnterDirectoryLevel(
            s.list, s.level, s.item, s.targetName, Side(), s.sourcePath,
            [](std::string& path, const std::string& name) { JoinPath(path, name); })) {
        return 0;
    }
    sink_->OnStatus("Retrieving directory...");
    fileBytes_ = 0;
    fileSize_ = 0;
    s.transferType = kTransferTypeASCII;
    sink_->OnProgress(0);
    if (s.download) {
        ReadRemoteLevel(exists);
    } else {
        ReadLocalLevel(exists);
    }
    return 0;
}

void SingleServerTransferOperation::ReadRemoteLevel(int32_t exists) {
    State& s = *state_;
    if (exists == 0 && !s.wildcard) {
        sink_->OnStatus("Creating destination directory...");
        // EEXIST counts as success, because the folder may have appeared since it was inspected.
        // On other errors the level just pushed is still empty, so posting the next item ends that
        // level, and in relative mode this also leads the connection out of the remote folder.
        if (const int error = s.localTree.MakeFolder(s.targetPath); error != 0 && error != EEXIST) {
            if (s.localTree.Refused()) {
                FailRefusedTarget();
                PostNextItem(0);
                return;
            }
            if (LocalDiskCancelledRun("Failed to create destination directory", s.targetPath,
                                      error)) {
                return;
            }
            result_ = kTransferFailed;
            LogFailure(kSideSource,
                       "Skipping transfer: directory creation failed for '" + s.targetPath +
                           "': " + platform::errnoText(error) + ".",
                       kLogStatus);
            PostNextItem(0);
            return;
        }
    }
    sink_->OnStatus("Reading remote site directory...");
    SetStage(TransferStage::Listing);
    // Remembers how many items the level held before this listing. If it was 3 and the connection
    // is lost after 5 more came in, TakeBackEnteredDirectory cuts a pattern's level back to 3 and
    // nothing is listed twice.
    s.listingBase = s.list.GetLevelItems(s.level).size();
    listedEntries_ = 0;
    reportedEntries_ = 0;
    const uint32_t options =
        ContentListingFlags(s.session->GetOperatingSystemType(), s.session->GetListOptions(0));
    // A pattern lists its own directory, which the directory change already made current.
    Answer(s.connection->OpenDirectory(options, ""),
           &SingleServerTransferOperation::OnOpenDirectory);
}

// Reads the local folder before making the remote one, so that a folder that cannot be read leaves
// nothing behind on the server. A full list is told apart from a read error because it stops the
// walk as a whole.
void SingleServerTransferOperation::ReadLocalLevel(int32_t exists) {
    State& s = *state_;
    sink_->OnStatus("Reading local directory...");
    uint32_t taken = 0;
    const uint32_t error = AddLocalEntries(taken);
    if (error == kListFull) {
        FailWalkFull(s.list);
        return;
    }
    if (error != 0) {
        // Nothing of the folder can be sent: the run fails (it is no success), the rest of the
        // tree still goes, and no empty copy of the folder is made on the server.
        LogFailure(kSideSource, LocalDirectoryReadFailure(s.sourcePath, error), kLogError);
        result_ = kTransferFailed;
        PostNextItem(0);
        return;
    }
    const std::string count = ListingEndText(taken, s.wildcard ? &s.sourceName : nullptr);
    sink_->OnStatus(count.c_str());
    sink_->OnStatus("Directory listing completed.");
    // An existing folder needs no creation, and in relative mode the probe has already moved the
    // connection into it. A new folder is entered later, in ContinueDirectory.
    if (exists != 0 || s.wildcard) {
        PostNextItem(0);
        return;
    }
    sink_->OnStatus("Creating remote site directory...");
    Answer(s.connection->CreateDirectory(s.targetName),
           &SingleServerTransferOperation::OnCreateDirectory);
}

// Adds the entries one by one and counts them. Files also raise the run's file and byte totals,
// while folders count only in taken: three files and one folder give taken 4 but three more files.
uint32_t SingleServerTransferOperation::AddLocalEntries(uint32_t& taken) {
    State& s = *state_;
    std::vector<std::unique_ptr<FileSystemObject>> entries;
    std::unique_ptr<FileSystemObject> parent;
    const FileSystemObject* folder = s.item;
    // The item of a pattern is the mask, not a folder, so its parent is read. That object is owned
    // here, and folder only points to it.
    if (s.wildcard) {
        parent = GetParentFileSystemObject(s.item);
        folder = parent.get();
    }
    std::vector<LeftOutEntry> leftOut;
    if (folder != nullptr) {
        if (const uint32_t error = EnumerateLocalDirectory(folder, entries, &leftOut); error != 0) {
            return error;
        }
        ReportLeftOut(*folder, leftOut);
    }
    taken = 0;
    for (auto& entry : entries) {
        LocalFindData data;
        if (!entry || !GetFileSystemObjectInformation(entry.get(), data) || IsDotDirectory(data)) {
            continue;
        }
        if (s.wildcard && !MatchFileName(s.sourceName, data.fileName, false)) {
            continue;
        }
        // Asked before the move below, which leaves the entry empty.
        const bool plain = FileSystemObjectIsFile(entry.get());
        int32_t index = 0;
        // A full list stops the reading and is passed to the caller. An entry refused for another
        // reason is left out and not counted.
        if (const uint32_t code = s.list.AddItem(s.level, std::move(entry), index); code != 0) {
            if (code == kListFull) {
                return code;
            }
            continue;
        }
        ++taken;
        if (plain) {
            ++fileCount_;
            totalBytes_ += static_cast<int64_t>(data.size);
            sink_->OnProgress(1);
        }
    }
    return 0;
}

// Nothing of a tree is left out unsaid; an entry that could not be read fails the run, as it
// does when named as a source.
void SingleServerTransferOperation::ReportLeftOut(const FileSystemObject& folder,
                                                  const std::vector<LeftOutEntry>& leftOut) {
    const State& s = *state_;
    std::string path;
    GetFileSystemObjectPath(&folder, path);
    for (const LeftOutEntry& entry : leftOut) {
        if (s.wildcard && !MatchFileName(s.sourceName, entry.name, false)) {
            continue;
        }
        if (entry.reason == LeftOutReason::Unreadable) {
            result_ = kTransferFailed;
        }
        LogFailure(kSideSource, LeftOutEntryText(path, entry), kLogError);
    }
}

// The stage is set before the call, so that a loss while the answer is awaited is recognised in
// OnConnectStatus and the walk goes on with the next item. If the answer is immediate, the stage
// returns to idle and the caller continues by itself.
bool SingleServerTransferOperation::SendTargetPermissions(const std::string& permissions) {
    State& s = *state_;
    if (permissions.empty()) {
        return false;
    }
    SetStage(TransferStage::Permissions);
    // Relative mode has no full path: the target lies in the current directory by its name.
    const std::string& path = s.targetPath.empty() ? s.targetName : s.targetPath;
    if (s.connection->SetPermissions(path, 0, permissions.c_str()) == platform::kWouldBlock) {
        return true;
    }
    SetStage(TransferStage::Idle);
    return false;
}

// Reached after the local entries have been put on the new level. On success the permissions are
// sent if the server supports them and some are configured, and the walk continues either from
// their answer or directly.
void SingleServerTransferOperation::OnCreateDirectory(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_ || code == platform::kWouldBlock ||
        (code != 0 && FailureIsTheLoss(code))) {
        return;
    }
    if (code != 0) {
        if (RelativeMode()) {
            // Its files are named from inside it: from where the walk stands they would land
            // over namesakes in the folder above. The folder is given up whole.
            s.list.TruncateLevel(s.level, 0);
        }
        DirectoryNotMade(code, s.targetPath, s.connection.get());
        return;
    }
    s.list.MarkTargetMade(s.level);
    if (s.session->SupportsChmodText()) {
        std::string permissions;
        if (const GlobalConfiguration* config = environment_.Configuration()) {
            permissions = config->directoryPermissions.GetValue();
        }
        if (SendTargetPermissions(permissions)) {
            return;
        }
    }
    ContinueDirectory();
}

// With full paths the next item finds its own way. In relative mode the connection is still in the
// parent, so the new folder has to be entered before the first of its entries is handled.
void SingleServerTransferOperation::ContinueDirectory() {
    State& s = *state_;
    if (!RelativeMode()) {
        PostNextItem(0);
        return;
    }
    // Relative mode names the new level's files from inside it.
    s.changeDue = true;
    s.changeKind = kChangeIntoMade;
    s.directoryKnown = false;
    Answer(s.connection->ChangeDirectory(DirectoryByName(s.targetName)),
           &SingleServerTransferOperation::OnChangeDirectory);
}

// The answer code is not looked at: the target is already in place, so refused permissions do not
// fail the item. Folders still need to be entered, while after a file the next item is due.
void SingleServerTransferOperation::OnSetPermissions(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    SetStage(TransferStage::Idle);
    if (finished_ || aborting_) {
        return;
    }
    if (s.isDirectory && !s.wildcard) {
        ContinueDirectory();
    } else {
        PostNextItem(0);
    }
}

void SingleServerTransferOperation::OnReadDirectory(uint32_t cookie, uint32_t code) {
    lastActivity_ = NowTicks();
    if (finished_ || (code != 0 && FailureIsTheLoss(code))) {
        return;
    }
    if (code != 0) {
        // The listing is closed while the connection is still held here, because Finish gives it
        // back to the owner.
        CloseDirectory();
        Fail("An error occurred reading the directory.\nTerminating transfer.", kTopicCritical);
        Finish();
        return;
    }
    ReadListing();
}

void SingleServerTransferOperation::ReadListing() {
    State& s = *state_;
    OperatingSystem& os = s.session->GetOperatingSystem();
    // A pattern's matches lie in the source directory, while a folder's entries lie in the folder
    // itself, whose path is the source path.
    const std::string& parentPath = s.wildcard ? s.sourceDirectory : s.sourcePath;
    const ListingRead read =
        ReadListingEntries(*s.connection, os, s.list, s.level, s.wildcard ? &s.sourceName : nullptr,
                           parentPath, listedEntries_, [this](int64_t size) {
                               ++fileCount_;
                               totalBytes_ += size;
                               sink_->OnProgress(1);
                           });
    // Each of these failures closes the listing first, since the connection is then handed back or
    // used no further. Other results need no action here.
    if (read == ListingRead::Failed) {
        CloseDirectory();
        Fail("An error occurred retrieving a directory entry.\nTerminating transfer.",
             kTopicCritical);
        Finish();
    } else if (read == ListingRead::BadIndex) {
        CloseDirectory();
        Fail("An error occurred due to an invalid directory index.\nTerminating transfer.",
             kTopicCritical);
        Finish();
    } else if (read == ListingRead::Full) {
        CloseDirectory();
        FailWalkFull(s.list);
    }
}

void SingleServerTransferOperation::OnCloseDirectory(uint32_t cookie, uint32_t code) {
    lastActivity_ = NowTicks();
    // Servers commonly answer 550 when a listing is empty or nothing matches, so it is excluded
    // from the loss test and counts as a normal end below.
    if (finished_ || code == platform::kWouldBlock ||
        (code != 0 && code != KMQ_E_FTP_REPLY(550) && !aborting_ && FailureIsTheLoss(code))) {
        return;
    }
    // Set before the abort test, because an idle stage lets the next CloseStep end a run that is
    // being cancelled.
    SetStage(TransferStage::Idle);
    CloseDirectory();
    if (aborting_) {
        return;
    }
    if (code == 0 || code == KMQ_E_FTP_REPLY(550)) {
        const std::string count =
            ListingEndText(listedEntries_, state_->wildcard ? &state_->sourceName : nullptr);
        sink_->OnStatus(count.c_str());
        sink_->OnStatus("Directory listing completed.");
        PostNextItem(0);
        return;
    }
    Fail("An error occurred while closing the directory.\nTerminating transfer.", kTopicCritical);
    Finish();
}

// Brings the list back to where it was before the current item was entered, so that redoing the
// item after a reconnect neither nests a second level nor repeats entries. An item that had pushed
// no level is left alone.
void SingleServerTransferOperation::TakeBackEnteredDirectory() {
    State& s = *state_;
    if (Stage() == TransferStage::Listing) {
        CloseDirectory();
        SetStage(TransferStage::Idle);
        if (s.wildcard) {
            s.list.TruncateLevel(s.level, s.listingBase);  // a pattern lists into its own level
            return;
        }
    }
    // The level pushed for the current item holds no walked entry yet: it goes, and the item is
    // entered anew.
    if (!s.wildcard && s.level > 0 && s.list.GetLevelDirectory(s.level) == s.item) {
        // Popping returns the walk to the level that holds the item itself, which is where the
        // repeated directory change and target check expect it.
        s.list.PopLevel(s.level);
        --s.level;
    }
}

void SingleServerTransferOperation::CloseDirectory() {
    if (state_->connection) {
        state_->connection->CloseDirectory();
    }
}
