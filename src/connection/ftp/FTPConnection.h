#pragma once
// The FTP implementation of Connection over the FTP engine: connect (directly, or to an
// FTP-level firewall whose login it performs), the login dialogue with its prompts and retries,
// the steps after login (SYST, PWD, SITE umask), the transfer-stall timer, the operations, and
// the mapping of engine callbacks to IConnectionSink callbacks.
//
// The login phase changes only in SetPhase, the firewall's login only in SetFirewallLogin. A
// connect counts as pending from Connect or Reconnect until its outcome (ready, a failure or a
// cancel) has been reported; a control close while it is pending is a connect failure, retried like
// one, never a plain disconnect.
//
// Secrets: the engine logs PASS and ACCT masked; firewall passwords travel only in those two
// commands, and nothing here logs a credential.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/ftp/FTP.h"
#include "src/connection/ftp/FTPOwner.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/files/FileAttributes.h"

struct ListedLines;

class FTPConnection final : public Connection, public IFTPOwner {
  public:
    enum class LoginPhase : int32_t {
        Never = -1,      // not connected and no connect under way
        Connecting = 0,  // until the greeting
        Ready = 1,
        Settling = 2,     // after the greeting: login, then system type and path style
        SettingMask = 3,  // SITE umask
        ChmodOctal = 4,   // SITE chmod with an octal mode outstanding
        ChmodText = 5,    // SITE chmod with a mode text outstanding
    };
    // The login to an FTP-level firewall that comes before the server's own (its "pre-login").
    enum class FirewallLogin {
        NotUsed,  // connected directly
        Pending,  // the firewall's login is still to do (or under way)
        Done,     // through the firewall: the server's own login follows or is done
    };

    FTPConnection();
    ~FTPConnection() override;

    // Capability answers for the session.
    static bool SupportsChmodOctal(int systemType);
    static bool SupportsChmodText(int systemType);
    static bool SupportsServerToServer() { return true; }

    // ---- Connection (FTPConnection.cpp, FTPConnectionLogin.cpp) ----
    bool IsConnected() override;
    bool IsDisconnected() override;
    bool PollManager() override;
    void GetLastReplyText(std::string& text) override;
    void GetLoginRefusalText(std::string& text) override;
    bool GetOwnLoginRefusal(std::string& reason) override;
    void GetCloseReason(std::string& text) override;
    // Also makes the engine over the session's protocol object.
    bool AttachSession(ISessionServices* session) override;
    uint32_t Connect() override;
    uint32_t Disconnect(bool force) override;
    // Closes the control connection first, then opens a new one to the last Connect's address.
    uint32_t Reconnect() override;
    uint32_t StopRetry(bool notify) override;
    uint32_t GetTransferBlockSize() override;

    // ---- Operations (FTPConnectionOperations.cpp) ----
    uint32_t Rename(std::string_view from, std::string_view to) override;
    uint32_t CreateDirectory(std::string_view path) override;
    uint32_t OpenDirectory(uint32_t flags, std::string_view path) override;
    // Names that could not be a local file name ("", ".", "..", or holding '/', '\' or NUL)
    // are not handed on: their lines count as no entry.
    uint32_t ReadDirectory(FileSystemObject& out) override;
    uint32_t RemoveDirectory(std::string_view path) override;
    uint32_t ChangeDirectory(std::string_view path) override;
    uint32_t ChangeToParentDirectory() override;
    uint32_t GetCurrentDirectory() override;
    uint32_t CloseDirectory() override;
    uint32_t UnreadListingLines() const override { return unreadListingLines_; }
    bool TransferCommandSent() const override;
    uint32_t OpenFile(std::string_view path, uint32_t flags, uint32_t offsetLow,
                      uint32_t offsetHigh) override;
    uint32_t Read(const char*& data, uint32_t& length) override;
    uint32_t Write(const void* data, uint32_t length, uint32_t& written) override;
    uint32_t DeleteFile(std::string_view path) override;
    uint32_t CloseFile() override;
    uint32_t GetAttributes(std::string_view path, const FileAttributes* unused,
                           uint32_t flags) override;
    uint32_t Noop() override;
    uint32_t SetPermissionsOctal(std::string_view path, uint32_t mode) override;
    uint32_t SetPermissions(std::string_view path, uint32_t unused, const char* mode) override;
    uint32_t SendRawCommand(std::string_view text) override;
    uint32_t Abort(int32_t seconds) override;
    uint32_t RequestDataConnection(uint32_t flags, const sockaddr_in* peer,
                                   socklen_t length) override;
    uint32_t SetOption(int32_t option, int32_t value) override;
    // Through a firewall the peer is the firewall's (or the one it reports): no answer then.
    bool GetServerAddress(sockaddr_in& address) override;
    uint32_t GetExtendedState() override { return 0; }
    void GetExtendedText(std::string& text) override { text.clear(); }
    uint32_t GetExtendedFlags() override { return 0x400000; }
    uint32_t GetSize(std::string_view path, uint32_t unused, uint32_t flags) override;

