// The walk over directory pairs: change into the remote directory, read the local level, pair
// the remote listing with it and report the pairs.

#include <string>

#include "YUtils/Wildcards.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/compare/ComparisonStatus.h"
#include "src/operations/compare/SingleServerCompareOperation.h"
#include "src/operations/local/LocalFileName.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/LocalPathText.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/util/ResultCodes.h"
#include "src/util/local/LocalPaths.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {
constexpr int32_t kLogStatus = 4;
constexpr int32_t kLogError = 6;

// An entry without a name is treated like "." and "..": OnReadDirectory drops it. Were "." or ".."
// let through, it would become a child folder and be queued, and the walk would enter the same or
// the parent folder again.
bool IsDotName(std::string_view name) {
    return name.empty() || name == "." || name == "..";
}

// The local side decides when there is one, by the attributes recorded for it, and the remote side
// is asked only without it. For a pair of two different kinds this tells the local kind alone, so
// callers that care test IsKindConflict as well. A pair with no side at all counts as a file.
bool IsDirectoryPair(const ComparisonNode& pair) {
    if (pair.Local() != nullptr) {
        return (pair.localAttributes & kAttributeDirectory) != 0;
    }
    return pair.Remote() != nullptr &&
           static_cast<const FileAttributes&>(*pair.Remote()).IsDirectory();
}

// The pair must have a remote side: it is dereferenced without a test.
const std::string& RemoteName(const ComparisonNode& pair) {
    return static_cast<const FileAttributes&>(*pair.Remote()).GetName();
}
}  // namespace

// Takes one pair off pending_, which grows while it is walked: folders found in a level are
// appended, so the walk goes level by level. With folders A and B in the root and C in A, the
// order is root, A, B, C. Each way out must start a request, post the next step or end the task,
// or the compare would stand still.
void SingleServerCompareOperation::ProcessNextPair(int32_t retry) {
    if (!Running() || session_ == nullptr) {
        return;
    }
    // The cursor has already passed the root when its second try is posted, so the pair is taken
    // from current_ and not from the queue.
    if (retry != 0 && current_ != nullptr) {
        VisitRemoteSourceRoot(true);  // only a remote source's root is visited again
        return;
    }
    if (pendingCursor_ >= pending_.size()) {
        EndTask();
        return;
    }
    // The cursor moves on before the visit, so whatever becomes of this pair, PostNextPair leads
    // to the one after it. The fields reset below belong to one pair; a listingUnread_ left over
    // from the last folder would make local-only names here look doubtful.
    ComparisonNode* pair = pending_[pendingCursor_++];
    current_ = pair;
    index_.Clear();
    sizeCursor_ = 0;
    sizing_ = nullptr;
    listingUnread_ = false;
    currentIsFile_ = false;
    if (pair->parent == nullptr && remoteSource_) {
        VisitRemoteSourceRoot(false);
        return;
    }
    // The order of these tests matters. Links are turned away before any request is made, a
    // doubtful folder is probed before it can be reported as one-sided, and the kind test comes
    // when both sides are known to exist. The root of a local source skips them all and is entered
    // at the remoteDirectory_ already set.
    if (pair->parent != nullptr) {
        if (SourceIsUnresolvedLink(pair)) {
            SkipUnresolvedSourceLink(pair);
            PostNextPair();
            return;
        }
        if (LocalLinkBarsPair(pair)) {
            ReportLocalLink(pair);
            PostNextPair();
            return;
        }
        if (pair->remoteUnsure && !pair->Remote()) {
            ProbeRemoteFolder(pair);
            return;
        }
        // A folder on one side, or any folder when subdirectories are off, is reported by itself;
        // its contents are not read.
        if (!pair->source || !pair->target || !includeSubdirectories_) {
            ReportPair(pair);
            PostNextPair();
            return;
        }
        if (IsKindConflict(pair)) {
            ReportKindConflict(pair);
            PostNextPair();
            return;
        }
        CurrentEntry()->GetRemotePath(pair->Remote().get(), remoteDirectory_);
    }
    StartChangeDirectory(remoteDirectory_);
}

