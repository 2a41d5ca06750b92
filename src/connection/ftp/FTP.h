#pragma once
// The asynchronous FTP protocol engine: one control connection (a Telnet line channel), at most
// one data connection, one command outstanding at a time. Every operation returns at once:
// platform::kErrWouldBlock when a command was sent (the outcome follows through an IFTPOwner
// callback), or a final result.
//
// The engine is a state machine. Its state (no control connection, idle, waiting for the greeting,
// waiting for the reply of the pending command) changes only in SetState; each command that is
// sent has one reply handler. A data operation (listing, one-item listing, download, upload, SIZE,
// server-to-server request) adds its data kind (set only in SetDataKind); it is done when both its
// final reply has arrived and its data connection has closed (or never existed), whichever comes
// last. An abort has its own phase (SetAbortPhase). Each setter leaves a from -> to trace line.
// The timers are handles on the engine's window: whether one runs is asked of the loop.
//
// Safety rules kept here: command arguments holding CR, LF or NUL are refused; the address in a
// PASV reply is not trusted (the data connection goes to the control connection's peer with the
// PASV port, except through a proxy); an active data connection is accepted only from the control
// connection's peer; every outstanding reply is bounded by the reply time-out.

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TargetTimer.h"
#include "src/connection/ftp/FTPCommands.h"
#include "src/connection/ftp/FTPFloodCount.h"
#include "src/connection/ftp/FTPLineSplitter.h"
#include "src/connection/ftp/FTPOwner.h"
#include "src/connection/ftp/FTPReplyReader.h"
#include "src/connection/interface/DataConnectionType.h"
#include "src/connection/net/FTPMessages.h"
#include "src/connection/net/INetworkConnectionSink.h"
#include "src/connection/net/NetworkConnection.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/net/Protocol.h"
#include "src/connection/net/Telnet.h"
#include "src/connection/net/TelnetReplyDecoder.h"
#include "src/util/HeapString.h"

class FTPHelperWnd;

// BeginTransfer flags.
inline constexpr uint32_t kTransferUpload = 0x2;
inline constexpr uint32_t kTransferASCII = 0x10;
inline constexpr uint32_t kTransferServerToServer = 0x1000;

class FTP : public Protocol, public INetworkConnectionSink {
  public:
    enum class State : int32_t { NoControl = -1, Idle = 0, Greeting = 1, Reply = 2 };
    // What SendLoginCommand sends.
    enum class LoginCommand : int32_t { User = 0, Pass = 1, Acct = 2 };
    // An abort's progress: ABOR sent; then its reply in while the data connection's close, which
    // completes the abort, is still to come.
    enum class AbortPhase { None, Sent, ReplyIn };
    enum class DataKind : int32_t {
        None = -1,
        List = 0,
        FileInfo = 1,
        Download = 2,
        Upload = 3,
        Size = 4,
        ServerToServerAddress = 5,
        ServerToServerDownload = 6,
        ServerToServerUpload = 7,
    };

    // Longest line kept from the control or a listing connection.
    static constexpr size_t kMaxLineLength = 8192;
    // Bounds of one listing (also of one-item listings): the bytes received, the lines kept, and
    // the bytes of its lines that the log takes.
    struct ListingLimits {
        uint64_t bytes = 0;
        size_t lines = 0;
        uint64_t loggedBytes = 1024 * 1024;
    };
    // Lines are held until read (a one-item listing's until it ends): at these bounds a
    // listing holds at most about 120 MiB.
    static constexpr ListingLimits kDefaultListingLimits{64 * 1024 * 1024, 1024 * 1024,
                                                         1024 * 1024};
    // Preliminary (1xx) replies taken while a final reply is awaited; one more is a protocol
    // error.
    static constexpr int kMaxPreliminaryReplies = 32;
    // Lines without a reply code taken before a reply comes (the log takes the first of them);
    // one more is a protocol error.
    static constexpr int kMaxCodelessLines = 100;
    static constexpr int kLoggedCodelessLines = 5;
    // Replies that no command asked for, taken until a command's reply comes (the log takes the
    // first of them); one more is a protocol error.
    static constexpr int kMaxUnsolicitedReplies = 32;
    static constexpr int kLoggedUnsolicitedReplies = 5;
    // The reply time-out when none (or one not above 0) is set.
    static constexpr int32_t kDefaultReplyTimeoutSeconds = 180;
    // Timers of the "Notification Sink".
    static constexpr uint32_t kAbortTimer = 1;
    static constexpr uint32_t kLoginReportTimer = 2;
    static constexpr uint32_t kReplyTimer = 3;