    // ---- IFTPOwner (login replies in FTPConnectionLogin.cpp, the rest in
    // FTPConnectionCallbacks.cpp) ----
    void OnGreeting(uint32_t code, const char* zone) override;
    void OnControlClosed(uint32_t code) override;
    void OnStructureReply(uint32_t code) override {}
    void OnModeReply(uint32_t code) override {}
    void OnLoginReply(uint32_t code) override;
    void OnRenameReply(uint32_t code) override;
    void OnMakeDirectoryReply(uint32_t code) override;
    void OnListStarted(uint32_t code) override;
    void OnListData(uint32_t code) override;
    void OnListDone(uint32_t code) override;
    void OnRemoveDirectoryReply(uint32_t code) override;
    void OnChangeDirectoryReply(uint32_t code) override;
    void OnPrintWorkingDirectoryReply(uint32_t code, const char* path) override;
    void OnTransferStarted(uint32_t code) override;
    void OnDataReadable(uint32_t code) override;
    void OnDataWritable(uint32_t code) override;
    void OnDeleteReply(uint32_t code) override;
    void OnTransferDone(uint32_t code) override;
    void OnAbortDone(uint32_t code) override;
    void OnStatusLines(const ReplyLines* lines, uint32_t code) override;
    void OnFileInfoLines(std::vector<QualifiedString>* lines, uint32_t code) override;
    void OnSiteReply(const ReplyLines* lines, uint32_t code) override;
    void OnSystemType(int32_t systemType, uint32_t code) override;
    void OnNoopReply(uint32_t code) override;
    void OnSizeReply(uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) override;
    void OnRawReply(const ReplyLines* lines, uint32_t code) override;
    void OnServerToServerAddress(uint32_t code, const sockaddr_in* address) override;
    void OnTransferCommandSent() override;
    void OnLogMessages(const MessageString* messages, int32_t count) override;

    // ---- IConnectionHelperWndSink ----
    void OnHelperTimer(uint32_t id) override;
    void OnHelperClose() override;

    // State, for the session and for tests.
    LoginPhase GetLoginPhase() const { return phase_; }
    int32_t GetRetryCount() const { return retryCount_; }
    bool IsRetryPending() const;
    bool IsIdleTimerRunning() const;
    bool IsFirewallUsed() const { return firewall_ != FirewallLogin::NotUsed; }

  private:
    enum class RetryReason { Connect, Refused, Incorrect };
    enum class Credential { User, Password, Account };
    // Where the outcome of a login step started by another command is reported.
    enum class ReportTo { None, ConnectStatus, ChangeDirectory, GetCurrentDirectory };

    // Expires when the connection is destroyed: code that called the sink checks it before it
    // touches the connection again.
    using LifeGuard = std::weak_ptr<char>;
    LifeGuard Guard() const { return life_; }

    // Masks the session's secrets in a reply that a report will quote.
    void MaskSessionSecrets(std::string& text);
    // The one place where the login phase and the firewall's login change.
    void SetPhase(LoginPhase phase);
    void SetFirewallLogin(FirewallLogin step);
    // A new control connection logs in to the firewall again.
    void RestartFirewallLogin();
    bool FirewallLoginPending() const { return firewall_ == FirewallLogin::Pending; }

    // ---- Reporting ----
    // Progress codes leave the connect pending; any other code ends it.
    void ReportConnectStatus(uint32_t code);
    void Report(ReportTo target, uint32_t code);
    void Log(std::string_view text, int32_t kind);

    // ---- Connect and login (FTPConnectionLogin.cpp) ----
    // The greeting's time zone, when the session has none yet.
    void SettleTimeZone(const char* zone);
    // A failed connect, refused greeting or early close: the control connection is closed, then
    // retried or reported.
    void FailConnect(uint32_t code);
    uint32_t BeginLogin();
    uint32_t SendFirewallLogin();
    uint32_t SendCredential(Credential which, ReportTo report);
    // The user's own USER text: through a type 5 firewall whose login is done, the proxy form.
    std::string UserLoginText();
    uint32_t ContinueAfterLogin();
    // The engine ended a login step because its control connection went.
    bool LoginStepLost() const;
    // The server refused the password that a new login would send again.
    bool HoldsRefusedPassword() const;
    // Reports a step of the login, then goes on with it unless the owner let the connection go
    // in the report.
    void ReportStepAndContinue(uint32_t progress);
    uint32_t ScheduleRetry(RetryReason reason);
    void StartRetryTimer(int32_t seconds);
    void StopRetryTimer();
    void OnRetryTimer();
    void OnIdleTimeout();
    // The parts of the engine's USER/PASS/ACCT replies.
    void OnLoginAccepted();
    // PASS: the password, or the answer to a one-time-password challenge in the USER reply.
    uint32_t SendPassword();
    void SendFirewallPassword(bool asAccount);

    // ---- Listings (FTPConnectionListing.cpp) ----
    // The lines of a one-item listing or STAT reply into the record: 0 an entry named like the
    // attribute path, KMQ_E_FTP_REPLY(550) a line says the file does not exist, else
    // KMQ_E_ITEM_NOT_LISTED.
    uint32_t MatchAttributeLines(std::span<const std::string_view> lines, FileAttributes& record,
                                 ListedLines& seen);

    std::unique_ptr<FTP> engine_;
    LoginPhase phase_ = LoginPhase::Never;
    std::string sessionHost_;
    uint16_t sessionPort_ = 21;
    FirewallLogin firewall_ = FirewallLogin::NotUsed;
    std::string firewallHost_;
    uint16_t firewallPort_ = 0;
    int32_t firewallType_ = 0;
    std::string connectHost_;
    uint16_t connectPort_ = 21;
    std::string attributePath_;
    // Why the last login was stopped here, without a password sent; empty when it was not.
    std::string ownLoginRefusal_;
    bool attributeFromFolder_ = false;  // a name a listing may not name: its folder is listed
    bool attributeHidden_ = false;      // a name that listings may leave out
    int continuation_ = 0;
    uint32_t unreadListingLines_ = 0;
    FileAttributes scratch_;
    int32_t sendBufferSize_ = -1;
    bool connectPending_ = false;

    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};