// Works out both ends of the root pair. Remote file /pub/a.txt facing local folder /in gives
// remoteDirectory_ /pub, remoteName_ a.txt and localTargetPath_ /in/a.txt. Facing the local file
// /in/b.txt, the target stays /in/b.txt. For a folder, remoteDirectory_ is the folder itself.
void SingleServerCompareOperation::VisitRemoteSourceRoot(bool asFile) {
    ComparisonNode* root = current_;
    ComparisonEntry* entry = CurrentEntry();
    auto& source = static_cast<FileAttributes&>(*root->source);
    const OperatingSystem& os = session_->GetOperatingSystem();
    // Attributes of 0 mean that the kind is not known. A refused folder entry leaves them at 0, so
    // the second visit still finds the kind unknown and asFile decides; a known kind overrides
    // asFile.
    remoteKindUnknown_ = source.attributes == 0;
    rootTriedAsFile_ = asFile;
    const bool directory = remoteKindUnknown_ ? !asFile : source.IsDirectory();
    std::string remoteDirectory;
    std::string remoteName = source.GetName();
    if (directory) {
        os.GetFullPath(source, remoteDirectory);
    } else {
        os.GetDisplayPathParts(source, remoteDirectory, remoteName);
    }
    // A local folder takes the source's name below it; a local file is the target itself.
    std::string localPath;
    entry->GetLocalPath(root->target.get(), localPath);
    // A file goes by the name a download would give it (a VMS version dropped unless kept).
    std::string localName = directory ? source.GetName()
                                      : RemoteFileTargetName(environment_, os.GetSystemType(),
                                                             remoteName, source.GetName());
    // The local side is no folder, so its own last part replaces the name taken from the server.
    if ((root->localAttributes & kAttributeDirectory) == 0) {
        std::string localDirectory;
        SplitLocalPath(localPath, localDirectory, localName);
        localPath = localDirectory;
    }
    SanitizeFileName(localName);
    // Checked before the members are set. On failure the combination ends here, as nothing can be
    // queued below a root that has no usable path.
    if (!QualifyRemotePath(remoteDirectory)) {
        Fail("Source path is not fully qualified.", kTopicWarning, kCompareSkipped);
        EndTask();
        return;
    }
    currentIsFile_ = !directory;
    remoteDirectory_ = remoteDirectory;
    remoteName_ = remoteName;
    localTargetPath_ = localPath;
    if (!directory) {
        JoinPath(localTargetPath_, localName);
    }
    if (remoteDirectory_.empty()) {
        // A bare name with tree detection off lies where the connection already is.
        sink_->OnStatus("Changing directories...");
        SetStep(Step::kChangingDirectory);
        // No request is needed, so the answer is given by hand. The step has to be set first,
        // because OnChangeDirectory ignores calls that arrive in another step.
        OnChangeDirectory(kSideSource, 0);
        return;
    }
    StartChangeDirectory(remoteDirectory_);
}

// kWouldBlock means that the answer comes later through OnChangeDirectory. Any other code, 0
// included, is the final answer and is handed to the same method, so both cases take one path. The
// step is set before the call because the callback may be reached at once.
void SingleServerCompareOperation::StartChangeDirectory(const std::string& path) {
    sink_->OnStatus("Changing directories...");
    SetStep(Step::kChangingDirectory);
    if (const uint32_t code = connection_->ChangeDirectory(path); code != platform::kWouldBlock) {
        OnChangeDirectory(RemoteSide(), code);
    }
}

// The pair has no remote side, so its path is built from the parent's remote path and the local
// name: /pub and .cfg give /pub/.cfg. The connection may be left inside that folder, which does no
// harm to the walk, since the next folder to be listed is changed into first.
void SingleServerCompareOperation::ProbeRemoteFolder(ComparisonNode* pair) {
    std::string path;
    CurrentEntry()->GetRemotePath(pair->parent->Remote().get(), path);
    session_->GetOperatingSystem().AppendPath(path, LocalObjectName(pair->Local().get()), true);
    sink_->OnStatus("Changing directories...");
    SetStep(Step::kProbingDirectory);
    if (const uint32_t code = connection_->ChangeDirectory(path); code != platform::kWouldBlock) {
        OnChangeDirectory(RemoteSide(), code);
    }
}