    FTP(IFTPOwner* owner, NetworkConnectionManager* manager);
    ~FTP() override;
    FTP(const FTP&) = delete;
    FTP& operator=(const FTP&) = delete;

    // Protocol: creates the "Notification Sink" and resets the transfer parameters.
    bool Initialize() override;
    // The control channel exists and its connection is connected.
    bool IsConnected() override;
    // The IPv4 address and port at the other end of the control connection; false without one.
    bool GetControlPeer(sockaddr_in& address);

    // ---- Control connection (FTP.cpp, FTPControl.cpp) ----
    // 0 connected at once, KMQ_E_CONNECTING (OnGreeting follows), or an error.
    uint32_t Connect(std::string_view host, uint16_t port);
    uint32_t OpenControlConnection();
    // Without force sends QUIT; with force closes everything and returns 0.
    uint32_t Disconnect(bool force);
    void CloseControlConnection();
    void CloseAll();

    // The time-out, in seconds, of an outstanding reply (the "Timeout" setting).
    void SetReplyTimeout(int32_t seconds);
    // Past either bound a listing fails and its data connection is closed: a server that lists
    // without end must not take all memory, nor, through the log of its lines, all disk.
    void SetListingLimits(const ListingLimits& limits) { listingLimits_ = limits; }

    uint32_t SendLoginCommand(std::string_view text, LoginCommand which);
    uint32_t Rename(std::string_view from, std::string_view to);
    uint32_t MakeDirectory(std::string_view path);
    uint32_t RemoveDirectory(std::string_view path);
    uint32_t ChangeDirectory(std::string_view path);
    uint32_t ChangeToParentDirectory();
    uint32_t PrintWorkingDirectory();
    uint32_t Delete(std::string_view path);
    uint32_t Site(std::string_view text);
    uint32_t System();
    uint32_t Noop();
    uint32_t SendRaw(std::string_view text);
    uint32_t SetStructure(FileStructure structure);
    uint32_t SetMode(TransferMode mode);
    uint32_t Status();
    uint32_t StatusOf(std::string_view path, uint32_t flags);

    // The final line of the last finished reply, since the last command went out: empty while
    // that command has no reply (or the command could not be sent).
    const std::string& GetLastReplyText() const { return lastReplyText_; }
    // Why this side closed the connection, where the result code alone would mislead (a flood
    // that ended the wait is no time-out); empty otherwise, and again from the next connect.
    const std::string& GetCloseReason() const { return closeReason_; }
    // Every line of that reply.
    const std::vector<std::string>& GetLastReplyLines() const { return lastReplyLines_; }
    // The last refusal of USER or PASS since a login was last accepted (or the refused answers
    // were given up), over every connection made meanwhile: its code (0 when none) and its
    // reply's final line. A server may close the connection with its refusal, before the
    // refusal is reported.
    uint32_t GetLoginRefusal() const { return loginRefusal_; }
    const std::string& GetLoginRefusalText() const { return loginRefusalText_; }
    // New answers replace the refused ones.
    void ForgetLoginRefusal() {
        loginRefusal_ = 0;
        loginRefusalText_.clear();
    }
    State GetState() const { return state_; }
    DataKind GetDataKind() const { return dataKind_; }

    // ---- Data operations (FTPData.cpp) ----
    uint32_t BeginList(uint32_t flags, std::string_view path);
    uint32_t BeginFileInfo(std::string_view path, uint32_t flags);
    // restText: the restart offset in decimal, empty for none.
    uint32_t BeginTransfer(std::string_view path, uint32_t flags, std::string_view restText);
    // ASCII or else image.
    uint32_t GetSize(std::string_view path, TransferType type);
    // peer: the other server's data address (network order), or null to ask this server for one.
    uint32_t RequestServerToServer(TransferType type, const sockaddr_in* peer);

