#pragma once
// The base of the transfer engines: a message-driven state machine that moves files between
// two ends. It holds what every engine shares: the owner (ITransferOperationSink), the helper
// target, the byte and file counters, the run's timing and the per-file summary line.
//
// Calling order for an owner: construct; Initialize (false: delete it, nothing started);
// SetSink; Start; then only Abort; wait for OnTransferComplete, inside which the owner may
// delete the operation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/TargetTimer.h"
#include "src/connection/interface/ConnectionSink.h"
#include "src/operations/transfer/CutUploadRemoval.h"
#include "src/operations/transfer/TransferHelperWnd.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/records/ITransferOperationSink.h"
#include "src/operations/transfer/records/TransferEnvironment.h"
#include "src/operations/transfer/records/TransferFileRecord.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"
#include "src/util/ResultCodes.h"
#include "src/util/local/LocalFindData.h"

// Results of a run.
inline constexpr uint32_t kTransferFailed = KMQ_E_OPERATION_FAILED;
inline constexpr uint32_t kTransferCancelled = KMQ_E_CANCELLED;

// Sides of a transfer, also the cookies registered with the connections.
inline constexpr int32_t kSideSource = 1;
inline constexpr int32_t kSideTarget = 2;

// OpenFile and GetSize flags beyond the connection's own (upload, ASCII, server to server): the
// file is read, resumed at the offset, or replaces an existing target; binary moves it unchanged.
inline constexpr uint32_t kFileRead = 0x1;
inline constexpr uint32_t kFileResume = 0x4;
inline constexpr uint32_t kFileExisting = 0x8;
inline constexpr uint32_t kFileBinary = 0x20;

// Log line kinds.
inline constexpr int32_t kLogStatus = 4;
inline constexpr int32_t kLogWarning = 5;
inline constexpr int32_t kLogError = 6;

// What a run is busy with between the walk's steps: reading a listing, opening a file's ends,
// moving its data, asking the server what it stored, setting its permissions.
enum class TransferStage { Idle, Listing, Opening, Data, Checking, Permissions };

// The close ladder of an aborted run: ABOR once the connections went quiet, the data closed by
// force when no answer comes, at last the connections dropped.
enum class CloseLadderStep { None, Begin, SendAbort, AwaitAbort, AwaitForcedClose, Destroyed };

const char* TransferStageName(TransferStage stage);
const char* CloseStepName(CloseLadderStep step);

class Connection;
class FileAttributes;
class FileOperationDirectoryList;
class OperatingSystem;

class TransferOperation : public IConnectionSink {
  public:
    static constexpr uint32_t kTickTimer = 1;
    static constexpr uint32_t kCloseTimer = 2;
    static constexpr uint32_t kPromptTimer = 3;
    static constexpr uint32_t kTickMs = 500;

    // environment: what the run asks of the application; clock: the real-time source of the
    // run's timing.
    explicit TransferOperation(TransferEnvironment environment,
                               const platform::Clock& clock = platform::systemClock());
    virtual ~TransferOperation();
    TransferOperation(const TransferOperation&) = delete;
    TransferOperation& operator=(const TransferOperation&) = delete;

    // 1 or 2: the servers exchange data directly; 3: data passes through this client.
    virtual int32_t GetDataPathMode() = 0;
    virtual const char* GetSessionName() = 0;
    // Engines take what they need from params and call the base, which creates the helper
    // target; false when it cannot.
    virtual bool Initialize(TransferOperationParameters& params);
    virtual void SetSink(ITransferOperationSink* sink) { sink_ = sink; }
    // Timing and counters reset, the close ladder and stage at rest, the tick started; engines
    // then connect.
    virtual void Start();
    // Begins the close ladder; the result becomes KMQ_E_CANCELLED.
    virtual void Abort() = 0;
    virtual void ProcessNextItem(int32_t retry) = 0;
    virtual int32_t ProcessDirectory(int32_t exists) = 0;
    virtual void CloseDirectory() = 0;
    virtual void OpenFiles() = 0;
    virtual void CloseFiles(int32_t deleteTarget) = 0;
    // Stops the timers and reports the result to the sink.
    virtual void Finish() = 0;
    virtual void CloseStep() = 0;
    virtual void Reconnect(int32_t side) = 0;
    // The run's timers: the tick (the listing's count, progress, the close ladder while
    // aborting), the close ladder's own and the postponed prompt's.
    virtual int32_t OnTimer(uint32_t timerId);
    // A null text does nothing; a negative length means the whole text.
    virtual void Log(int32_t side, const char* text, int32_t kind, int32_t length) = 0;