// Serves both the probe and the normal change, told apart by step_. kWouldBlock and
// KMQ_E_LOGGING_IN are not final: they return with the step unchanged, and the wait goes on.
void SingleServerCompareOperation::OnChangeDirectory(uint32_t, uint32_t code) {
    if (step_ == Step::kProbingDirectory && code != platform::kWouldBlock &&
        code != KMQ_E_LOGGING_IN) {
        SetStep(Step::kIdle);
        // Entered: the folder is there, unlisted; refused: it counts as missing, as listed.
        current_->unlistedRemote = code == 0;
        // A cancelled probe says nothing about the folder, so the pair is not reported either way
        // and only the result is kept.
        if (code == kCompareCancelled) {
            result_ = code;
        } else if (current_->unlistedRemote) {
            ReportUnlistedRemote(current_);
        } else {
            ReportPair(current_);
        }
        PostNextPair();
        return;
    }
    if (step_ != Step::kChangingDirectory || code == platform::kWouldBlock ||
        code == KMQ_E_LOGGING_IN) {
        return;
    }
    SetStep(Step::kIdle);
    ComparisonNode* pair = current_;
    if (code == 0) {
        // A root visited with an unknown kind becomes a folder here. With a remote source the
        // local folder is looked up again for every folder pair entered, not just the root, and a
        // pair whose local folder is gone has already been reported when the test returns false.
        if (!currentIsFile_) {
            // The remote side is now known to be a directory.
            static_cast<FileAttributes&>(*pair->Remote()).attributes |= kAttributeDirectory;
            if (remoteSource_ && !LocalTargetFolderHolds(pair)) {
                PostNextPair();
                return;
            }
        }
        if (!session_->GetOperatingSystem().IsValidPath(remoteDirectory_)) {
            // Entered by a relative name: the server says where that is.
            sink_->OnStatus("Retrieving a fully-qualified path...");
            SetStep(Step::kQualifying);
            if (const uint32_t pwd = connection_->GetCurrentDirectory();
                pwd != platform::kWouldBlock) {
                // The call failed or ended at once, so there is no path to hand over; the callback
                // receives null in its place.
                OnGetCurrentDirectory(RemoteSide(), pwd, nullptr);
            }
            return;
        }
        if (currentIsFile_) {
            CheckRemoteFile();
            return;
        }
        // The last argument is the ok of ReadDirectories; 0 there would skip the folder. Posting
        // lets this callback return before the level is read.
        Helper()->post(CompareHelperWnd::kReadDirectories, 0, 1);
        return;
    }
    if (code == kCompareCancelled) {
        result_ = code;
        PostNextPair();
        return;
    }
    if (pair->parent == nullptr && remoteSource_) {
        // The first refusal of a root of unknown kind is no error yet. rootTriedAsFile_ is set by
        // the second visit, so another refusal falls through to the skip below instead of going
        // round again.
        if (remoteKindUnknown_ && !rootTriedAsFile_) {
            Helper()->post(CompareHelperWnd::kNextPair, 0, 1);  // tried as a file next
            return;
        }
        // The folder that could not be entered, and the server's reason.
        std::string reply;
        connection_->GetLastReplyText(reply);
        SkipRootItem(pair, false, "Invalid source root item specified.  It will be skipped.",
                     remoteDirectory_, reply);
        PostNextPair();
        return;
    }
    if (pair->parent == nullptr) {
        // True means that a new change of directory has been started, and its answer carries the
        // walk on. Posting the next pair here as well would run two steps at once.
        if (RetryRootAsFile()) {
            return;
        }
        // The folder that could not be entered, and the server's reason.
        std::string reply;
        connection_->GetLastReplyText(reply);
        Fail("Invalid target root item specified.  It will be skipped.\n\n" + remoteDirectory_ +
                 (reply.empty() ? "" : "\n\n" + reply),
             kTopicWarning, kCompareSkipped);
    } else {
        // Below the root a refused folder costs only its own subtree: it is reported once, its
        // children are never read or queued, and the walk goes on with the next pair.
        result_ = kCompareSkipped;
        ReportPair(pair);
    }
    PostNextPair();
}

// Handles a local file facing a remote path that names a file too. For /pub/report.txt the server
// refuses the change of directory; the path splits into /pub and report.txt, the name equals the
// entry's mask, and /pub is entered instead. The mask then keeps the listing to that one file. The
// flag is set before anything else, so this is tried once per root.
bool SingleServerCompareOperation::RetryRootAsFile() {
    if (!rootIsFile_ || rootTriedAsFile_) {
        return false;
    }
    rootTriedAsFile_ = true;
    OperatingSystem& os = session_->GetOperatingSystem();
    std::string directory;
    std::string name;
    os.SplitPath(remoteDirectory_, directory, name);
    const ComparisonEntry* entry = CurrentEntry();
    // The local file is paired by its name: a remote file of another name is no target for it.
    const bool sameName =
        caseSensitive_ ? name == entry->mask : CompareNamesIgnoringCase(name, entry->mask) == 0;
    if (!sameName) {
        return false;
    }
    if (directory.empty()) {
        directory = session_->GetServerDirectory();  // a bare name lies in the login folder
    }
    if (directory.empty()) {
        return false;
    }
    // The root must stand for the parent folder before the change starts, as its answer is handled
    // as that of any root folder: it marks the remote side as a directory and goes on to the
    // listing.
    SetRootFolder(directory);
    static_cast<FileAttributes&>(*current_->Remote()).attributes = 0;  // a folder not tried yet
    StartChangeDirectory(remoteDirectory_);
    return true;
}

