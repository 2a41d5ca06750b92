// The walk between two servers: items, their names, the directory changes on both sides,
// directories made on the target and listings read from the source.

#include <string>

#include "YUtils/Wildcards.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferOperation.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferState.h"
#include "src/operations/transfer/walk/FolderWayBack.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ReportTopics.h"

// With `retry` 0 this moves on to the next item of the level; with 1 it runs the current one
// again. A retry skips the resets below on purpose: `targetAsFile`, `reconnectResume` and
// `levelPushed` hold what the first pass or a reconnect found out, and losing them would repeat
// the same failed attempt or forget a file's progress.
void ServerToServerTransferOperation::ProcessNextItem(int32_t retry) {
    State& s = *state_;
    if (aborting_ || finished_ || s.reconnect != S2SReconnect::None) {
        return;
    }
    if (!BothConnected()) {
        result_ = kTransferFailed;
        Finish();
        return;
    }
    s.retry = retry != 0;
    if (!s.retry) {
        s.targetAsFile = false;
        FileSystemObject* next = nullptr;
        // The end of a level leads back to its parent and not to the end of the run: only level 0
        // running out finishes. After level 2 runs out, it is popped, `s.level` becomes 1, and the
        // next posted call takes level 1's next item.
        if (s.list.NextItem(s.level, next) == kListEnd) {
            if (s.level > 0) {
                s.list.PopLevel(s.level);
                --s.level;
                // Sides that moved by name climb back: the source first, then the target.
                if (RelativeMode(kSideSource)) {
                    // Just one climb starts here even when both sides move by name.
                    // OnChangeDirectory starts the target's once the source's is answered, because
                    // `s.change` holds a single change at a time.
                    ChangeUp(kSideSource);
                } else if (RelativeMode(kSideTarget)) {
                    ChangeUp(kSideTarget);
                } else {
                    PostNextItem(0);
                }
            } else {
                Finish();
            }
            return;
        }
        s.item = next;
        NewFile();
        s.reconnectResume = false;
        s.levelPushed = false;
    }
    ProcessItem();
}

// Expects `s.level` to be lowered already, so `trail.Folder(s.level)` is the folder to return to
// and `s.level + 1` the one being left. Coming out of level 2, it changes to the folder noted for
// level 1. The path noted on the way in is used, so the climb doesn't depend on the server
// understanding a "parent" command.
void ServerToServerTransferOperation::ChangeUp(int32_t side) {
    State& s = *state_;
    ServerSide& at = s.At(side);
    s.change = side == kSideSource ? DirectoryChange::SourceUp : DirectoryChange::TargetUp;
    at.directoryKnown = false;
    const std::string back = at.trail.Folder(s.level);
    if (back.empty()) {
        // With no noted folder, the climb can be left out only when level 0 has nothing more to
        // name. The handler is then called with code 0 as if the server had agreed, so the
        // target's climb or the next item still follows. In other cases the run stops, since later
        // names would be resolved in the wrong folder.
        if (s.level == 0 && LevelDone(s.list, 0)) {
            OnChangeDirectory(static_cast<uint32_t>(side), 0);  // nothing is named from there
            return;
        }
        s.change = DirectoryChange::None;
        result_ = kTransferFailed;
        LogFailure(side, TransferNoWayBackText(at.trail.Folder(s.level + 1)), kLogError);
        Finish();
        return;
    }
    at.pendingDirectory = back;
    Answer(side, Conn(side)->ChangeDirectory(back),
           &ServerToServerTransferOperation::OnChangeDirectory);
}

// Records where a side now stands, so that ChangeUp can return there. It has to run while the
// directory change's answer is still the connection's last reply, before another command is sent
// on that side. Without a connection the trail gets an empty reply text.
void ServerToServerTransferOperation::NoteFolderReached(int32_t side, int32_t level,
                                                        const std::string& name) {
    ServerSide& at = state_->At(side);
    std::string reply;
    if (Connection* connection = Conn(side)) {
        connection->GetLastReplyText(reply);
    }
    at.trail.Entered(at.session->GetOperatingSystem(), level, name, reply);
}

