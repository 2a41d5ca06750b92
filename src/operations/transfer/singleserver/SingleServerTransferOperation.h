#pragma once
// Copies files and directory trees between one FTP server and the local disk: a download when
// the parameters name a source session, an upload when they name a target session. It walks
// the source items depth first, decides per file its target name, whether an existing target
// is overwritten, skipped or resumed and whether it moves as ASCII or binary, then moves it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/interface/ConnectionSink.h"
#include "src/operations/transfer/TransferOperation.h"
#include "src/util/local/LocalDirectory.h"
#include "src/util/local/LocalFindData.h"

class SingleServerTransferOperation final : public TransferOperation {
  public:
    explicit SingleServerTransferOperation(TransferEnvironment environment,
                                           const platform::Clock& clock = platform::systemClock());
    ~SingleServerTransferOperation() override;

    // ---- TransferOperation ----
    int32_t GetDataPathMode() override { return 3; }
    const char* GetSessionName() override;
    bool Initialize(TransferOperationParameters& params) override;
    void Start() override;
    void Abort() override;
    void ProcessNextItem(int32_t retry) override;
    int32_t ProcessDirectory(int32_t exists) override;
    void CloseDirectory() override;
    void OpenFiles() override;
    void CloseFiles(int32_t deleteTarget) override;
    void Finish() override;
    void CloseStep() override;
    void Reconnect(int32_t side) override;
    void Log(int32_t side, const char* text, int32_t kind, int32_t length) override;

    // ---- IConnectionSink ----
    void OnConnectStatus(uint32_t cookie, uint32_t code) override;
    void OnDisconnect(uint32_t cookie, uint32_t code) override;
    void OnReadDirectory(uint32_t cookie, uint32_t code) override;
    void OnCloseDirectory(uint32_t cookie, uint32_t code) override;
    void OnCreateDirectory(uint32_t cookie, uint32_t code) override;
    void OnChangeDirectory(uint32_t cookie, uint32_t code) override;
    void OnGetCurrentDirectory(uint32_t cookie, uint32_t code, const char* path) override;
    void OnOpenFile(uint32_t cookie, uint32_t code) override;
    void OnRead(uint32_t cookie, uint32_t code) override;
    void OnWrite(uint32_t cookie, uint32_t code) override;
    void OnCloseFile(uint32_t cookie, uint32_t code) override;
    void OnGetAttributes(uint32_t cookie, uint32_t code, FileAttributes* attributes) override;
    void OnGetSize(uint32_t cookie, uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) override;
    void OnSetPermissions(uint32_t cookie, uint32_t code) override;
    void OnAbort(uint32_t cookie, uint32_t code) override;

  private:
    struct State;

    void CloseLadderAbort() override;
    void CloseLadderForce() override { CloseLocal(); }
    void CloseLadderDrop() override;