void SingleServerCompareOperation::QualifyRoot(const std::string& path) {
    SetStep(Step::kIdle);
    OperatingSystem& os = session_->GetOperatingSystem();
    if (!os.IsValidPath(path)) {
        // Entries would be named relative to a folder the walk cannot come back to.
        Fail(remoteSource_ ? "Source path is not fully qualified."
                           : "Target path is not fully qualified.",
             kTopicWarning, kCompareSkipped);
        EndTask();
        return;
    }
    // The connection is already in the folder whose path has now been learnt, so neither kind of
    // root needs another change of directory. A file is looked up at once; a folder has its
    // reading posted.
    if (currentIsFile_) {
        remoteDirectory_ = path;  // the root file's folder
        CheckRemoteFile();
        return;
    }
    SetRootFolder(path);
    Helper()->post(CompareHelperWnd::kReadDirectories, 0, 1);
}

// When this returns false, the pair is already reported and the failure recorded; the caller has
// only to post the next pair.
bool SingleServerCompareOperation::LocalTargetFolderHolds(ComparisonNode* pair) {
    std::string localPath;
    CurrentEntry()->GetLocalPath(pair->Local().get(), localPath);
    LocalFindData now;
    if (pair->Local() && LocalPathExists(localPath, now, true)) {
        pair->RecordLocal(now);  // its times as they are now
        return true;
    }
    SkipRootItem(pair, false, "Invalid destination root item specified.  It will be skipped.",
                 localPath);
    return false;
}

void SingleServerCompareOperation::SkipRootItem(ComparisonNode* pair, bool dropSides,
                                                std::string_view warning, std::string_view path,
                                                std::string_view reply) {
    // With dropSides the sink receives a pair without objects. They are destroyed here while
    // `path` and `reply` are still needed below, so those views must not point into them; callers
    // pass strings of their own. Posting the next pair is left to the caller.
    if (dropSides) {
        pair->Remote().reset();
        pair->Local().reset();
    }
    ReportPair(pair);
    Fail(std::string(warning) + "\n\n" + std::string(path) +
             (reply.empty() ? "" : "\n\n" + std::string(reply)),
         kTopicWarning, kCompareSkipped);
}

void SingleServerCompareOperation::CheckRemoteFile() {
    sink_->OnStatus("Checking remote file status...");
    const uint32_t flags = session_->GetOperatingSystem().GetSystemType() == kSystemUnix
                               ? static_cast<uint32_t>(session_->GetListOptions(0x601))
                               : 0;
    SetStep(Step::kCheckingFile);
    // Only the bare name is sent, so the connection has to be in remoteDirectory_ already. That is
    // why this runs after the change of directory has succeeded.
    if (const uint32_t code = connection_->GetAttributes(remoteName_, nullptr, flags);
        code != platform::kWouldBlock) {
        OnGetAttributes(RemoteSide(), code, nullptr);
    }
}

// The remote source's root file is listed or not there; its local namesake is looked up only
// now, as it is.
void SingleServerCompareOperation::OnGetAttributes(uint32_t, uint32_t code,
                                                   FileAttributes* attributes) {
    if (step_ != Step::kCheckingFile || code == platform::kWouldBlock || code == KMQ_E_LOGGING_IN) {
        return;
    }
    SetStep(Step::kIdle);
    ComparisonNode* pair = current_;
    // Tested before the failure below, or a cancel would be reported as an invalid source item.
    if (code == kCompareCancelled) {
        result_ = code;
        PostNextPair();
        return;
    }
    std::string remotePath = remoteDirectory_;
    session_->GetOperatingSystem().AppendPath(remotePath, remoteName_, false);
    // Success without attributes is treated as a missing file. The path is built beforehand
    // because the warning needs it and SkipRootItem drops both sides.
    if (code != 0 || attributes == nullptr) {
        SkipRootItem(pair, true, "Invalid source root item specified.  It will be skipped.",
                     remotePath);
        PostNextPair();
        return;
    }
    auto& remote = static_cast<FileAttributes&>(*pair->Remote());
    // The path is set after the attributes are taken over, so the file carries the folder that was
    // entered, whatever path came with the answer.
    remote.Assign(*attributes);
    remote.SetPath(remoteDirectory_);
    std::unique_ptr<ShellFileObject> local = OpenLocalPath(localTargetPath_);
    LocalFindData data;
    if (!local || !CurrentEntry()->GetLocalInformation(local.get(), data) ||
        (data.attributes & kAttributeDirectory) != 0) {
        SkipRootItem(pair, true, "Invalid destination root item specified.  It will be skipped.",
                     localTargetPath_);
        PostNextPair();
        return;
    }
    pair->RecordLocal(data);
    pair->Local() = std::move(local);
    // A local link matters only when the task writes to the local side. It is read from the pair's
    // own object, so the local side must be in place first.
    pair->localLink =
        TaskCopiesOntoLocal(*pair->entry) && FileSystemObjectIsLink(pair->Local().get());
    // A root file has no level to list, so it goes straight to the size request. current_ is then
    // itself the file to report.
    Helper()->post(CompareHelperWnd::kNextSize, 0, 0);
}

