#pragma once
// Removes from a server what it holds of uploads that a run gave up part way. Such a partial copy
// carries the server's time of the cut, so a later "/Overwrite older" or compare would take it for
// the newer side and keep it, or copy it back over the whole local file; once it is gone, the file
// is on one side only and is sent again. Only the upload's own partial copy goes
// (FateOfCutUpload): a file the upload may never have written stays, with a warning. Only files
// named by an absolute path are removed (a relative name could reach a namesake elsewhere); what
// cannot be removed is reported as a warning. An upload sent whole that the server took with
// success is no cut, even when its check was cut short: it stays, and a warning says it is
// unchecked.
//
// Per file: CWD into its folder, SIZE when the file existed before the upload, then DELE by name,
// over the run's connection, logged in again when the cut took it. Calling order: construct; Start;
// wait for the done callback, which runs once and may run inside Start; then TakeConnection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/connection/interface/ConnectionSink.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"

class Session;

class CutUploadRemoval final : public IConnectionSink {
  public:
    // The removal's own log lines (text, MessageString kind), and the connection's.
    using LogLine = std::function<void(const std::string& text, int32_t kind)>;
    using ProtocolLines = std::function<void(const MessageString* lines, int32_t count)>;

    // cookie: the one the connection names this removal by.
    CutUploadRemoval(Session& session, std::unique_ptr<Connection> connection, uint32_t cookie,
                     LogLine log, ProtocolLines protocol, std::function<void()> done);
    ~CutUploadRemoval();
    CutUploadRemoval(const CutUploadRemoval&) = delete;
    CutUploadRemoval& operator=(const CutUploadRemoval&) = delete;

    void Start(std::vector<CutTarget> targets);
    // The connection the removal used, detached from it, or none.
    std::unique_ptr<Connection> TakeConnection();

    // ---- IConnectionSink ----
    void OnConnectStatus(uint32_t cookie, uint32_t code) override;
    void OnDisconnect(uint32_t cookie, uint32_t code) override;
    void OnChangeDirectory(uint32_t cookie, uint32_t code) override;
    void OnDeleteFile(uint32_t cookie, uint32_t code) override;
    void OnGetSize(uint32_t cookie, uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) override;
    void OnLog(uint32_t cookie, const MessageString* messages, int32_t count) override;
    void OnOpenDirectory(uint32_t, uint32_t) override {}
    void OnReadDirectory(uint32_t, uint32_t) override {}
    void OnCloseDirectory(uint32_t, uint32_t) override {}
    void OnCreateDirectory(uint32_t, uint32_t) override {}
    void OnGetCurrentDirectory(uint32_t, uint32_t, const char*) override {}
    void OnRemoveDirectory(uint32_t, uint32_t) override {}
    void OnOpenFile(uint32_t, uint32_t) override {}
    void OnRead(uint32_t, uint32_t) override {}
    void OnWrite(uint32_t, uint32_t) override {}
    void OnCloseFile(uint32_t, uint32_t) override {}
    void OnRename(uint32_t, uint32_t) override {}
    void OnGetAttributes(uint32_t, uint32_t, FileAttributes*) override {}
    void OnSetPermissions(uint32_t, uint32_t) override {}
    void OnAbort(uint32_t, uint32_t) override {}
    void OnNoop(uint32_t, uint32_t) override {}
    void OnRawReply(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnForcedClose(uint32_t) override {}
    void OnSetPermissionsOctal(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnDataConnectionAddress(uint32_t, uint32_t, const sockaddr_in*) override {}

  private:
    // Logging in, entering a file's folder, asking its size, deleting it; done.
    enum class Step { Idle, Connecting, Entering, Sizing, Deleting, Done };

    // The next file; Finish once none is left.
    void Next();
    void Connected();
    // Every file not yet removed is reported as kept, for `why`.
    void GiveUp(const std::string& why);
    // The file's fate is known: removed, kept with a warning, or nothing to do.
    void Settle(const CutUploadVerdict& verdict);
    void Failed(const CutTarget& target, const std::string& why);
    // The server's words for the last refusal, or `otherwise`.
    std::string Refusal(const char* otherwise);
    void Finish();
    std::string Shown(const CutTarget& target) const;

    Session& session_;
    std::unique_ptr<Connection> connection_;
    uint32_t cookie_;
    LogLine log_;
    ProtocolLines protocol_;
    std::function<void()> done_;
    std::vector<CutTarget> targets_;
    size_t next_ = 0;  // the file being removed, then the one after it
    Step step_ = Step::Idle;
};