// Names the item and starts its chain of changes: the source's folder, then the target's, then the
// file check or the folder probe. Retried items come through here too, so everything is worked out
// again from the item itself.
void ServerToServerTransferOperation::ProcessItem() {
    State& s = *state_;
    // NameSource sets this flag for a mask but doesn't clear it for a plain file, so a pattern
    // handled earlier would otherwise turn the next file into a pattern.
    s.wildcard = false;
    LocalFindData info;
    if (!TakeItemInformation(s.item, &s.source.session->GetOperatingSystem(),
                             RelativeMode(kSideSource), info)) {
        return;
    }
    BuildNames(info);
    sink_->OnTransferType(-1);
    sink_->OnFiles(s.sourcePath.c_str(), s.targetPath.c_str());
    sink_->OnStatus("Changing directories...");
    s.targetFile = FileRecord{};
    s.offset = 0;
    s.openOnSourceSize = false;
    // Both ends' answers go back to "not asked" before a command is sent, so that the checks can't
    // take the previous item's size or listing for this one's.
    s.source.attributeResult = s.target.attributeResult = KMQ_E_FAILED;
    s.source.sizeResult = s.target.sizeResult = kAttributesNotAsked;
    s.source.sizeAnswered = s.target.sizeAnswered = -1;
    s.source.resumePossible = s.target.resumePossible = false;
    // By full path, a folder item is entered itself and a file's parent is entered. By name, only
    // a folder needs a change, made from where the source already stands.
    if (!RelativeMode(kSideSource)) {
        ChangeDirectory(kSideSource, s.isDirectory ? s.sourcePath : s.sourceDirectory,
                        static_cast<int32_t>(DirectoryChange::SourceItem));
    } else if (s.isDirectory) {
        ChangeDirectory(kSideSource, s.sourceName,
                        static_cast<int32_t>(DirectoryChange::SourceItem));
    } else {
        AfterSourceChange();  // a file is named from where the source stands
    }
}

// The order matters: the kind decides how the source is named, the target's name is derived from
// `sourceName` and `wildcard`, and the source paths are completed last from the `sourceDirectory`
// that NameSource left.
void ServerToServerTransferOperation::BuildNames(const LocalFindData& info) {
    State& s = *state_;
    const bool pattern = DecideItemKind(info);
    s.overwrite = request_.overwriteForAll;
    NameSource(info, pattern);
    NameTarget(DerivedTargetName(info.fileName));
    MakeSourcePathsAbsolute();
}

// Returns true when the item is a dot name, which stands for the contents of a folder and is
// handled as the pattern "*", not as a directory. Otherwise the result is in `s.isDirectory`.
bool ServerToServerTransferOperation::DecideItemKind(const LocalFindData& info) {
    State& s = *state_;
    auto* item = static_cast<FileAttributes*>(s.item);
    const std::string& itemName = info.fileName;
    if (IsDotName(itemName)) {
        s.isDirectory = false;
        return true;
    }
    if (info.attributes != 0) {
        s.isDirectory = s.source.session->GetOperatingSystem().IsDirectory(item);
    } else {
        // A named path of unknown kind is tried as a folder first, then as a file.
        s.isDirectory = !IsMaskName(item, itemName) && !s.retry;
    }
    return false;
}