// The order is fixed: local level, then index, then listing. Remote entries are paired as they
// arrive, so every local name has to be in the index before the first one comes.
void SingleServerCompareOperation::ReadDirectories(int32_t ok) {
    if (!Running() || session_ == nullptr || current_ == nullptr) {
        return;
    }
    if (ok == 0) {
        result_ = kCompareSkipped;
        PostNextPair();
        return;
    }
    ComparisonNode* pair = current_;
    sink_->OnStatus("Retrieving directory...");
    sink_->OnProgress(0);
    if (!refreshMode_) {
        ReportPair(pair);  // a directory pair goes before its contents
    }
    // Without the local level each remote entry would look as if it were missing here, so the
    // server is not asked and the folder is skipped.
    if (!ReadLocalLevel(pair)) {
        result_ = kCompareSkipped;
        PostNextPair();
        return;
    }
    // Slot i of the index is children[i]. This holds during the listing because remote-only
    // children are appended at the end and no child is removed or moved to another position.
    index_.Build(
        static_cast<uint32_t>(pair->children.size()),
        [pair](uint32_t i) { return LocalObjectName(pair->children[i]->Local().get()); },
        caseSensitive_);
    StartListing();
}

bool SingleServerCompareOperation::ReadLocalLevel(ComparisonNode* pair) {
    std::string localPath;
    CurrentEntry()->GetLocalPath(pair->Local().get(), localPath);
    sink_->OnStatus("Reading local directory...");
    std::vector<std::unique_ptr<FileSystemObject>> items;
    std::vector<LeftOutEntry> leftOut;
    // An empty folder is a success with 0 items; only a nonzero code gives up the level.
    if (const uint32_t code = EnumerateLocalDirectory(pair->Local().get(), items, &leftOut);
        code != 0) {
        LogKind(LocalDirectoryReadFailure(localPath, code), kLogError);
        return false;
    }
    ReportLeftOut(localPath, leftOut);
    LogKind(
        "Local directory '" + localPath + "' read (" + std::to_string(items.size()) + " items).",
        kLogStatus);
    AddLocalChildren(pair, items);
    return true;
}

// Nothing of the local tree is left out unsaid; an entry that could not be read fails the run.
void SingleServerCompareOperation::ReportLeftOut(const std::string& localPath,
                                                 const std::vector<LeftOutEntry>& leftOut) {
    const ComparisonEntry* entry = CurrentEntry();
    for (const LeftOutEntry& left : leftOut) {
        if (entry->hasMask && !MatchFileName(entry->mask, left.name, caseSensitive_)) {
            continue;
        }
        // Only an unreadable entry changes the result. Entries left out for other reasons are
        // logged and warned about, and the run can still succeed.
        if (left.reason == LeftOutReason::Unreadable) {
            result_ = kCompareSkipped;
        }
        const std::string text = LeftOutEntryText(localPath, left);
        LogKind(text, kLogError);
        ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(text)});
    }
}

void SingleServerCompareOperation::AddLocalChildren(
    ComparisonNode* pair, std::vector<std::unique_ptr<FileSystemObject>>& items) {
    ComparisonEntry* entry = CurrentEntry();
    const bool copiesOntoLocal = TaskCopiesOntoLocal(*entry);
    pair->children.reserve(items.size());
    for (auto& item : items) {
        LocalFindData data;
        if (!entry->GetLocalInformation(item.get(), data)) {
            continue;
        }
        const bool directory = (data.attributes & kAttributeDirectory) != 0;
        // A mask selects files only. With *.txt, a.txt is kept while b.doc and a folder named
        // old.txt are dropped, so a masked combination never goes below its root folder.
        // OnReadDirectory applies the same rule to the server's side; if the two differed, files
        // would seem to be missing on one side.
        if (entry->hasMask && (directory || !MatchFileName(entry->mask, LocalObjectName(item.get()),
                                                           caseSensitive_))) {
            continue;
        }
        // The item is handed over before any child is made, and nothing is queued or counted for
        // it.
        if (refreshMode_) {
            RefreshLocalChild(pair, std::move(item), data);
            continue;
        }
        ComparisonNode* child = AddSidedChild(pair, std::move(item), nullptr);
        if (child == nullptr) {
            continue;
        }
        child->RecordLocal(data);
        child->localLink = copiesOntoLocal && FileSystemObjectIsLink(child->Local().get());
        // Folders join the queue and are counted in no total; files add to the totals now and are
        // reported when the listing has ended.
        if (directory) {
            pending_.push_back(child);
        } else {
            ++filesSeen_;
            totalSize_ += static_cast<int64_t>(data.size);
            sink_->OnProgress(1);
        }
    }
}