    // The next buffered listing line with result 0; null with KMQ_E_NO_MORE_ITEMS when the
    // listing is complete and every line was read, or platform::kErrWouldBlock when more lines
    // may come.
    const QualifiedString* NextListingLine(uint32_t& result);
    void FreeListingLines();

    // Receives file data: data points at it (valid until the next Read) and length is its count.
    uint32_t Read(const char*& data, uint32_t& length);
    // One send on the data connection; written is the byte count taken.
    uint32_t Write(const void* data, uint32_t length, uint32_t& written);
    void CloseTransfer();
    // Sends ABOR and closes the data connection; the abort ends within `seconds` (the reply
    // Timeout when 0 or less), with KMQ_E_TIMED_OUT and the connection dropped when the replies
    // have not all come by then.
    uint32_t Abort(int32_t seconds);

    // A, E or I.
    uint32_t SetType(TransferType type);
    uint32_t SetTypeAndForm(TransferType type, int32_t value);
    // The receive- or send-buffer size of data connections; -1 leaves the socket's own.
    bool SetBufferSize(int32_t size, bool receive);
    // Active is refused when the manager cannot listen.
    bool SetDataConnectionType(DataConnectionType type);
    // An FTP-level proxy stands between (the owner logs in through it): the PASV address is then
    // used as given and data connections are accepted from any address, as the proxy relays them.
    void SetProxied(bool proxied) { proxied_ = proxied; }
    // Destroys the data connection and the listening socket; true when there was one.
    bool CloseDataConnection();

    // ---- INetworkConnectionSink (FTPControl.cpp for the control connection, FTPDataEvents.cpp
    // for the data connections) ----
    void OnConnected(ConnectionIdentity id, uint32_t error) override;
    void OnAccepted(ConnectionIdentity id, uint32_t error, NetworkConnection* connection) override;
    void OnDataReceived(ConnectionIdentity id, uint32_t error) override;
    void OnReadyToSend(ConnectionIdentity id, uint32_t error) override;
    void OnClosed(ConnectionIdentity id, uint32_t error) override;
    void OnListening(ConnectionIdentity id, uint32_t error) override;

    // The last file operation's RETR or STOR went to the server: an upload may have been written.
    bool TransferCommandSent() const { return transferCommandSent_; }

  private:
    friend class FTPHelperWnd;

    struct TransferParameters {
        TransferType type = TransferType::Unknown;
        int32_t format = 0;
        int32_t byteSize = 8;
        FileStructure structure = FileStructure::File;
        TransferMode mode = TransferMode::Stream;
    };

    // Weak reference to the engine's life: expired once the engine is destroyed, so code that
    // called the owner can tell whether it may go on.
    using LifeGuard = std::weak_ptr<char>;
    LifeGuard Guard() const { return life_; }

    // ---- State machine (FTP.cpp) ----
    // The one place where the state and the pending command change. Entering a waiting state
    // (re)starts the reply time-out; leaving it stops it.
    void SetState(State state, FTPCommand pending = FTPCommand::None);
    void SetIdle() { SetState(State::Idle); }
    // The one place where the data operation's kind and the abort's phase change.
    void SetDataKind(DataKind kind);
    void SetAbortPhase(AbortPhase phase);
    bool Aborting() const { return abortPhase_ != AbortPhase::None; }
    void NoteActivity();
    void OnReplyTimer();
    // Closes the connection as when no reply came in time: what waited on it fails with
    // KMQ_E_TIMED_OUT. why: the error line of the log.
    void DropAsTimedOut(const std::string& why);
    // The same for a flood of lines that are no final reply; `what` ("The server sent ...")
    // becomes the close reason too, for it was no time-out.
    void DropFlood(const std::string& what);
    void StopReplyTimer() { replyTimer_.stop(); }
    // The timers go before the window they tick on.
    void StopTimers();

    // ---- Sending (FTP.cpp) ----
    // KMQ_E_BUSY unless idle.
    uint32_t SendIfIdle(FTPCommand command, std::string_view argument);
    // Builds, sends and logs the line, then waits for its reply under the command's id.
    uint32_t SendCommand(FTPCommand command, std::string_view argument);
    uint32_t SendLine(FTPCommand command, const std::string& line);
    uint32_t SendAbort();
    // Send errors that callers would read as "pending" become a result of their own.
    static uint32_t ControlSendError(uint32_t error);
    void LogStatus(std::string_view text, int32_t kind);
    // An error number as the log shows it: signed decimal.
    static std::string ErrorNumberText(uint32_t error) {
        return std::to_string(static_cast<int32_t>(error));
    }
    void LogLine(std::string_view text, int32_t kind);

