#pragma once
// Removes from a server what it holds of uploads that a queued transfer gave up part way. Such a
// partial copy carries the server's time of the cut, so a later compare would take it for the
// newer side and copy it back over the whole local file; once it is gone, the file is on one
// side only and is sent again. Only files named by an absolute path are removed (a relative name
// could reach a namesake elsewhere); what cannot be removed is reported as a warning.
//
// One DELE per file over the session's connection, or over a new one when the cut took the
// connection with it. Calling order: construct; Start; wait for the done callback, which runs
// once and may run inside Start; then TakeConnection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/operations/remote/IFileOperationSink.h"
#include "src/operations/transfer/TransferOperationParameters.h"

class FileAttributes;
class FileOperation;
class Session;

class CutUploadRemoval final : public IFileOperationSink, public IConnectionSink {
  public:
    // Log lines (text, MessageString kind) of the removal and of its connection.
    using LogLine = std::function<void(const std::string& text, int32_t kind)>;

    CutUploadRemoval(Session& session, std::unique_ptr<Connection> connection, LogLine log,
                     std::function<void()> done);
    ~CutUploadRemoval();
    CutUploadRemoval(const CutUploadRemoval&) = delete;
    CutUploadRemoval& operator=(const CutUploadRemoval&) = delete;

    void Start(const std::vector<CutTarget>& targets);
    // The connection the removal used, detached from it, or none.
    std::unique_ptr<Connection> TakeConnection();

    // ---- IFileOperationSink ----
    void OnDeleteComplete(uint32_t result) override;
    void OnRenameComplete(uint32_t) override {}
    void OnSetPermissionsComplete(uint32_t) override {}
    void OnRefreshComplete(uint32_t, const std::vector<FileAttributes*>&) override {}
    void OnMakeDirectoryComplete(uint32_t) override {}

    // ---- IConnectionSink: what the file operation passes on ----
    void OnConnectStatus(uint32_t, uint32_t) override {}
    void OnDisconnect(uint32_t, uint32_t) override {}
    void OnOpenDirectory(uint32_t, uint32_t) override {}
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
    void OnLog(uint32_t, const MessageString* messages, int32_t count) override;
    void OnDataConnectionAddress(uint32_t, uint32_t, const sockaddr_in*) override {}

  private:
    // Deletes the next file; Finish once none is left.
    void Next();
    void Failed(const FileAttributes& item, const std::string& why);
    void Finish();
    static std::string Shown(const FileAttributes& item);

    Session& session_;
    std::unique_ptr<Connection> connection_;
    LogLine log_;
    std::function<void()> done_;
    std::vector<std::unique_ptr<FileAttributes>> items_;
    std::unique_ptr<FileOperation> operation_;
    size_t next_ = 0;
    // A delete under way inside Next, and whether its completion already came.
    bool deleting_ = false;
    bool completedInline_ = false;
    bool finished_ = false;
};