// Puts the two sides in the order of source and target. For a local-only file and a remote source,
// the source is null and the file is the target.
ComparisonNode* SingleServerCompareOperation::AddSidedChild(
    ComparisonNode* pair, std::unique_ptr<FileSystemObject> local,
    std::unique_ptr<FileSystemObject> remote) {
    return remoteSource_ ? pair->AddChild(pair->entry, pair, std::move(remote), std::move(local))
                         : pair->AddChild(pair->entry, pair, std::move(local), std::move(remote));
}

// The empty path lists the current directory, so the change into remoteDirectory_ must have been
// completed. The flags are kept because, later, they tell whether names starting with '.' could
// have been hidden.
void SingleServerCompareOperation::StartListing() {
    sink_->OnStatus("Reading remote site directory...");
    listingFlags_ = ContentListingFlags(session_->GetOperatingSystem().GetSystemType(),
                                        session_->GetListOptions(0));
    SetStep(Step::kListing);
    listedInCallback_ = 0;
    if (const uint32_t code = connection_->OpenDirectory(listingFlags_, "");
        code != platform::kWouldBlock) {
        OnOpenDirectory(RemoteSide(), code);
    }
}

void SingleServerCompareOperation::OnOpenDirectory(uint32_t cookie, uint32_t code) {
    if (step_ != Step::kListing || code == platform::kWouldBlock) {
        return;
    }
    if (code == 0) {
        OnReadDirectory(cookie, 0);
    } else if (code == KMQ_E_FTP_REPLY(550)) {
        // Reply 550 to the listing is taken as an empty folder: it goes down the normal closing
        // path, which accepts this code, and local entries then stand without a remote side.
        OnCloseDirectory(cookie, KMQ_E_FTP_REPLY(550));
    } else {
        // A listing that cannot be opened loses this folder alone, and the walk goes on. An error
        // while reading ends the whole compare instead.
        connection_->CloseDirectory();
        SetStep(Step::kIdle);
        Fail("Failed to open the directory.\n\nThe directory will not be transferred.",
             kTopicWarning, code);
        PostNextPair();
    }
}

// Runs each time listing data is ready and reads until nothing more is at hand. It does not end
// the listing; OnCloseDirectory does. Calls that take 40 and then 25 entries show 40 and then 65
// in the status.
void SingleServerCompareOperation::OnReadDirectory(uint32_t, uint32_t code) {
    if (step_ != Step::kListing) {
        return;
    }
    if (code != 0) {
        connection_->CloseDirectory();
        Fail("An error occurred reading the directory.\nTerminating transfer.", kTopicCritical,
             code);
        PostFinish();
        return;
    }
    const ComparisonEntry* entry = CurrentEntry();
    uint32_t taken = 0;
    for (;;) {
        FileAttributes item;
        const uint32_t read = connection_->ReadDirectory(item);
        if (read == platform::kWouldBlock || read == KMQ_E_NO_MORE_ITEMS) {
            break;
        }
        // The rest of the listing is still read. OnCloseDirectory asks the connection about unread
        // lines and marks the listing as doubtful.
        if (read == KMQ_E_LINE_SKIPPED) {
            continue;
        }
        if (read != 0) {
            connection_->CloseDirectory();
            Fail("An error occurred retrieving a directory entry.\nTerminating transfer.",
                 kTopicCritical, kCompareSkipped);
            PostFinish();
            return;
        }
        if (IsDotName(item.GetName())) {
            continue;
        }
        if (entry->hasMask &&
            (item.IsDirectory() || !MatchFileName(entry->mask, item.GetName(), caseSensitive_))) {
            continue;
        }
        ++taken;
        PairRemoteEntry(item);
    }
    listedInCallback_ += taken;
    const std::string status = std::to_string(listedInCallback_) + " directory entries retrieved.";
    sink_->OnStatus(status.c_str());
}

void SingleServerCompareOperation::PairRemoteEntry(FileAttributes& item) {
    ComparisonNode* pair = current_;
    auto remote = std::make_unique<FileAttributes>(std::move(item));
    remote->SetPath(remoteDirectory_);
    if (remote->lastWritePrecision == TimePrecision::kUnknown) {
        // Read in part only: its name may be no truer than its time.
        listingUnread_ = true;
    }
    if (refreshMode_) {
        RefreshRemoteChild(pair, std::move(remote));
        return;
    }
    // A file present on both sides is counted twice, once for each side: 10 bytes here and 12
    // there add 2 files and 22 bytes.
    if (remote->IsRegularFile()) {
        ++filesSeen_;
        totalSize_ += static_cast<int64_t>(remote->size);
        sink_->OnProgress(1);
    }
    // With a.txt in slot 0 and b.txt in slot 1, a listed b.txt fills the free side of child 1, and
    // a listed c.txt becomes child 2 with a remote side only. A matched folder is not queued here,
    // since its local side already queued it. A remote folder that meets a local file is not
    // queued either; ReportFile names the conflict.
    const int64_t slot = index_.Take(remote->GetName());
    if (slot >= 0) {
        pair->children[static_cast<size_t>(slot)]->Remote() = std::move(remote);
        return;
    }
    // Read now, because the next line moves the object away.
    const bool directory = remote->IsDirectory();
    ComparisonNode* child = AddSidedChild(pair, nullptr, std::move(remote));
    if (child != nullptr && directory) {
        pending_.push_back(child);
    }
}