// Fills the source's name, folder, record and transfer type. By name, `sourceDirectory` stays
// empty and the name carries any path given with the item: path "pub/in" with name "a.txt" becomes
// "pub/in/a.txt" on a server with slash paths.
void ServerToServerTransferOperation::NameSource(const LocalFindData& info, bool pattern) {
    State& s = *state_;
    OperatingSystem& sourceOs = s.source.session->GetOperatingSystem();
    const bool relativeSource = RelativeMode(kSideSource);
    auto* item = static_cast<FileAttributes*>(s.item);
    const std::string itemName = info.fileName;
    const bool known = info.attributes != 0;
    // Moving by name, an item is named as it was given: a command-line item keeps its path.
    std::string givenName = itemName;
    if (relativeSource && !item->GetPath().empty()) {
        givenName = item->GetPath();
        sourceOs.AppendPath(givenName, itemName, false);
    }
    if (s.isDirectory || pattern) {
        s.sourceDirectory.clear();
        if (!relativeSource) {
            DirectoryFullPath(sourceOs, *item, s.sourceDirectory);
        }
        s.sourceName = pattern ? "*" : (relativeSource ? givenName : itemName);
        s.wildcard = pattern;
        s.sourceFile = FileRecord{};
        s.sourceFile.lastWriteTime = info.lastWriteTime;
        s.sourceFile.lastWritePrecision = info.lastWritePrecision;
        s.transferType = 0;
        return;
    }
    if (relativeSource) {
        s.sourceDirectory.clear();
        s.sourceName = givenName;
    } else {
        sourceOs.GetDisplayPathParts(*item, s.sourceDirectory, s.sourceName);
    }
    // Only an item of level 0 without attributes can be a mask. A name that came from a listing is
    // literal, even if it contains a wildcard character.
    if (s.level == 0 && !known && IsMaskName(item, s.sourceName)) {
        s.wildcard = true;
    }
    s.sourceFile = FileRecord{known,
                              static_cast<int64_t>(info.size),
                              info.creationTime,
                              info.lastAccessTime,
                              info.lastWriteTime,
                              info.lastWritePrecision};
    s.transferType = TransferTypeForName(environment_, request_.requestedType, defaultType_,
                                         s.wildcard ? "" : s.sourceName);
}

// Gives the name the item gets on the target. It is empty for "*", which means the target folder
// itself receives the contents; AfterTargetChange relies on that to skip the probe.
std::string ServerToServerTransferOperation::DerivedTargetName(const std::string& itemName) const {
    const State& s = *state_;
    std::string derived = s.wildcard && s.sourceName == "*" ? std::string() : s.sourceName;
    if (!s.isDirectory && !derived.empty()) {
        derived = RemoteFileTargetName(environment_, s.source.session->GetOperatingSystemType(),
                                       derived, itemName);
    }
    if (RelativeMode(kSideSource) && !derived.empty()) {
        // A given path names the target by its last part.
        std::string folder;
        std::string last;
        // "pub/in/a.txt" becomes "a.txt", so the source's folders aren't repeated on the target.
        // If the split leaves no last part, the name stays whole.
        s.source.session->GetOperatingSystem().SplitPath(derived, folder, last);
        if (!last.empty()) {
            derived = last;
        }
    }
    return derived;
}

// Turns the derived name into the target's folder, name and command path. `targetAsFile` matters
// only for a plain item at level 0: below that, and for patterns, the target is always a folder.
// `targetName` must be set before `targetPath`, which copies it when moving by name.
void ServerToServerTransferOperation::NameTarget(const std::string& derived) {
    State& s = *state_;
    const bool relativeTarget = RelativeMode(kSideTarget);
    RemoteTargetRequest request;
    request.object = static_cast<FileAttributes*>(request_.targetObject);
    request.itemName = derived;
    request.intoFolder = s.level > 0 || !s.targetAsFile || s.wildcard;
    request.isDirectory = s.isDirectory;
    request.wildcard = s.wildcard;
    request.relative = relativeTarget;
    request.fileSystemCase = s.target.session->GetConfiguration().fileSystemCase;
    request.serverDirectory = s.target.session->GetServerDirectory();
    request.levelPath = s.level > 0 ? s.list.GetLevelPath(s.level) : nullptr;
    RemoteTargetNames names;
    NameRemoteTarget(s.target.session->GetOperatingSystem(), request, names);
    s.targetDirectory = std::move(names.directory);
    s.targetName = std::move(names.name);
    // Moving by name, commands name the target bare: the directory changes make it valid.
    s.targetPath = relativeTarget && !s.wildcard ? s.targetName : std::move(names.path);
}

