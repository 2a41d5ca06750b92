#pragma once
// Compares a local tree with a tree on one FTP server, for every source/target combination of a
// synchronize profile's tasks, and reports every pair to its ICompareOperationSink. The compare
// lists each directory pair once (the local level, then the remote listing in the current
// directory), pairs the entries by name, then asks the server for the exact size of every file
// on both sides (SIZE, in the type the file would move in), one after the other. It never
// transfers, creates or deletes anything.
//
// Calling order: construct with the session cache; SetProfile; SetSink; Start. The sink gets
// OnCompareStarted, status texts, log records, pairs and last OnCompareComplete, inside which it
// may delete the operation. Cancel ends the compare at once, without OnCompareComplete; nothing
// posted before it runs afterwards.
//
// One side of a combination is local and the other on the server, either way round; a
// combination with both sides local or both remote is reported and skipped. A remote source is
// asked for its kind: entered as a folder first, then looked up in its folder as a file, whose
// local namesake is then looked up in turn.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "src/connection/interface/ConnectionSink.h"
#include "src/connection/session/ILogSink.h"
#include "src/operations/compare/CompareOperation.h"
#include "src/operations/compare/CompareTransferItem.h"
#include "src/operations/compare/ComparisonCache.h"
#include "src/operations/compare/PairNameIndex.h"
#include "src/operations/transfer/records/TransferEnvironment.h"
#include "src/store/SynchronizeProfile.h"
#include "src/util/local/LocalDirectory.h"

class Connection;
class FileAttributes;
class FileSystemObject;
class Session;
class ShellFileObject;

// What GetPairInfo tells of a pair. The objects and sessions stay the compare's.
struct ComparePairInfo {
    bool directory = false;            // the source side's kind when it has one, else the target's
    Session* sourceSession = nullptr;  // null for a local side
    FileSystemObject* sourceObject = nullptr;
    int64_t sourceSize = 0;  // what SIZE told, 0 when nothing
    Session* targetSession = nullptr;
    FileSystemObject* targetObject = nullptr;
    int64_t targetSize = 0;
};

// What Refresh did.
enum class RefreshResult : int32_t {
    kNothing = 0,        // no pair, no entry, or a root pair: not even the state is stored
    kStateSet = 1,       // the state is stored; nothing is read again (a state other than
                         // transferred, or a compare or refresh under way)
    kSiblingQueued = 2,  // the state is stored; a pair of the same folder is still queued
    kRereading = 3,      // the pair's folder is read again; OnPairRefreshed and
                         // OnRefreshComplete follow
};