void SingleServerCompareOperation::OnCloseDirectory(uint32_t, uint32_t code) {
    if (step_ != Step::kListing || code == platform::kWouldBlock) {
        return;
    }
    // The count of unread lines is taken before the listing is closed. It adds to the mark that
    // PairRemoteEntry may have set for an unreadable time and never clears it.
    listingUnread_ = listingUnread_ || connection_->UnreadListingLines() != 0;
    connection_->CloseDirectory();
    SetStep(Step::kIdle);
    if (code != 0 && code != KMQ_E_FTP_REPLY(550)) {
        Fail("An error occurred while closing the directory.\nTerminating transfer.",
             kTopicCritical, code);
        PostFinish();
        return;
    }
    sink_->OnStatus("Directory listing completed.");
    index_.Clear();
    Helper()->post(CompareHelperWnd::kNextSize, 0, 0);
}

// Files are final once the listing ended; directories are reported when they are visited.
void SingleServerCompareOperation::ReportChildren() {
    ComparisonNode* pair = current_;
    if (currentIsFile_) {
        ReportFile(pair);
        return;
    }
    for (auto& child : pair->children) {
        if (!IsDirectoryPair(*child)) {
            ReportFile(child.get());
            continue;
        }
        // A linked folder, or one facing a file, is still pending; its visit reports it.
        if (!LocalLinkBarsPair(child.get()) && !IsKindConflict(child.get())) {
            // Only noted here. The folder is still further on in the queue, and ProcessNextPair
            // reads the mark on its visit to decide between probing the server and reporting the
            // folder as missing there.
            child->remoteUnsure = child->Local() && !child->Remote() &&
                                  ListingMayNotShow(LocalObjectName(child->Local().get()));
            if (refreshMode_) {
                ReportPair(child.get());  // not visited again: reported with its folder
            }
        }
    }
}

// The first case that fits wins, so a file is reported no more than once. Links and kind conflicts
// come first because they bar the pair whatever its times are. The type is filled in before the
// remaining cases, so those pairs reach the sink with one.
void SingleServerCompareOperation::ReportFile(ComparisonNode* file) {
    if (SourceIsUnresolvedLink(file)) {
        SkipUnresolvedSourceLink(file);
        return;
    }
    if (LocalLinkBarsPair(file)) {
        ReportLocalLink(file);
        return;
    }
    if (IsKindConflict(file)) {
        ReportKindConflict(file);
        return;
    }
    if (file->transferType < 0) {
        // A file on one side: typed without a question; a sized file has its type.
        const std::string name(file->Remote() ? std::string_view(RemoteName(*file))
                                              : LocalObjectName(file->Local().get()));
        file->transferType = TransferTypeForName(environment_, -1, defaultTransferType_, name);
    }
    // This case and the next must come before the plain report: neither side can be called newer,
    // and ReportPair alone would leave the result a success.
    if (file->unlistedRemote) {
        ReportUnlistedRemote(file);
        return;
    }
    if (HasUnreadableTime(file)) {
        ReportUnreadableTime(file);
        return;
    }
    ReportPair(file);
}

void SingleServerCompareOperation::ReportPair(ComparisonNode* pair) {
    // Any earlier transfer state is overwritten, so a pair reported again after a refresh counts
    // as freshly reported.
    pair->transferState = ComparisonNode::kStateReported;
    // Transfer types are chosen for files. A folder gets 0 so that it does not go out with the
    // undecided -1.
    if (pair->transferType < 0 && IsDirectoryPair(*pair)) {
        pair->transferType = 0;
    }
    if (refreshMode_) {
        sink_->OnPairRefreshed(pair);
    } else {
        sink_->OnPairCompared(pair);
    }
}