// By full path, an empty source folder becomes the server's directory and a relative one is
// resolved against it; if that can't be done, the folder stays as given. By name nothing is
// resolved, and for folders and patterns `sourcePath` stays empty because NameSource cleared the
// folder.
void ServerToServerTransferOperation::MakeSourcePathsAbsolute() {
    State& s = *state_;
    OperatingSystem& sourceOs = s.source.session->GetOperatingSystem();
    const bool relativeSource = RelativeMode(kSideSource);
    std::string absolute;
    if (relativeSource) {
        // Names stay as they are: the source moves by name.
    } else if (s.sourceDirectory.empty()) {
        s.sourceDirectory = s.source.session->GetServerDirectory();
    } else if (sourceOs.MakeAbsolutePath(s.sourceDirectory, s.source.session->GetServerDirectory(),
                                         absolute)) {
        s.sourceDirectory = absolute;
    }
    // The paths the commands use; moving by name they are the bare names, which the directory
    // changes make valid.
    s.sourcePath = s.sourceDirectory;
    if (!s.isDirectory && !s.wildcard) {
        if (relativeSource) {
            s.sourcePath = s.sourceName;
        } else {
            sourceOs.AppendPath(s.sourcePath, s.sourceName, false);
        }
    }
}

// Sends the change, or skips it when the side is known to stand there already. For ten files of
// one folder, the first sends the command and the other nine match `knownDirectory`. By name there
// is no such shortcut, since the same name means another folder after each move, and a probe
// always asks the server.
void ServerToServerTransferOperation::ChangeDirectory(int32_t side, const std::string& path,
                                                      int32_t purpose) {
    State& s = *state_;
    s.change = static_cast<DirectoryChange>(purpose);
    s.At(side).pendingDirectory = path;
    if (s.change != DirectoryChange::TargetProbe && !RelativeMode(side) &&
        s.At(side).directoryKnown && s.At(side).knownDirectory == path) {
        // The handler runs inside this call, so the following steps may have started, and
        // `s.change` may be set anew, by the time it returns.
        OnChangeDirectory(static_cast<uint32_t>(side), 0);
        return;
    }
    // Cleared before sending: if the change is refused or its answer never comes, the position
    // counts as unknown and the next change is sent in full.
    s.At(side).directoryKnown = false;
    Answer(side, Conn(side)->ChangeDirectory(path),
           &ServerToServerTransferOperation::OnChangeDirectory);
}

// Receives the answers to the directory changes of both sides, with the side as cookie. A code
// that says the answer is still to come returns early and leaves `s.change` in place, so the final
// answer still finds its purpose.
void ServerToServerTransferOperation::OnChangeDirectory(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || aborting_ || code == platform::kWouldBlock || code == KMQ_E_LOGGING_IN ||
        s.reconnect != S2SReconnect::None || (side != kSideSource && side != kSideTarget)) {
        return;
    }
    const DirectoryChange change = s.change;
    // Must be cleared before the switch, not after it: the branches may start the next change at
    // once, which stores its own purpose here.
    s.change = DirectoryChange::None;
    // Only a change by full path tells where the connection stands.
    if (code == 0 && !RelativeMode(side)) {
        s.At(side).directoryKnown = true;
        s.At(side).knownDirectory = s.At(side).pendingDirectory;
    }
    if (code == 0 && RelativeMode(side)) {
        // The folder of the level an item opens, or the target's own; a probe that found the
        // target folder stands in it too.
        if (change == DirectoryChange::SourceItem || change == DirectoryChange::TargetProbe) {
            NoteFolderReached(
                side, s.level + 1,
                change == DirectoryChange::SourceItem ? s.At(side).pendingDirectory : s.targetName);
        } else if (change == DirectoryChange::TargetDirectory) {
            NoteFolderReached(side, s.level, s.At(side).pendingDirectory);
        } else if (change == DirectoryChange::TargetIntoMade) {
            NoteFolderReached(side, s.level, s.targetName);
        }
    }
    switch (change) {
        case DirectoryChange::SourceItem:
            OnSourceItemChange(code);
            return;
        case DirectoryChange::TargetDirectory:
            OnTargetDirectoryChange(code);
            return;
        case DirectoryChange::TargetProbe:
            // Takes back what was just noted above for a full path, so the next change on the
            // target is sent even if it names the probed folder. The posted 1 or 0 says whether
            // that folder was found.
            s.target.directoryKnown = false;
            Helper()->post(TransferHelperWnd::kDirectory, 0, code == 0 ? 1 : 0);
            return;
        case DirectoryChange::SourceUp:
        case DirectoryChange::TargetUp:
            if (code != 0) {
                // Still in the level just left: what follows would be named from there.
                std::string reply;
                Conn(side)->GetLastReplyText(reply);
                result_ = kTransferFailed;
                LogFailure(side, TransferWayBackRefusedText(s.At(side).pendingDirectory, reply),
                           kLogError);
                Finish();
                return;
            }
            if (change == DirectoryChange::SourceUp && RelativeMode(kSideTarget)) {
                ChangeUp(kSideTarget);
            } else {
                PostNextItem(0);
            }
            return;
        case DirectoryChange::TargetIntoMade:
            if (code == 0) {
                ListSource();
                return;
            }
            // The level's files would land beside the new folder, and its end would climb out of
            // the target: the run stops.
            StopOnMissingTarget(s.targetName);
            return;
        case DirectoryChange::None:
            return;
    }
}

