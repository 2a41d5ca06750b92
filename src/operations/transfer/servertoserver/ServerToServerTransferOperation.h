#pragma once
// Copies files and directory trees from one FTP server (side 1) to another (side 2). Where it
// can, the servers exchange the data directly: one is asked for a passive address, the other is
// told to connect there, and the transfer commands go over both control connections. When that
// fails or is disabled the data passes through this client. The walk and the overwrite, resume
// and type rules are the ones every transfer shares.

#include <cstdint>
#include <memory>
#include <string>

#include "src/connection/interface/ConnectionSink.h"
#include "src/operations/transfer/TransferOperation.h"
#include "src/util/local/LocalFindData.h"

class Connection;
enum class EndState;

class ServerToServerTransferOperation final : public TransferOperation {
  public:
    explicit ServerToServerTransferOperation(
        TransferEnvironment environment, const platform::Clock& clock = platform::systemClock());
    ~ServerToServerTransferOperation() override;

    // ---- TransferOperation ----
    int32_t GetDataPathMode() override;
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
    void OnDataConnectionAddress(uint32_t cookie, uint32_t code,
                                 const sockaddr_in* address) override;

  private:
    struct State;

    void CloseLadderAbort() override;
    void CloseLadderForce() override;
    void CloseLadderDrop() override;
    void EndCancelled() override;

    Connection* Conn(int32_t side) const;
    bool BothConnected() const;
    void ConnectSide(int32_t side);
    // After a loss: both sides log in again.
    void LogInAgain();
    void ReadWorkingDirectory(int32_t side);
    // True (the run fails) when an item would be copied onto itself or into its own tree.
    bool RefuseCopyOntoItself();
    // Calls the callback at once for an answer that is not pending.
    void Answer(int32_t side, uint32_t code,
                void (ServerToServerTransferOperation::*callback)(uint32_t, uint32_t));

    // True when the side's server directory is unknown or tree detection is off: that side
    // moves by name (CWD into a folder, back by the path taken at its end) and names files bare.
    bool RelativeMode(int32_t side) const;
    void ReplayPrompt(PendingPrompt kind) override;

    // Walk.
    // The current item from its information on: names, then the directory changes.
    void ProcessItem();
    // Moving by name on `side`: back to the folder of the level above by the path taken to it;
    // stops the run where no path is known.
    void ChangeUp(int32_t side);
    // Moving by name on `side`: a change by `name` made the folder of `level` current.
    void NoteFolderReached(int32_t side, int32_t level, const std::string& name);
    void ContinueDirectory();
    // The item's names: its kind, the source's names, the target's, the absolute paths.
    void BuildNames(const LocalFindData& info);
    // Whether the item is a directory; true for "." or "..", the whole folder as a pattern.
    bool DecideItemKind(const LocalFindData& info);
    void NameSource(const LocalFindData& info, bool pattern);
    // The target's name as the source's name gives it.
    std::string DerivedTargetName(const std::string& itemName) const;
    void NameTarget(const std::string& derived);
    void MakeSourcePathsAbsolute();
    void ChangeDirectory(int32_t side, const std::string& path, int32_t purpose);
    // The answers of the source's change into the item and the target's into its directory.
    void OnSourceItemChange(uint32_t code);
    void OnTargetDirectoryChange(uint32_t code);
    // The target's folder does not exist: the run stops.
    void StopOnMissingTarget(const std::string& folder);
    void AfterSourceChange();
    void AfterTargetChange();
    // The source's folder listed, once the target has its folder.
    void ListSource();
    void ReadListing() override;

    // Checks and decisions.
    void CheckTarget();
    void CheckSource();
    void Decide();
    void AskSize(int32_t side);
    // With the records known, the source's size comes next.
    void AskSizes() override { AskSize(kSideSource); }
    void DecideWithSizes();
    void OpenBothEnds(int64_t offset) override;
    void SkipFile() override;

    // Opening and moving.
    uint32_t FileFlags(int32_t side) const;
    void OpenEnd(int32_t side);
    // A direct exchange opens the target first; true when the source follows now, on the
    // target's open answer `code`.
    bool SourceFollowsTarget(uint32_t code) const;
    // An end's open answered: the data moves once both are open; or the file fails.
    void EndOpened(int32_t side);
    void EndRefused(int32_t side, uint32_t code);
    // A direct exchange: once one server has given its final reply, the other's is due within
    // "Timeout". Called at either event, in whichever order the replies are read.
    void BoundWaitOnceOtherEnded(int32_t side);
    void RequestAddress(int32_t side);
    void FallBack();
    // Every change of an end's state goes through here and is traced.
    void SetEnd(int32_t side, EndState to);
    // Stops an end that is opening or open; its answer settles the failed file.
    void StopEnd(int32_t side);
    void FailFile();
    void SettleFailedFile();
    // Relay: an end's read or write failed (report: the source's failure is reported, not only
    // logged). The file fails, unless the connection went with it: that loss redoes the file.
    void RelayEndFailed(int32_t side, bool report);
    void MoveData();
    // Relay: the source's next block; false when there is none to move now (the data waits or
    // ended, or the read failed the file).
    bool ReadFromSource(const char*& data, uint32_t& length);
    // Both ends closed normally: the file is whole.
    void FileClosed();
    // The source's size in bytes as far as known (SIZE in binary, or a listing that counts
    // bytes); -1 when unknown or the file moves as ASCII.
    int64_t SourceBytes() const;
    // What the target's checks of this try found there (see TargetBefore).
    KnownTarget TargetHeldNow() const;
    KnownTarget KnownWithoutAsking() const;
    int64_t WrittenUpToNow() const override;
    void FileWhole() override;
    void ResumeCutFile(const std::string& text) override;

    std::unique_ptr<State> state_;
};