    // ---- Control connection (FTPControl.cpp) ----
    void OnControlConnected(uint32_t error);
    void OnControlData(uint32_t error);
    void OnControlClosed(uint32_t error);
    void OnDeferredClose(uint32_t code);
    // Something waits on the control connection: the greeting, a command's reply (QUIT's
    // excepted, as a close is what follows it), a data operation or an abort.
    bool OperationPending() const;
    // A data operation that has not yet had both its final reply and its data connection's close.
    bool DataOperationRunning() const;
    // What waited on a control connection when it went, taken before the close clears it.
    struct LostOperation {
        FTPCommand command = FTPCommand::None;
        bool aborting = false;
    };
    LostOperation TakeLostOperation() const;
    // The control connection is gone (and closed): the operation that waited on it ends with
    // code through its own callback, then the owner hears of the close, unless it started a new
    // connection or destroyed the engine meanwhile.
    void ReportLostControl(LostOperation lost, uint32_t code);
    void FailPendingOperation(LostOperation lost, uint32_t code);
    void FailPendingCommand(FTPCommand command, uint32_t code);
    // The one callback of a command that ends with a code alone (and its reply's lines, for
    // SITE, STAT and raw lines); USER, PASS and ACCT through OnLoginReply, PWD without a path,
    // SYST without a type.
    void ReportCommandResult(FTPCommand command, uint32_t code, const ReplyLines& lines);
    // Receives once into the control buffer and runs the lines through the reply reader. False
    // when nothing was received or the engine is gone.
    bool ReceiveControl(const LifeGuard& guard, bool& gone);
    // Returns false when the engine was destroyed by a callback.
    bool HandleControlLine(std::string_view line, const LifeGuard& guard);
    // A 1xx reply says that another reply follows: it ends no wait and restarts none. The first
    // one starts a transfer; past the bound they are a protocol error. False when the engine was
    // destroyed.
    bool HandlePreliminaryReply(const FTPReply& reply, const LifeGuard& guard);
    // The wait has its final reply: the log hears how many preliminary replies it left out.
    void EndPreliminaryReplies();
    // A reply came (or the connection ended): the log hears how many lines without a reply code
    // it left out.
    void EndCodelessLines();
    // A reply came while no command waited for one: it is only logged, and past the bound it
    // drops the connection. False when the engine was destroyed.
    bool HandleUnsolicitedReply(const LifeGuard& guard);
    // A command's reply came (or the connection ended): the log hears how many replies that no
    // command asked for it left out.
    void EndUnsolicitedReplies();
    // A line that is no progress toward the awaited reply came: a wait that runs without a time
    // limit (a direct copy's, while the data moves elsewhere) is bounded from now on.
    void BoundOpenWait();
    // A reply goes to the handler of the command that waits for it.
    void DispatchReply(const FTPReply& reply);
    // False for the commands of the data side, which DispatchDataReply takes.
    bool DispatchCommandReply(const FTPReply& reply);
    void DispatchDataReply(const FTPReply& reply);
    void OnGreetingReply(const FTPReply& reply);
    void OnLoginReportTimer();

    // ---- Replies of commands without a data connection (FTPReplies.cpp) ----
    void OnUserReply(const FTPReply& reply);
    void OnPassReply(const FTPReply& reply);
    void OnAcctReply(const FTPReply& reply);
    void OnStructureModeReply(FTPCommand command, const FTPReply& reply);
    void OnRnfrReply(const FTPReply& reply);
    void OnPwdReply(const FTPReply& reply);
    void OnSystReply(const FTPReply& reply);
    void OnLinesReply(FTPCommand command, const FTPReply& reply);
    void ReportLoginFailureLater(uint32_t code);