// At level 0 a refused folder gets one more pass. An item of unknown kind then counts as a file,
// while one whose attributes say folder stays a folder and, with `s.retry` now set, is reported
// here and skipped. Unlike a missing target folder, this doesn't stop the run.
void ServerToServerTransferOperation::OnSourceItemChange(uint32_t code) {
    State& s = *state_;
    if (code == 0) {
        AfterSourceChange();
    } else if (!s.retry && request_.mode == TransferRunMode::ServerToServer && s.isDirectory &&
               s.level == 0) {
        PostNextItem(1);  // not a folder: taken as a file
    } else {
        FailFolderNotEntered(kSideSource, s.At(kSideSource).pendingDirectory, Conn(kSideSource));
        PostNextItem(0);
    }
}

// A target such as "/pub/new.txt" is first taken as a folder. When that is refused for a single
// file, `targetAsFile` is set and the retry lets NameTarget treat it as a file path, entering its
// folder instead. A second refusal ends the run.
void ServerToServerTransferOperation::OnTargetDirectoryChange(uint32_t code) {
    State& s = *state_;
    if (code == 0) {
        AfterTargetChange();
    } else if (s.level == 0 && !s.targetAsFile && !s.isDirectory && !s.wildcard) {
        // No such folder: the target names the file itself.
        s.targetAsFile = true;
        PostNextItem(1);
    } else {
        StopOnMissingTarget(s.targetDirectory);
    }
}

void ServerToServerTransferOperation::StopOnMissingTarget(const std::string& folder) {
    result_ = kTransferFailed;
    LogFailure(kSideTarget,
               "Terminating transfer on non-existent remote destination folder '" + folder + "'.",
               kLogStatus);
    Finish();
}

void ServerToServerTransferOperation::AfterSourceChange() {
    State& s = *state_;
    if (s.isDirectory || s.wildcard) {
        s.sourceFile.exists = true;
    }
    bool due = true;
    if (RelativeMode(kSideTarget)) {
        // Moving by name, the target enters its given directory once, at the first item; a
        // retried item whose target turned out to be a file path enters that path's folder.
        due = (s.firstItem || (s.retry && s.targetAsFile)) && s.level == 0 &&
              !s.targetDirectory.empty();
        // Used up by the first item even when no change is due. That is why a retry needs its own
        // condition above: the flag is already false by then.
        s.firstItem = false;
    }
    if (due) {
        ChangeDirectory(kSideTarget, s.targetDirectory,
                        static_cast<int32_t>(DirectoryChange::TargetDirectory));
    } else {
        AfterTargetChange();
    }
}