void SingleServerCompareOperation::RefreshLocalChild(ComparisonNode* pair,
                                                     std::unique_ptr<FileSystemObject> item,
                                                     const LocalFindData& data) {
    const std::string_view name = LocalObjectName(item.get());
    const bool directory = (data.attributes & kAttributeDirectory) != 0;
    // The exact name and kind are tried on all children before the looser match below. Otherwise a
    // local a.txt could be attached to a remote-only A.txt while its own pair stands further on.
    for (auto& child : pair->children) {
        if (child->Local() && LocalObjectName(child->Local().get()) == name &&
            ((child->localAttributes & kAttributeDirectory) != 0) == directory) {
            child->RecordLocal(data);
            return;
        }
    }
    // A remote-only pair gains its local side here, as after a download; Readme.TXT on the server
    // takes readme.txt. An item that fits no pair is dropped, as a refresh makes none.
    for (auto& child : pair->children) {
        if (!child->Local() && child->Remote() &&
            CompareNamesIgnoringCase(RemoteName(*child), name) == 0) {
            child->Local() = std::move(item);
            child->RecordLocal(data);
            child->localLink =
                TaskCopiesOntoLocal(*pair->entry) && FileSystemObjectIsLink(child->Local().get());
            return;
        }
    }
}

// A pair's remote side takes what the server lists now: a copy just made changed its time and
// size there.
void SingleServerCompareOperation::RefreshRemoteChild(ComparisonNode* pair,
                                                      std::unique_ptr<FileAttributes> remote) {
    for (auto& child : pair->children) {
        if (!child->Remote()) {
            continue;
        }
        auto& listed = static_cast<FileAttributes&>(*child->Remote());
        if (listed.GetName() == remote->GetName() &&
            listed.IsDirectory() == remote->IsDirectory()) {
            listed = *remote;
            // The old size belongs to the file as it was before the copy. Left in place, it would
            // be compared as if the server had just told it.
            child->RemoteSize() = 0;  // asked again
            return;
        }
    }
    // The counterpart for an upload: a local-only pair takes the newly listed remote entry,
    // ignoring case. This runs only when no existing remote side has that exact name and kind.
    for (auto& child : pair->children) {
        if (child->Local() && !child->Remote() &&
            CompareNamesIgnoringCase(LocalObjectName(child->Local().get()), remote->GetName()) ==
                0) {
            child->Remote() = std::move(remote);
            return;
        }
    }
}

// The pair is named by its local path. The log line adds its own full stop, so `why` must not end
// with one, while `warning` has to bring its own. The result is set before the sink hears of the
// pair.
void SingleServerCompareOperation::SkipPair(ComparisonNode* pair, std::string_view why,
                                            std::string_view warning) {
    std::string path;
    pair->entry->GetLocalPath(pair->Local().get(), path);
    LogKind("Skipping '" + path + "': " + std::string(why) + ".", kLogError);
    ReportCode(
        kTopicWarning, KMQ_E_TEXT,
        {std::string_view("'" + path + "' " + std::string(warning) + "  It will be skipped.")});
    result_ = kCompareSkipped;
    ReportPair(pair);
}

// Nothing there to copy or compare: said in the log only, and the pair is left out.
void SingleServerCompareOperation::SkipUnresolvedSourceLink(ComparisonNode* pair) {
    std::string path;
    // The link is named by its remote path, so the pair must have a remote side. The pair is not
    // handed to the sink.
    session_->GetOperatingSystem().GetFullPath(static_cast<const FileAttributes&>(*pair->Remote()),
                                               path);
    LogKind("Skipping transfer: unresolved link '" + path + "'.", kLogStatus);
    result_ = kCompareSkipped;
}

void SingleServerCompareOperation::ReportLocalLink(ComparisonNode* pair) {
    SkipPair(pair, "a symbolic link, which is never followed for writing",
             "is a symbolic link, which is never followed for writing.");
}

void SingleServerCompareOperation::ReportKindConflict(ComparisonNode* pair) {
    SkipPair(pair, "a file on one side, a directory on the other",
             "is a file on one side and a directory on the other.");
}

void SingleServerCompareOperation::ReportUnlistedRemote(ComparisonNode* pair) {
    // The dot-name reason is given only when every line of the listing was read. With an unread
    // line either cause is possible, and the second message is used.
    if (!listingUnread_ && ListingHidesDotNames(LocalObjectName(pair->Local().get()))) {
        SkipPair(pair,
                 "the server's listing leaves out names that start with '.', and the server has "
                 "this one, so neither copy is known to be newer",
                 "is left out of the server's listing, which leaves out names that start with "
                 "'.'.");
        return;
    }
    SkipPair(pair,
             "its line in the server's listing could not be read, so neither copy is known to be "
             "newer",
             "has a line in the server's listing that could not be read.");
}

void SingleServerCompareOperation::ReportUnreadableTime(ComparisonNode* pair) {
    SkipPair(pair, "its time on the server could not be read, so neither copy is known to be newer",
             "has a time on the server that could not be read.");
}