    int64_t GetTotalBytes() const { return totalBytes_; }
    int64_t GetDoneBytes() const { return doneBytes_ + fileBytes_; }
    int64_t GetFileSize() const { return fileSize_; }
    int64_t GetFileBytes() const { return fileBytes_; }
    int32_t GetFileNumber() const { return fileNumber_; }
    int32_t GetFileCount() const { return fileCount_; }
    int32_t GetSkippedCount() const { return skipped_; }
    uint32_t GetResult() const { return result_; }
    // Days since Start.
    double GetElapsedTime() const;
    // Finished segments plus the running one.
    double GetActiveSeconds() const;
    // Bytes per active second; 0 without active time.
    double GetRate() const;
    // The run's cut uploads are dealt with (the helper's message): the owner hears the result.
    void CutUploadsRemoved();
    // Where the run's state changes are told, one "what: from -> to" line each; none by default.
    void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

    // ---- IConnectionSink: what every engine answers alike; the rest is each engine's ----
    void OnConnectStatus(uint32_t, uint32_t) override {}
    void OnDisconnect(uint32_t, uint32_t) override {}
    // A listing's opening: its entries are read; an empty or missing folder ends it; any other
    // refusal skips the directory.
    void OnOpenDirectory(uint32_t cookie, uint32_t code) final;
    void OnReadDirectory(uint32_t, uint32_t) override {}
    void OnCloseDirectory(uint32_t, uint32_t) override {}
    void OnCreateDirectory(uint32_t, uint32_t) override {}
    void OnChangeDirectory(uint32_t, uint32_t) override {}
    void OnGetCurrentDirectory(uint32_t, uint32_t, const char*) override {}
    void OnRemoveDirectory(uint32_t, uint32_t) override {}
    void OnOpenFile(uint32_t, uint32_t) override {}
    void OnRead(uint32_t, uint32_t) override {}
    void OnWrite(uint32_t, uint32_t) override {}
    void OnCloseFile(uint32_t, uint32_t) override {}
    void OnDeleteFile(uint32_t, uint32_t) override {}
    void OnRename(uint32_t, uint32_t) override {}
    void OnGetAttributes(uint32_t, uint32_t, FileAttributes*) override {}
    void OnGetSize(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void OnSetPermissions(uint32_t, uint32_t) override {}
    void OnAbort(uint32_t, uint32_t) override {}
    void OnNoop(uint32_t, uint32_t) override {}
    void OnRawReply(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnForcedClose(uint32_t) override {}
    void OnSetPermissionsOctal(uint32_t, uint32_t, const ReplyLines*) override {}
    // A connection's log lines, to the owner when the transfer log is on.
    void OnLog(uint32_t cookie, const MessageString* messages, int32_t count) final;
    void OnDataConnectionAddress(uint32_t, uint32_t, const sockaddr_in*) override {}

  protected:
    // What the owner asked for; handed back with the connections when the run ends.
    struct Request {
        TransferRunMode mode = TransferRunMode::QueueItem;
        int32_t requestedType = -1;
        int32_t rememberedType = -1;
        OverwriteMode overwriteForAll = OverwriteMode::Ask;
        std::string text;
        std::vector<FileSystemObject*> topItems;
        FileSystemObject* targetObject = nullptr;
    };

    // The run's mode, id and text from params.
    void TakeRequest(const TransferOperationParameters& params);
    // The types, the overwrite rule and the items from params, and the totals of the plain files
    // among the items: remote ones when remoteOs is given, local ones otherwise.
    void TakeItems(const TransferOperationParameters& params, OperatingSystem* remoteOs);
    // The parameters handed back when the run ends; the engine adds its sessions and
    // connections.
    TransferOperationParameters ReturnedParameters() const;
    // The run is over: what it left of uploads it gave up part way is removed from the target
    // server first (over the target connection of params, which comes back with them), then the
    // owner hears the result. The owner may delete the operation inside that call: nothing may
    // be touched after this one.
    void CompleteRun(TransferOperationParameters params, uint32_t result);

    // A connection's connect status: progress is shown, a failure or cancel ends the run. True
    // once logged in. connectedText, when given, is shown for an established connection.
    bool ConnectStatusLoggedIn(uint32_t code, const char* connectedText, const std::string& host);

    // The engine's steps that the shared rules lead to.
    // A refused step that comes with the loss of a connection is that loss, which redoes it:
    // true when the step is left to the reconnect. None by default.
    virtual bool FailureIsTheLoss(uint32_t code) { return false; }
    // The listing's entries that arrived, into the level being read.
    virtual void ReadListing() = 0;
    // Both ends of the current file open at `offset`.
    virtual void OpenBothEnds(int64_t offset) = 0;
    // The file is not moved: counted as skipped, and the walk goes on.
    virtual void SkipFile() = 0;
    // The sizes decide: the engine asks the one the rules need next.
    virtual void AskSizes() = 0;

    // Acts on what the overwrite rule says once the target's existence and both last-write
    // times are known; `side` is where the skip is logged.
    void DecideOnRecords(int32_t side, OverwriteMode overwrite, bool reconnectResume,
                         const FileRecord& target, const FileRecord& source);
    // The open flags of a file's end: read for the source; for the target, written, replacing
    // or resuming a target that exists unless it is overwritten whatever it holds.
    static uint32_t FileOpenFlags(bool source, bool ascii, bool targetExists,
                                  OverwriteMode overwrite, int64_t offset);
    // What a one-item listing says of a file: it exists, with the listed size and times.
    static FileRecord ListedRecord(const FileAttributes& attributes);

    // A new file: its reconnects are counted from none, and its source is not noted yet. Each
    // file gets at most "Retry Attempts" reconnects (at least one), so a server that drops every
    // try cannot keep the run going forever.
    void NewFile();
    // False, and the run has ended failed, when the file's reconnects are used up, or when the
    // walk stands inside a folder entered by name, which a new login cannot find again.
    bool MayReconnect(bool insideFolderEnteredByName);
    void CountReconnect() { ++reconnectsThisFile_; }
    // A connection was lost: the run fails unless the reconnect mends it. A mended loss redoes
    // the item in hand, so the result goes back to what it was when the walk moved on to that
    // item: a failure settled before stays a failure of the run, while one that the item met on
    // its way to the loss (an end's error, or the other server's refusal, told before the
    // disconnect) goes with the item's first try.
    void NoteLoss();
    void LossMended();
    // The source version and the offset of the write about to open; it counts once the target
    // takes it.
    void NoteFileSource(int64_t offset, const SourceVersion& version);
    // A resume goes on only while the source is the one this run's bytes came from.
    bool SourceUnchanged(const SourceVersion& now) const;
    // Where the item in hand goes on after a loss, from its target's size now: only after what
    // this run wrote there, else 0.
    int64_t ResumeOffsetNow(int64_t sizeNow) const;
    // Whether a write of this run may have reached the item's target.
    bool TargetWritten() const { return record_.written; }
    // The server took REST and did not honour it: the file resumes no more, and moves again from
    // its first byte.
    void NoteRestartFailed() { restartFailed_ = true; }
    bool RestartFailed() const { return restartFailed_; }

    // A file whose ends both closed normally, where the rules want the size its target then says
    // it stored (SIZE, in binary): the answer reaches the engine's OnGetSize in the Checking
    // stage, which hands it to StoredSizeAnswered.
    void CheckStoredSize(Connection& target, int32_t side, const std::string& name);
    // What SIZE said of the target against the source's size in bytes: whole, or a cut to resume
    // (a restart not honoured moves the file again from its start).
    void StoredSizeAnswered(uint32_t code, int64_t stored, int64_t sourceSize, int64_t offset,
                            const std::string& targetPath);
    // The file arrived whole: its summary, its stamp or permissions, then the next item.
    virtual void FileWhole() = 0;
    // A file that its ends took short of its size (or, after a resume, other than it should be)
    // goes on as after a loss: it resumes, or starts again when its restart failed.
    virtual void ResumeCutFile(const std::string& text) = 0;

    TransferStage Stage() const { return stage_; }
    void SetStage(TransferStage to);
    CloseLadderStep GetCloseStep() const { return closeStep_; }
    // Enters a close step that waits `wait` seconds counted from `since`.
    void SetCloseStep(CloseLadderStep to, int64_t since = 0, int64_t wait = 0);
    // Whole seconds since the current close step began, and how long it waits.
    int64_t CloseStepSeconds() const;
    int64_t CloseStepWait() const { return stepWait_; }
    // One step of the close ladder; each rung's work is the engine's.
    void ClimbCloseLadder();
    // The rungs: ABOR sent, the data closed by force, the connections dropped.
    virtual void CloseLadderAbort() {}
    virtual void CloseLadderForce() {}
    virtual void CloseLadderDrop() {}
    // The run ends cancelled.
    virtual void EndCancelled();
    // Tells the trace of a change of one of the run's states.
    void TraceChange(const char* what, const char* from, const char* to) const;

    // The tick of a run (status, progress, the close ladder while aborting).
    bool StartTickTimer();
    // The close ladder goes on by the tick, else by its own timer, else by a posted step.
    void ArmCloseLadder();
    void StartPromptTimer();
    void StopPromptTimer() { promptTimer_.stop(); }
    void StopTimers();
    // A question the application does not allow now waits: the prompt timer asks it again
    // once prompts are allowed, through ReplayPrompt. False when it can be asked now.
    enum class PendingPrompt { None, TransferType, Overwrite };
    bool PostponePrompt(PendingPrompt kind);
    void AskPostponedPrompt();
    virtual void ReplayPrompt(PendingPrompt kind) {}

    // The report of a failed step; the run's result becomes a failure.
    void Fail(const std::string& text, int32_t topic);
    void PostNextItem(int32_t retry);
    // Asks whether an existing target is replaced, skipped or resumed; an answer "for all" is
    // kept for the rest of the run. The chosen overwrite mode, or none when nobody could answer
    // or the question was cancelled: the run has ended then. inLevel: the file is inside a folder.
    // targetPath: the target as the user knows it, for a question nobody can answer.
    std::optional<OverwriteMode> AskOverwrite(uint32_t choices, bool resumePossible, bool inLevel,
                                              const std::string& targetName,
                                              const std::string& targetPath);
    // A question went unanswered: tells what was wanted when nobody could answer it (`question`
    // names it), and ends the run cancelled.
    void EndUnanswered(const std::string& question);
    // The walk's item as it stands: its information, from the server through remoteOs when given,
    // else from the disk. False when the item is skipped (unknown, or a remote link that does not
    // resolve); the walk then goes on. relative: the source moves by name.
    bool TakeItemInformation(FileSystemObject* item, OperatingSystem* remoteOs, bool relative,
                             LocalFindData& info);
    // A file's transfer type settled: its own or the remembered one, else asked (now, or once
    // prompts are allowed). False while the question waits or when it was cancelled.
    bool SettleTransferType(int32_t& transferType, const std::string& sourceName);
    // The target refused to make a directory: refused for lack of permission (or as existing),
    // the directory is skipped; any other failure ends the run.
    // The server's reply to the command it refused a file with (`code`), or a stand-in when it
    // gave none.
    static std::string RefusalReply(uint32_t code, Connection* connection);
    // Reports that the server would not open the file at `remotePath`, in the words of `reply`.
    void FailFileRefused(const std::string& remotePath, const std::string& reply);
    // The MKD of `directory` failed with `code`; `connection` holds the server's reply.
    void DirectoryNotMade(uint32_t code, const std::string& directory, Connection* connection);
    // Fail, and the run ends.
    void FailRun(const std::string& text, int32_t topic);
    // The walk may hold no more: the run ends as out of memory, saying why.
    void FailWalkFull(const FileOperationDirectoryList& list);
    // The walk goes down into the directory item `item`: a level is pushed for it below `level`,
    // its path there the current level's with `name` added by `appendName`, and `level` becomes
    // the new one. False, the item failed and the walk goes on, when the tree is too deep.
    bool EnterDirectoryLevel(
        FileOperationDirectoryList& list, int32_t& level, FileSystemObject* item,
        const std::string& name, int32_t side, const std::string& sourcePath,
        const std::function<void(std::string&, const std::string&)>& appendName);
    // A log line that says why a file or a folder was not moved: it goes to the log as ever and,
    // in the same words, to the report at topic 101, where a failing run tells its errors (the
    // only thing the user sees under /Q). The result is the caller's to set.
    void LogFailure(int32_t side, const std::string& text, int32_t kind);
    // The walk could not enter the remote folder that an item lies in: told with the server's
    // reply, and the run fails.
    void FailFolderNotEntered(int32_t side, const std::string& folder, Connection* connection);

    void ResumeTiming();
    void PauseTiming();
    void FileCompleted();
    void LogTransferSummary(int32_t side);
    // The "Transfer(%08X): " line of Log: the prefix, then `length` bytes of text.
    std::string FormatLogLine(const char* prefix, const char* text, int32_t length) const;
    // Real time as 100-ns ticks since 1601.
    int64_t NowTicks() const;
    // What a lost connection is reported as: its code and that code's text; for a close by the
    // server, the server's reason when its last reply gave one.
    static std::string ConnectionLossText(uint32_t code, Connection* connection);
    // Keeps that text as the last error and logs it, on one line.
    void LogConnectionLoss(int32_t side, uint32_t code, Connection* connection);
    // The record of the item's target (see TargetRecord), told what happens to it:
    // The local target file was opened for the write noted last.
    void LocalTargetOpened();
    // A server took the write noted last into directory/name (heldNow: what its checks just found
    // there; acknowledged: see WriteTaken); a copy given up part way is dealt with at the end.
    void RemoteTargetTaken(const std::string& directory, const std::string& name,
                           const KnownTarget& heldNow, bool acknowledged);
    // The server acknowledged a write it was told to take before.
    void TargetWriteAcknowledged();
    // The server refused a write's transfer command: one it was told to take before goes from the
    // record, which holds what earlier tries wrote.
    void TargetWriteNotTaken();
    // The server ended the write with a failure reply of its own.
    void TargetWriteRefused() { record_.refused = true; }
    // Every byte was sent and the server answered success; its stored size is not checked yet.
    void TargetAllSent() { record_.allSent = true; }
    // The target holds the whole file: a copy an earlier try of this item left cut short is
    // repaired, and nothing is to be said or done of it any more.
    void TargetWhole();
    // The item is given up: a server's copy this run may have written and that is not known
    // whole is dealt with when the run ends.
    void TargetGivenUp();
    // How far the write in hand has gone: the bytes written or sent.
    virtual int64_t WrittenUpToNow() const { return fileBytes_; }

    TransferHelperWnd* Helper() const { return helper_.get(); }
    const TransferEnvironment environment_;
    const platform::Clock& clock_;
    ITransferOperationSink* sink_ = nullptr;
    int32_t id_ = -1;
    uint32_t result_ = 0;
    int32_t defaultType_ = -1;
    std::string lastErrorText_;
    int64_t fileBytes_ = 0;
    int64_t fileSize_ = 0;
    int32_t fileNumber_ = 0;
    int32_t fileCount_ = 0;
    int64_t doneBytes_ = 0;
    int64_t totalBytes_ = 0;
    int32_t skipped_ = 0;
    int64_t movedBytes_ = 0;
    int64_t startTime_ = 0;
    int64_t segmentStart_ = 0;
    int64_t activeTime_ = 0;
    bool timing_ = false;
    bool aborting_ = false;
    bool finished_ = false;
    Request request_;
    PendingPrompt pendingPrompt_ = PendingPrompt::None;
    int64_t lastActivity_ = 0;      // the last answer of a connection, in ticks
    uint32_t listedEntries_ = 0;    // entries kept from the listing being read
    uint32_t reportedEntries_ = 0;  // the count last shown

  private:
    std::unique_ptr<TransferHelperWnd> helper_;
    // After the helper they tick on: they are killed before it goes.
    platform::TargetTimer tickTimer_{kTickTimer};
    platform::TargetTimer closeTimer_{kCloseTimer};
    platform::TargetTimer promptTimer_{kPromptTimer};
    TransferStage stage_ = TransferStage::Idle;
    CloseLadderStep closeStep_ = CloseLadderStep::None;
    int64_t stepTime_ = 0;
    int64_t stepWait_ = 0;
    std::function<void(const std::string&)> trace_;
    TargetRecord record_;             // the item in hand's target
    TargetRecord recordBeforeWrite_;  // as it was before the last write was taken
    bool writeUnanswered_ = false;    // that write awaits the server's start reply
    SourceVersion openingSource_;     // the write about to open: its source and offset
    int64_t openingOffset_ = 0;
    std::string targetDirectory_;  // the item's target on a server; none for a local one
    std::string targetName_;
    std::vector<CutTarget> cutTargets_;
    int32_t reconnectsThisFile_ = 0;
    bool restartFailed_ = false;
    uint32_t resultBeforeItem_ = 0;  // as the walk last moved on; see NoteLoss
    // The removal of the cut uploads, and the completion it holds back.
    std::unique_ptr<CutUploadRemoval> removal_;
    std::unique_ptr<TransferOperationParameters> heldParams_;
    uint32_t heldResult_ = 0;
};