// Both sides now stand where the item needs them. A file goes on to its checks; a folder or
// pattern first learns whether its target folder exists, simply by trying to enter it, so a
// refusal here means "absent" and not an error.
void ServerToServerTransferOperation::AfterTargetChange() {
    State& s = *state_;
    if (!s.isDirectory && !s.wildcard) {
        CheckTarget();
        return;
    }
    if (s.targetName.empty()) {
        Helper()->post(TransferHelperWnd::kDirectory, 0, 1);
        return;
    }
    sink_->OnStatus("Checking destination directory status...");
    ChangeDirectory(kSideTarget,
                    RelativeMode(kSideTarget)
                        ? DirectoryByName(s.target.session->GetOperatingSystemType(), s.targetName)
                        : s.targetPath,
                    static_cast<int32_t>(DirectoryChange::TargetProbe));
}

// `exists` tells whether the target folder was found. A real folder opens a new level for its
// entries; a pattern doesn't, so its matches join the current level. The level has to be entered
// before the listing starts, as ReadListing stores entries under `s.level`.
int32_t ServerToServerTransferOperation::ProcessDirectory(int32_t exists) {
    State& s = *state_;
    if (finished_ || aborting_ || s.reconnect != S2SReconnect::None) {
        return 0;
    }
    if (!s.wildcard) {
        const OperatingSystem& os = s.target.session->GetOperatingSystem();
        if (!EnterDirectoryLevel(s.list, s.level, s.item, s.targetName, kSideSource, s.sourcePath,
                                 [&os](std::string& path, const std::string& name) {
                                     os.AppendPath(path, name, true);
                                 })) {
            return 0;
        }
        s.levelPushed = true;
    }
    sink_->OnStatus("Retrieving directory...");
    fileBytes_ = 0;
    fileSize_ = 0;
    sink_->OnProgress(0);
    // A folder that was found needs no further change: by name, the probe has already left the
    // target inside it. Only a folder made here has to be entered afterwards, through
    // ContinueDirectory.
    if (exists != 0 || s.wildcard) {
        ListSource();
        return 0;
    }
    sink_->OnStatus("Creating remote site directory...");
    Answer(kSideTarget, Conn(kSideTarget)->CreateDirectory(s.targetPath),
           &ServerToServerTransferOperation::OnCreateDirectory);
    return 0;
}

void ServerToServerTransferOperation::OnCreateDirectory(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_ || code == platform::kWouldBlock ||
        s.reconnect != S2SReconnect::None) {
        return;
    }
    if (code != 0) {
        DirectoryNotMade(code, s.targetPath, Conn(kSideTarget));
        return;
    }
    s.list.MarkTargetMade(s.level);
    if (s.target.session->SupportsChmodText()) {
        std::string permissions;
        if (const GlobalConfiguration* config = environment_.Configuration()) {
            permissions = config->directoryPermissions.GetValue();
        }
        if (!permissions.empty()) {
            // Permissions are set before the new folder is entered, because by name `targetPath`
            // is a bare name that is valid only from the parent. OnSetPermissions picks up a
            // delayed answer; any other result, a refusal included, goes straight on.
            SetStage(TransferStage::Permissions);
            s.permissionsForDirectory = true;
            if (Conn(kSideTarget)->SetPermissions(s.targetPath, 0, permissions.c_str()) ==
                platform::kWouldBlock) {
                return;
            }
            SetStage(TransferStage::Idle);
        }
    }
    ContinueDirectory();
}

void ServerToServerTransferOperation::ContinueDirectory() {
    State& s = *state_;
    if (!RelativeMode(kSideTarget)) {
        ListSource();
        return;
    }
    // Moving by name, the new level's files are stored from inside it.
    ChangeDirectory(kSideTarget,
                    DirectoryByName(s.target.session->GetOperatingSystemType(), s.targetName),
                    static_cast<int32_t>(DirectoryChange::TargetIntoMade));
}

// The code isn't looked at: refused permissions don't hold up the run. After a new folder the walk
// goes on into it, after a file to the next item.
void ServerToServerTransferOperation::OnSetPermissions(uint32_t, uint32_t) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_ || Stage() != TransferStage::Permissions ||
        s.reconnect != S2SReconnect::None) {
        return;
    }
    SetStage(TransferStage::Idle);
    if (s.permissionsForDirectory) {
        ContinueDirectory();
    } else {
        PostNextItem(0);
    }
}