    // ---- Data operations (FTPData.cpp) ----
    void ResetDataOperation(DataKind kind);
    uint32_t StartWithType(TransferType type, int32_t value, bool withFormat);
    // TYPE on its own (SetType, SetTypeAndForm), outside any data operation.
    uint32_t SendType(TransferType type, int32_t value, bool withFormat);
    // What follows a current (or newly set) type: the data connection, SIZE, PASV or PORT.
    uint32_t ProceedAfterType();
    uint32_t OpenDataConnection();
    uint32_t OpenPassive();
    uint32_t OpenActive();
    uint32_t SendPort();
    // REST when a restart offset is waiting, else the kind's transfer command.
    uint32_t SendRestOrTransfer();
    uint32_t SendTransferCommand();
    bool GetLocalDataAddress(sockaddr_in& address);
    // Sizes a receive buffer from the socket (or the options); fallbackSize when memory runs out.
    uint32_t SetupSocketBuffers(NetworkConnection* connection, std::vector<char>& buffer,
                                int32_t receiveOption, int32_t sendOption, size_t fallbackSize);
    // Ends the data operation with its kind's failure callback.
    void FailDataOperation(uint32_t code);
    // A one-item listing's lines go to the owner whole, then are freed.
    void HandOverFileInfoLines(uint32_t code);
    // Keeps the first real error of a data connection's receive or send as the transfer's result.
    void NoteDataError(uint32_t error);

    // ---- Replies of the data side (FTPDataReplies.cpp) ----
    void OnTypeReply(const FTPReply& reply);
    void OnPasvReply(const FTPReply& reply);
    void OnPortReply(const FTPReply& reply);
    void OnRestReply(const FTPReply& reply);
    void OnTransferReply(const FTPReply& reply);
    void OnListReply(const FTPReply& reply);
    void OnSizeReply(const FTPReply& reply);
    void OnAbortReply(const FTPReply& reply);
    // After a transfer command's reply: idle, or the ABOR wait while an abort runs.
    void LeaveTransferReply();
    // A PASV or PORT refusal: one switch to the other way per operation, else failure (and the
    // next operation starts the configured way again).
    void FallBackOrFail(uint32_t code, bool canFallBack);
    // An abort ended the set-up of a data operation before its transfer command was sent.
    bool StopSetUpForAbort();

    // ---- Data connection events (FTPDataEvents.cpp) ----
    void OnDataConnected(uint32_t error);
    void OnDataAccepted(uint32_t error, NetworkConnection* connection);
    void OnDataListening(uint32_t error);
    void OnListingData(uint32_t error);
    void DiscardData();
    // The data connection's close: listings drain what is queued and transfers tell the owner;
    // each completes when its final reply is in too, and a pending abort with it.
    void OnDataClosed(uint32_t error);
    // What the close completes: the operation once its final reply is in, and a pending abort.
    void CompleteAtDataClose(uint32_t error);
    // False when a callback destroyed the engine.
    bool DrainListing(const LifeGuard& guard);
    bool CompleteListingAtClose(bool replyIn, uint32_t code);
    bool CompleteTransferAtClose(bool replyIn, uint32_t replyCode);
    void FinishAbortAtClose();
    // Receives once and splits listing data; returns how many lines were added (bytes: how many
    // bytes came), or -1 on a receive error (in error).
    int32_t ReceiveListing(uint32_t& error, uint32_t& bytes);
    // The lines the owner has read go, so that a long listing holds only what is still unread.
    void DropReadListingLines();
    // Counts, logs and keeps one listing line; every line, the last one too, passes here.
    void TakeListingLine(std::string_view line, bool truncated);
    // Logs a listing line (or the warning about it) while the log's bound allows, else counts it.
    void LogListingLine(std::string_view text, int32_t kind);
    // No more lines come (the listing ended, failed or stopped); the log hears how many of its
    // lines it left out.
    void EndListing();
    void ReportUnloggedListingLines();
    // Past the bound of lines the listing stops (true).
    bool StopListingPastLineBound();
    // The listing went past a bound: it fails, and no more of it is read.
    void StopListingAtLimit(const std::string& reason);
    // Completion of a listing once its reply and its data close are both in.
    bool AcceptStillToCome() const;
    void CompleteListing(uint32_t code);
    uint32_t CompletionCode(uint32_t replyCode) const;
    void OnAbortTimeout();
    // The abort is over (done, timed out, or its connection gone): no timer outlives it.
    void EndAbort();