class SingleServerCompareOperation final : public CompareOperation,
                                           public IConnectionSink,
                                           public ILogSink {
  public:
    // The side a remote target registers as with its connection.
    static constexpr uint32_t kSideSource = 1;
    static constexpr uint32_t kSideTarget = 2;

    // The environment gives the start directory (what relative local paths are taken from) and
    // the file types that decide a pair's transfer type.
    SingleServerCompareOperation(SessionCache* sessionCache, TransferEnvironment environment,
                                 const platform::Clock& clock = platform::systemClock());
    ~SingleServerCompareOperation() override;

    // Creates the helper target and keeps a copy of the profile; false when the target cannot
    // be made.
    bool SetProfile(const SynchronizeProfile& profile);

    double GetElapsedTime() const override;
    const char* GetSessionName() const override;
    void Start() override;
    int32_t Cancel() override;
    void ProcessNextTask() override;
    void ProcessNextPair(int32_t retry) override;
    void RetrieveNextSize(int32_t retry) override;
    void ReadDirectories(int32_t ok) override;
    void Finish(int32_t notify) override;
    void OnTimer(uint32_t id) override;

    // Fills the item for copying the pair in `direction` (kCompareSourceToTarget or
    // kCompareTargetToSource). False unless the pair's classification calls for a copy that
    // way: identical pairs, invalid pairs (different kinds among them) and copies against the
    // newer side are never made into items.
    bool MakeTransferItem(ComparisonNode* pair, CompareTransferItem& item, int32_t direction) const;

    // False without a pair, entry or information.
    bool GetPairInfo(const ComparisonNode* pair, ComparePairInfo& info) const;
    // Stores `state` as the pair's transfer state. A transferred pair (either way) has its folder
    // read again on both sides, when no pair of that folder is still queued, so that its pairs
    // are classified anew: the local entries and the listing are matched with the pairs there
    // (no pair is made), each child is handed to OnPairRefreshed, then OnRefreshComplete is
    // called, also when the reading fails. A remote source's root file is read again alone. Only
    // once the compare has ended, whichever way: while it runs the state is stored and nothing is
    // read.
    RefreshResult Refresh(ComparisonNode* pair, int32_t state);

    const ComparisonCache& GetCache() const { return cache_; }
    // Every combination was walked to its end: each pair not skipped was reported, so a failure
    // in the result is one of skipped pairs, not of a compare cut short.
    bool ReachedEnd() const { return reachedEnd_; }

    // ---- ILogSink ----
    void Log(int side, std::string_view text) override;

    // ---- IConnectionSink ----
    void OnConnectStatus(uint32_t cookie, uint32_t code) override;
    void OnDisconnect(uint32_t cookie, uint32_t code) override;
    void OnOpenDirectory(uint32_t cookie, uint32_t code) override;
    void OnReadDirectory(uint32_t cookie, uint32_t code) override;
    void OnCloseDirectory(uint32_t cookie, uint32_t code) override;
    void OnCreateDirectory(uint32_t, uint32_t) override {}
    void OnChangeDirectory(uint32_t cookie, uint32_t code) override;
    void OnGetCurrentDirectory(uint32_t cookie, uint32_t code, const char* path) override;
    void OnRemoveDirectory(uint32_t, uint32_t) override {}
    void OnOpenFile(uint32_t, uint32_t) override {}
    void OnRead(uint32_t, uint32_t) override {}
    void OnWrite(uint32_t, uint32_t) override {}
    void OnCloseFile(uint32_t, uint32_t) override {}
    void OnDeleteFile(uint32_t, uint32_t) override {}
    void OnRename(uint32_t, uint32_t) override {}
    void OnGetAttributes(uint32_t cookie, uint32_t code, FileAttributes* attributes) override;
    void OnGetSize(uint32_t cookie, uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) override;
    void OnSetPermissions(uint32_t, uint32_t) override {}
    void OnAbort(uint32_t, uint32_t) override {}
    void OnNoop(uint32_t, uint32_t) override {}
    void OnRawReply(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnForcedClose(uint32_t) override {}
    void OnSetPermissionsOctal(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnLog(uint32_t cookie, const MessageString* messages, int32_t count) override;
    void OnDataConnectionAddress(uint32_t, uint32_t, const sockaddr_in*) override {}

  private:
    // What the compare waits for; changed only by SetStep.
    enum class Step {
        kIdle,               // between steps, or a step is posted
        kConnecting,         // OnConnectStatus
        kLearningDirectory,  // OnGetCurrentDirectory of the login's PWD
        kChangingDirectory,  // OnChangeDirectory into the pair's remote directory
        kProbingDirectory,   // OnChangeDirectory into a folder a listing may have hidden
        kQualifying,         // OnGetCurrentDirectory: where a root entered by name is
        kCheckingFile,       // OnGetAttributes of a root file
        kListing,            // OnOpenDirectory, OnReadDirectory, OnCloseDirectory
        kSizing,             // OnGetSize of the file of sizing_
        kFinished,           // Finish or Cancel ran: nothing runs any more
    };
    void SetStep(Step step);
    bool Running() const { return step_ != Step::kFinished; }

    bool ChooseCombination();
    // Connects the chosen combination's session, or goes on with its connection.
    void ConnectCombination();
    // A folder read again matches its entries with the pairs there.
    void RefreshLocalChild(ComparisonNode* pair, std::unique_ptr<FileSystemObject> item,
                           const LocalFindData& data);
    void RefreshRemoteChild(ComparisonNode* pair, std::unique_ptr<FileAttributes> remote);
    void AdvanceCursors(const SynchronizeTask& task);
    // Takes the combination's session and connection; false when it cannot (Finish ran).
    bool OpenCombination(const SynchronizeTask& task, const SynchronizeSource& source,
                         const SynchronizeTarget& target);
    // A new cache entry for the combination, made current; null when none can be made.
    ComparisonEntry* AddEntry(const SynchronizeTask& task, const SynchronizeSource& source,
                              const SynchronizeTarget& target, bool remoteSource,
                              uint32_t sessionId);
    void BuildRoot();
    // The root's two sides; false when the combination ended instead.
    bool BuildLocalSourceRoot(ComparisonEntry& entry);
    bool BuildRemoteSourceRoot(ComparisonEntry& entry);
    // Where the remote source's root is entered, and the local target it faces: as a folder, or
    // (`asFile`, or a kind already known to be a file) as the file of that name in its folder.
    void VisitRemoteSourceRoot(bool asFile);
    // The remote source's root file: its one-item listing in the folder entered.
    void CheckRemoteFile();
    // The remote source's folder entered: its local target must be a folder still.
    bool LocalTargetFolderHolds(ComparisonNode* pair);
    // A pair of a remote source that cannot be compared: reported (without its sides when
    // `dropSides`), named with the warning, the path and the server's reply if any; the compare
    // ends with the skip.
    void SkipRootItem(ComparisonNode* pair, bool dropSides, std::string_view warning,
                      std::string_view path, std::string_view reply = {});
    // The connection cookie of the remote side.
    uint32_t RemoteSide() const { return remoteSource_ ? kSideSource : kSideTarget; }
    ComparisonNode* AddSidedChild(ComparisonNode* pair, std::unique_ptr<FileSystemObject> local,
                                  std::unique_ptr<FileSystemObject> remote);
    std::unique_ptr<ShellFileObject> OpenLocalRoot(ComparisonEntry& entry, std::string& tried);
    // Null when the path cannot be made absolute or names nothing.
    std::unique_ptr<ShellFileObject> OpenLocalPath(std::string_view text) const;
    // Why the local side of the combination cannot be opened (its path, or the folder of its
    // mask, is missing or unusable), with the system's reason; empty when it can.
    std::string LocalRootProblem() const;
    bool RemoteRootPath(std::string& remote) const;
    // Makes a remote path absolute against the login folder, unless the session enters paths by
    // name; false when the result is no path the server model takes.
    bool QualifyRemotePath(std::string& path) const;
    // Gives the connection back to the session cache (or drops it) and forgets the combination.
    void ReleaseCombination(bool park);
    void EndTask();
    void PostNextPair();
    void PostFinish();
    void Fail(const std::string& text, int32_t topic, uint32_t code);
    void LogKind(std::string_view text, int32_t kind);
    ComparisonEntry* CurrentEntry() const { return cache_.GetEntry(entryIndex_); }
    void StartChangeDirectory(const std::string& path);
    // The root pair's remote side is the folder at `path`.
    void SetRootFolder(const std::string& path);
    // The root entered by a relative name is at `path` (empty when the server did not say).
    void QualifyRoot(const std::string& path);
    // The remote path of a root file is no folder: true when it is now tried as the file of
    // that name in its folder.
    bool RetryRootAsFile();
    // Adds the current pair's local entries as its children; false when the level cannot be read.
    bool ReadLocalLevel(ComparisonNode* pair);
    // Names each entry of the folder that its listing left out (those the mask matches).
    void ReportLeftOut(const std::string& localPath, const std::vector<LeftOutEntry>& leftOut);
    void AddLocalChildren(ComparisonNode* pair,
                          std::vector<std::unique_ptr<FileSystemObject>>& items);
    void StartListing();
    // The next child of the current pair whose size is asked: a file on both sides; null when
    // none is left.
    ComparisonNode* NextPairToSize();
    bool MayBeUnlisted(const ComparisonNode& child) const;
    // Whether the current pair's listing may not have shown a local-only `name` that the server
    // has: a line of it could not be read, or it was asked without "a" and the name starts
    // with '.'.
    bool ListingMayNotShow(std::string_view name) const;
    bool ListingHidesDotNames(std::string_view name) const;
    // A tick of the postponed type question: waits on while prompts stay postponed, else sizes
    // the waiting pair again, asking now.
    void AskPostponedType();
    // Pairs one listed entry with the current pair's local entries.
    void PairRemoteEntry(FileAttributes& entry);
    // Reports the file children of the current pair, after its listing ended (the pair itself
    // when it is a file pair).
    void ReportChildren();
    void ReportFile(ComparisonNode* file);
    void ReportPair(ComparisonNode* pair);
    // Logs and warns that the pair is skipped (why, and the warning's words after its path) and
    // reports it; the compare then ends with the skip.
    void SkipPair(ComparisonNode* pair, std::string_view why, std::string_view warning);
    // The pair's sides are of different kinds: reported as such and not descended.
    void ReportKindConflict(ComparisonNode* pair);
    // A file pair with a listed time that could not be read: said so and skipped.
    void ReportUnreadableTime(ComparisonNode* pair);
    void ReportUnlistedRemote(ComparisonNode* pair);
    // Enters the remote folder of a local-only folder that a listing may have hidden.
    void ProbeRemoteFolder(ComparisonNode* pair);
    // The pair's local side is a link a copy would write through: reported, not descended.
    void ReportLocalLink(ComparisonNode* pair);
    // A source link that leads nowhere is logged and left out; the run fails.
    void SkipUnresolvedSourceLink(ComparisonNode* pair);

    // Relative local paths are taken from here; false when none can be made absolute.
    bool AbsoluteLocalPath(std::string_view text, std::string& result) const;

    const TransferEnvironment environment_;
    const std::string startDirectory_;
    const platform::Clock& clock_;
    Step step_ = Step::kIdle;
    SynchronizeProfile profile_;
    ComparisonCache cache_;
    int32_t entryIndex_ = -1;
    size_t taskCursor_ = 0;
    size_t sourceCursor_ = 0;
    size_t targetCursor_ = 0;
    int32_t taskIndex_ = 0;
    bool includeSubdirectories_ = true;
    std::string localPathText_;
    std::string remotePathText_;
    std::string sessionPath_;
    bool remoteSource_ = false;  // the source is the remote side

    uint32_t sessionId_ = 0;
    Session* session_ = nullptr;
    std::unique_ptr<Connection> connection_;
    bool initialDirectoryKnown_ = false;
    std::string hostAddress_;

    std::vector<ComparisonNode*> pending_;
    size_t pendingCursor_ = 0;
    ComparisonNode* current_ = nullptr;
    std::string remoteDirectory_;  // of the current pair
    // The current pair is a root file of a remote source, named remoteName_ in remoteDirectory_
    // and facing the local file at localTargetPath_.
    bool currentIsFile_ = false;
    std::string remoteName_;
    std::string localTargetPath_;
    // The remote source's root had no known kind when visited (it is entered as a folder first).
    bool remoteKindUnknown_ = false;
    // The local source names one file; the remote path was then tried as the file it faces.
    bool rootIsFile_ = false;
    bool rootTriedAsFile_ = false;
    bool caseSensitive_ = true;
    PairNameIndex index_;
    uint32_t listedInCallback_ = 0;
    size_t sizeCursor_ = 0;  // the next child of current_ to size
    ComparisonNode* sizing_ = nullptr;
    // The current pair's server listing had lines that could not be read, or read in part only
    // (a time that could not be read): a local file it did not show is asked for before it
    // counts as missing there.
    bool listingUnread_ = false;
    uint32_t listingFlags_ = 0;  // of the server listings this compare asks for
    // The type chosen for all files whose type nothing decides; -1 until one is.
    int32_t rememberedType_ = -1;

    int64_t filesSeen_ = 0;
    int64_t totalSize_ = 0;
    int64_t startMs_ = 0;
    bool cancelling_ = false;
    bool reachedEnd_ = false;
    // Refresh reads one folder again: no new pair, no further folder.
    bool refreshMode_ = false;
};