    int32_t Side() const;
    bool IsDownload() const;
    bool Connected() const;
    // A failure that comes with the loss of the connection is that loss: the disconnect that
    // follows reconnects and redoes the step, so the failure is neither reported nor counted. A
    // 421 announces the loss: the connection is closed then rather than waited for.
    bool FailureIsTheLoss(uint32_t code) override;
    // A call that does not answer 10035 is answered at once through its callback.
    void Answer(uint32_t code, void (SingleServerTransferOperation::*callback)(uint32_t, uint32_t));
    // Sends the permissions for the target when set; true while their answer is awaited.
    bool SendTargetPermissions(const std::string& permissions);
    // The item's names: its kind, the source's names, the target's, the absolute paths.
    void BuildNames(const LocalFindData& info);
    // Whether the item is a directory; true for "." or "..", the whole folder as a pattern.
    bool DecideItemKind(const LocalFindData& info);
    void NameSource(const LocalFindData& info, bool pattern);
    // The target's name as the source's name gives it.
    std::string DerivedTargetName(const std::string& itemName) const;
    // False when the run ended on the target.
    bool NameLocalTarget(const std::string& derived);
    bool NameRemoteTargetOf(const std::string& derived);
    void MakePathsAbsolute();
    void ChangeToItemDirectory();
    void ReplayPrompt(PendingPrompt kind) override;
    // The walk's level is done: up one level, or the run is done.
    void EndLevel();
    // Relative mode: back to the current level's folder by the path taken to it, having left
    // the folder `left` (a level just ended, or a folder entered and given up); stops the run
    // where no path is known.
    void ChangeUp(const std::string& left);
    // Relative mode: a change by `name` made the folder of `level` current.
    void NoteFolderReached(int32_t level, const std::string& name);
    void DecideItemChange();
    void ContinueDirectory();
    bool CheckQueueTarget(FileAttributes& target);
    bool RelativeMode() const;
    void EnterRemoteDirectory(const std::string& path, int32_t kind);
    std::string DirectoryByName(const std::string& name) const;
    void CheckTarget();
    void DecideBeforeSize();
    // The overwrite rules with the records as known; may ask the size.
    void DecideOnRecords();
    void AskSizes() override;
    // An upload's target as its size query found it; true when the size rules go on.
    bool SettleUploadTarget(uint32_t code, bool binary);
    // The size the server gave the remote file; whether and where the file can resume.
    void NoteSize(int64_t size, bool binary);
    // The source's size in bytes as far as known: a download's announced size, an upload's local
    // one; -1 when unknown.
    int64_t SourceSize() const;
    void FileWhole() override;
    // What the target's checks of this try found there (see TargetBefore).
    KnownTarget TargetHeldNow() const;
    KnownTarget KnownWithoutAsking() const;
    void OpenBothEnds(int64_t offset) override;
    void SkipFile() override;
    void FailFile(const std::string& logText);
    // A local file that could not be opened, written or read, in the system's words for the
    // error: logged now; the text for the report, with its path, is returned.
    std::string LocalFileErrorReport(const char* what, const std::string& path, int error);
    // The same, reported at the topic at once.
    void ReportLocalFileError(const char* what, const std::string& path, int error, int32_t topic);
    // The same, and the file fails.
    void LocalFileFailed(const char* what, const std::string& path, int error, int32_t topic);
    // A local disk error of the file at `path`, wherever it struck (the target's folder, open or
    // write, the source's open or read): true when it cancelled the run (a full disk), told here;
    // false when the file alone fails, which the caller tells.
    bool LocalDiskCancelledRun(const char* what, const std::string& path, int error);
    bool OpenLocalTarget();
    // Download: the destination tree, held from its root down by folder descriptors.
    void OpenLocalTree(const std::string& givenRoot);
    // The local tree refused the target (a symbolic link where it lies, or a FIFO or socket at
    // it): the item fails with a message that begins with what became of it.
    void FailRefusedTarget(const char* what = "Skipping transfer");
    // An upload's source file opened at the resume offset; false (the file is skipped) when it
    // cannot be.
    bool OpenLocalSource();
    // False when the local file cannot take the data: the file has failed, or the run is
    // cancelled (a full disk).
    bool WriteLocal(const char* data, size_t length);
    void LocalWriteFailed(int error);
    void DrainDownload();
    void ResumeCutFile(const std::string& text) override;
    void PumpUpload();
    // The file in hand fails part way (its local end could not be read, written or opened): the
    // server is told to stop, the answer skips the file, and what an upload wrote of it becomes
    // a cut upload. `report`, when given, is the failure told once the file is skipped for good.
    void GiveUpFile(std::string report = {});
    // An upload's STOR went and the connection was lost before its answer: the server may have
    // made or truncated the file, so the record takes it as a write it never acknowledged.
    void NoteUnansweredStore();
    // A failed close is kept in the state for the file's end to tell.
    void CloseLocal();
    // With the save flag set: the session's restart record is cleared and, unless every item was
    // done, replaced by this run's state.
    void SaveRestartRecord();
    // Takes the run's state from the session's restart record; false when there is none or it
    // does not fit this run.
    bool RestoreFromRecord();
    void StampTarget();
    void ReadListing() override;
    // A directory item's level: listed from the server, or read from the disk and the directory
    // made on the server unless it exists.
    void ReadRemoteLevel(int32_t exists);
    void ReadLocalLevel(int32_t exists);
    // The local entries of the folder (or the pattern's matches) added to the level, counted in
    // `taken`; returns the folder's read error, or 0.
    uint32_t AddLocalEntries(uint32_t& taken);
    // Names each entry of the folder that its listing left out (those the pattern matches).
    void ReportLeftOut(const FileSystemObject& folder, const std::vector<LeftOutEntry>& leftOut);
    // Before the current item is redone after a loss: a folder whose listing or creation the
    // loss cut is taken back, to be entered anew.
    void TakeBackEnteredDirectory();
    int32_t DecideTransferType(const std::string& name) const;

    std::unique_ptr<State> state_;
};