    IFTPOwner* owner_;
    NetworkConnectionManager* manager_;
    std::unique_ptr<Telnet> control_;
    NetworkConnection* listener_ = nullptr;
    NetworkConnection* data_ = nullptr;
    std::vector<char> controlBuffer_;
    std::vector<char> dataBuffer_;
    int32_t busy_ = 0;
    uint32_t pendingCloseCode_ = 0;
    int32_t receiveOption_ = -1;
    int32_t sendOption_ = -1;
    std::string lastReplyText_;
    std::string closeReason_;
    std::vector<std::string> lastReplyLines_;

    State state_ = State::NoControl;
    FTPCommand pending_ = FTPCommand::None;
    DataKind dataKind_ = DataKind::None;
    int32_t transferReplyCode_ = -1;
    AbortPhase abortPhase_ = AbortPhase::None;
    int32_t abortReplyCode_ = -1;
    // The data connection has closed (or there is none); its close and the final reply come in
    // either order, so this is a fact of its own, not a step after the reply.
    bool dataClosed_ = true;
    // The transfer command's start reply (1xx) came; a listing may be complete without it.
    bool transferStarted_ = false;
    bool transferCommandSent_ = false;  // the file operation's RETR or STOR went out
    bool restartTaken_ = false;         // its REST was answered 350
    // A failure of the data connection that ends the operation once its reply is in.
    uint32_t dataError_ = 0;

    FTPReplyReader replies_;
    // Preliminary replies since the last command was sent (or the last final reply came).
    FTPFloodCount preliminaryReplies_{1, kMaxPreliminaryReplies};
    // Lines without a reply code since the last reply came.
    FTPFloodCount codelessLines_{kLoggedCodelessLines, kMaxCodelessLines};
    // Replies in the idle state since the last reply to a command.
    FTPFloodCount unsolicitedReplies_{kLoggedUnsolicitedReplies, kMaxUnsolicitedReplies};
    TelnetReplyDecoder controlTelnet_;
    std::string controlText_;  // the received bytes without Telnet commands
    FTPLineSplitter controlLines_{kMaxLineLength};

    TransferParameters current_;
    TransferParameters requested_;
    std::string renameTarget_;
    std::string listOptions_;
    std::string path_;
    String restartText_;
    // The other server's data address for PORT, until it is sent.
    std::optional<sockaddr_in> peer_;

    std::vector<QualifiedString> listingLines_;
    size_t readIndex_ = 0;
    // No more lines come (the listing ended or failed): NextListingLine reports the end, not
    // "more may come". Set apart from the reply and the close, which either may come first.
    bool listingComplete_ = false;
    FTPLineSplitter dataLines_{kMaxLineLength};
    ListingLimits listingLimits_ = kDefaultListingLimits;
    uint64_t listingBytes_ = 0;
    size_t listingLineCount_ = 0;  // every line received, kept or not
    uint64_t listingLoggedBytes_ = 0;
    size_t listingUnlogged_ = 0;  // left out of the log and not yet reported
    bool listingLogFull_ = false;
    // Why the listing stopped at a bound; empty while it did not.
    std::string listingLimitReason_;

    std::string host_;
    uint16_t port_ = 21;
    // Configuration facts, not steps: the configured way and the FTP-level proxy.
    bool passive_ = true;
    // The data connection is opened the other way (passive when configured active and back).
    bool fallbackUsed_ = false;
    // This operation already switched ways once.
    bool switchedThisOperation_ = false;
    bool proxied_ = false;

    int32_t replyTimeoutSeconds_ = kDefaultReplyTimeoutSeconds;
    int64_t lastActivityMs_ = 0;
    uint32_t loginReportCode_ = 0;
    uint32_t loginRefusal_ = 0;
    std::string loginRefusalText_;
    // A control close that arrived while received data was being handled, with what waited on
    // the connection then; a posted message ends it.
    std::optional<LostOperation> deferredClose_;

    std::unique_ptr<FTPHelperWnd> window_;
    // One-shot timers on window_, stopped (StopTimers) before it goes.
    platform::TargetTimer replyTimer_{kReplyTimer};
    platform::TargetTimer abortTimer_{kAbortTimer};
    platform::TargetTimer loginReportTimer_{kLoginReportTimer};
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};
