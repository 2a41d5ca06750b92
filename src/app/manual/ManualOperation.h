#pragma once
// One source endpoint of a transfer command line, carried out: opens the session(s) that the
// endpoints name, connects them, waits until every connection it needs is logged in, then starts
// the transfer. Connection progress becomes status texts, log records become time-stamped log
// lines, and one result reaches the application at the end.
//
// Uploads, downloads and server-to-server transfers run a transfer engine; /Delete and /Rename
// run a FileOperation over the source session's connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/manual/ManualOperationSink.h"
#include "src/app/manual/ManualRun.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/session/ILogSink.h"
#include "src/connection/session/URL.h"
#include "src/operations/remote/IFileOperationSink.h"
#include "src/operations/transfer/records/ITransferOperationSink.h"
#include "src/operations/transfer/records/TransferEnums.h"
#include "src/util/SecretList.h"

class CommandLineOptions;
class FileAttributes;
class FileOperation;
class IApp;
class Session;
class TransferOperation;

class ManualOperation final : public IManualSourceOperation,
                              public ITransferOperationSink,
                              public IConnectionSink,
                              public IFileOperationSink,
                              public ILogSink {
  public:
    // What the command line asks for, as Create tells it.
    enum class Mode { Upload, Download, ServerToServer, Delete, Rename };

    // Makes the engine for a transfer mode (downloads, uploads, server to server); null when
    // there is none.
    using TransferFactory = std::function<std::unique_ptr<TransferOperation>(TransferRunMode mode)>;

    // Opens the sessions of source `sourceIndex` and the destination: 0 with the operation, its
    // mode (none when no session opened), its item paths and its target text; KMQ_E_FAILED for an
    // index out of range; KMQ_E_OPERATION_FAILED when a session could not be opened (its message,
    // if any, has been reported).
    static uint32_t Create(const CommandLineOptions& options, size_t sourceIndex,
                           IManualOperationSink& sink, IApp* app, uint32_t number,
                           std::unique_ptr<ManualOperation>& operation, std::optional<Mode>& mode,
                           std::vector<std::string>& items, std::string& target);

    ~ManualOperation() override;
    ManualOperation(const ManualOperation&) = delete;
    ManualOperation& operator=(const ManualOperation&) = delete;

    void SetDefaultTransferType(int32_t type) { defaultTransferType_ = type; }
    // Relative local paths are taken below this folder (the run's start directory).
    void SetLocalBase(std::string folder) { localBase_ = std::move(folder); }
    void SetTransferFactory(TransferFactory factory) { factory_ = std::move(factory); }

    // Each is called once; when the connections are not ready the request is kept and runs
    // again once they are logged in.
    void Download(const std::vector<std::string>& items, const std::string& localFolder);
    void Upload(const std::vector<std::string>& items, const std::string& remoteFolder);
    void TransferServerToServer(const std::vector<std::string>& items,
                                const std::string& remoteFolder);
    // Deletes the remote items (files, trees, masks); renames one remote item to newName.
    void Delete(const std::vector<std::string>& items);
    void Rename(const std::vector<std::string>& items, const std::string& newName);

    // Ctrl-C: a running transfer is aborted and completes as cancelled; anything else (the
    // connections being made, the destination folder, a delete or a rename) ends at once as
    // cancelled.
    bool Abort() override;

    uint32_t GetNumber() const { return number_; }
    int32_t GetURLTransferType() const { return urlTransferType_; }

    // ---- ITransferOperationSink ----
    void OnStatus(const char* text) override;
    void OnLog(const MessageString* lines, int32_t count, int32_t side) override;
    void OnProgress(int32_t) override {}
    void OnTick() override {}
    int32_t OnWaitForPrompt(int32_t) override { return 0; }
    void OnFiles(const char*, const char*) override {}
    void OnTransferType(int32_t) override {}
    void OnDataPath(int32_t) override {}
    void OnTransferComplete(TransferOperationParameters* params, uint32_t result) override;

    // ---- IConnectionSink ----
    void OnConnectStatus(uint32_t cookie, uint32_t status) override;
    void OnDisconnect(uint32_t cookie, uint32_t code) override;
    void OnOpenDirectory(uint32_t, uint32_t) override {}
    void OnReadDirectory(uint32_t, uint32_t) override {}
    void OnCloseDirectory(uint32_t, uint32_t) override {}
    void OnCreateDirectory(uint32_t cookie, uint32_t code) override;
    void OnChangeDirectory(uint32_t cookie, uint32_t code) override;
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
    void OnForcedClose(uint32_t cookie) override;
    void OnSetPermissionsOctal(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnLog(uint32_t cookie, const MessageString* messages, int32_t count) override;
    void OnDataConnectionAddress(uint32_t, uint32_t, const sockaddr_in*) override {}

    // ---- IFileOperationSink ----
    void OnDeleteComplete(uint32_t result) override;
    void OnRenameComplete(uint32_t result) override;
    void OnSetPermissionsComplete(uint32_t) override {}
    void OnRefreshComplete(uint32_t, const std::vector<FileAttributes*>&) override {}
    void OnMakeDirectoryComplete(uint32_t) override {}

    // ---- ILogSink ----
    void Log(int side, std::string_view text) override;

  private:
    // The request kept while the connections are made.
    enum class Request { None, Upload, Download, ServerToServer, Delete, Rename };
    // The destination folder of a transfer that must have one: checked (CWD), made (MKD) and
    // entered before the transfer starts.
    enum class FolderStep { Unchecked, Checking, Making, Entering, Ready };

    ManualOperation(IManualOperationSink& sink, IApp* app, uint32_t number);

    bool OpenSourceSession(const std::string& text, bool isURL, bool upload, std::string& path);
    bool OpenDestinationSession(const std::string& text, bool isURL, std::string& path);
    bool OpenSession(const std::string& text, bool isURL, std::unique_ptr<Session>& slot,
                     std::string& path);

    void Connect();
    // Starts the stored request; false when it needs a connection that is not ready.
    bool RunRequest(Request request);
    void StartTransfer();
    // False while the destination folder is still being made sure of; the transfer starts once
    // it is there.
    bool TargetFolderReady();
    void SetFolderStep(FolderStep step);
    void AskFolder(uint32_t code, void (ManualOperation::*answer)(uint32_t, uint32_t));
    void FolderEntered();
    void RefuseFolder(uint32_t code);
    Session* FolderSession() const;
    Connection* FolderConnection() const;
    void TakeConnectionsBack(TransferOperationParameters& params);
    void StartFileOperation();
    void EndFileOperation(uint32_t result);
    // A transfer that could not start: its reason is reported and the operation ends failed.
    void Refuse(const std::string& problem);
    // The sessions' password, account and firewall password, and the password of a rename's
    // new-name URL, which a server may echo.
    SecretList SessionSecrets() const;
    // A rename's new-name endpoint `text` is a URL: the new name is the place its path names on
    // the source's server (its login is no part of a name). False, reported, for a URL that
    // names no item.
    bool TakeRenameTargetOfURL(const std::string& text, std::string& path);
    // The new name as the rename in the item's folder sends it: a URL's path by its name alone
    // when it lies in that folder, else as reached from there.
    std::string RenameTargetInItemFolder(const FileAttributes& item) const;

    // Stores the result and closes the source connection, whose forced close reports it.
    void Finish(uint32_t result);
    // Reports the result to the application, once.
    void Complete(uint32_t result);
    void ShowConnectStatus(uint32_t cookie, uint32_t status);

    IManualOperationSink& sink_;
    // Opens the sessions.
    IApp* app_;
    uint32_t number_;
    std::unique_ptr<Session> sourceSession_;
    std::unique_ptr<Connection> sourceConnection_;
    std::unique_ptr<Session> destinationSession_;
    std::unique_ptr<Connection> destinationConnection_;
    int32_t urlTransferType_ = -1;
    // The rename's new name is a URL's path, named from the login folder.
    bool renameTargetIsURLPath_ = false;
    // The password of a rename's new-name URL, never sent.
    SecretList renameURLPassword_;
    // The '*' and '?' of the source URL's last name: escaped ones name the item exactly.
    URLNameWildcards sourceNameWildcards_ = URLNameWildcards::kNone;
    int32_t defaultTransferType_ = -1;
    std::unique_ptr<TransferOperation> transfer_;
    // A finished engine, kept until this operation goes: it reported from inside its own call.
    std::unique_ptr<TransferOperation> retiredTransfer_;
    std::unique_ptr<FileOperation> fileOperation_;
    // A finished file operation, kept until this operation goes: it reported from inside its call.
    std::unique_ptr<FileOperation> retiredFileOperation_;
    std::vector<std::unique_ptr<FileAttributes>> items_;
    std::unique_ptr<FileAttributes> target_;
    bool sourceConnected_ = false;
    bool destinationConnected_ = false;
    Request request_ = Request::None;
    std::vector<std::string> requestItems_;
    std::string requestTarget_;
    std::string localBase_;
    bool targetIsFolder_ = false;
    FolderStep folderStep_ = FolderStep::Unchecked;
    std::string remoteFolder_;
    // The folder above a local destination folder this run made: the transfers walk from there,
    // so the made folder is never followed as a link.
    std::string localRoot_;
    uint32_t storedResult_ = 0;
    bool finishing_ = false;
    bool completed_ = false;
    TransferFactory factory_;
};