void ServerToServerTransferOperation::ListSource() {
    State& s = *state_;
    // The source is inside the directory (or the pattern's folder) since the item's change.
    sink_->OnStatus("Reading remote site directory...");
    // Set before the listing is asked for, because OnReadDirectory and OnCloseDirectory ignore
    // answers that arrive in another stage.
    SetStage(TransferStage::Listing);
    listedEntries_ = 0;
    reportedEntries_ = 0;
    Session* source = s.source.session;
    const uint32_t options =
        ContentListingFlags(source->GetOperatingSystemType(), source->GetListOptions(0));
    Answer(kSideSource, Conn(kSideSource)->OpenDirectory(options, ""),
           &ServerToServerTransferOperation::OnOpenDirectory);
}

// Code 0 means entries can be read. A failure here ends the whole run rather than skipping the
// folder, since the level would hold only part of its entries.
void ServerToServerTransferOperation::OnReadDirectory(uint32_t, uint32_t code) {
    lastActivity_ = NowTicks();
    if (finished_ || Stage() != TransferStage::Listing) {
        return;
    }
    if (code == 0) {
        ReadListing();
        return;
    }
    CloseDirectory();
    SetStage(TransferStage::Idle);
    FailRun("An error occurred retrieving a directory entry.\nTerminating transfer.",
            kTopicCritical);
}

// Reads what has arrived and counts files and bytes for the run's totals. Waiting leaves the stage
// at Listing so the next OnReadDirectory carries on; every other result is a failure. A listing
// that ends well is completed in OnCloseDirectory.
void ServerToServerTransferOperation::ReadListing() {
    State& s = *state_;
    OperatingSystem& os = s.source.session->GetOperatingSystem();
    const ListingRead read = ReadListingEntries(
        *Conn(kSideSource), os, s.list, s.level, s.wildcard ? &s.sourceName : nullptr,
        s.wildcard ? s.sourceDirectory : s.sourcePath, listedEntries_, [this](int64_t size) {
            ++fileCount_;
            totalBytes_ += size;
            sink_->OnProgress(1);
        });
    if (read == ListingRead::Waiting) {
        return;
    }
    CloseDirectory();
    SetStage(TransferStage::Idle);
    if (read == ListingRead::Full) {
        FailWalkFull(s.list);
        return;
    }
    FailRun(read == ListingRead::BadIndex
                ? "An error occurred due to an invalid directory index.\nTerminating transfer."
                : "An error occurred retrieving a directory entry.\nTerminating transfer.",
            kTopicCritical);
}

// The normal end of a listing, after which the level's first item is posted. Setting the stage to
// Idle first makes a repeated close answer harmless, as it is then ignored. During an abort it
// only marks the source's side as done and posts nothing.
void ServerToServerTransferOperation::OnCloseDirectory(uint32_t, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || code == platform::kWouldBlock || Stage() != TransferStage::Listing) {
        return;
    }
    SetStage(TransferStage::Idle);
    s.levelPushed = false;
    CloseDirectory();
    if (aborting_) {
        s.source.closureDone = true;
        return;
    }
    // An FTP reply of 550 counts as a finished listing, so a folder the server answers that way
    // ends with the entries read so far and the run continues.
    if (code == 0 || code == KMQ_E_FTP_REPLY(550)) {
        const std::string count =
            ListingEndText(listedEntries_, s.wildcard ? &s.sourceName : nullptr);
        sink_->OnStatus(count.c_str());
        sink_->OnStatus("Directory listing completed.");
        PostNextItem(0);
        return;
    }
    FailRun("An error occurred while closing the directory.\nTerminating transfer.",
            kTopicCritical);
}

void ServerToServerTransferOperation::CloseDirectory() {
    if (Connection* source = Conn(kSideSource)) {
        source->CloseDirectory();
    }
}
