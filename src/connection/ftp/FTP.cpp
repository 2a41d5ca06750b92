// The engine's life, its state machine, and the sending of commands.

#include "src/connection/ftp/FTP.h"

#include <algorithm>
#include <new>
#include <utility>

#include "YUtils/YReportMessage.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTPHelperWnd.h"
#include "src/util/ResultCodes.h"

namespace {

// The switch has no default label, so a compiler that checks enum switches can report a new state
// without a name; "?" is left for values outside the enum.
const char* StateName(FTP::State state) {
    switch (state) {
        case FTP::State::NoControl:
            return "NoControl";
        case FTP::State::Idle:
            return "Idle";
        case FTP::State::Greeting:
            return "Greeting";
        case FTP::State::Reply:
            return "Reply";
    }
    return "?";
}

const char* DataKindName(FTP::DataKind kind) {
    switch (kind) {
        case FTP::DataKind::None:
            return "None";
        case FTP::DataKind::List:
            return "List";
        case FTP::DataKind::FileInfo:
            return "FileInfo";
        case FTP::DataKind::Download:
            return "Download";
        case FTP::DataKind::Upload:
            return "Upload";
        case FTP::DataKind::Size:
            return "Size";
        case FTP::DataKind::ServerToServerAddress:
            return "ServerToServerAddress";
        case FTP::DataKind::ServerToServerDownload:
            return "ServerToServerDownload";
        case FTP::DataKind::ServerToServerUpload:
            return "ServerToServerUpload";
    }
    return "?";
}

const char* AbortPhaseName(FTP::AbortPhase phase) {
    switch (phase) {
        case FTP::AbortPhase::None:
            return "None";
        case FTP::AbortPhase::Sent:
            return "Sent";
        case FTP::AbortPhase::ReplyIn:
            return "ReplyIn";
    }
    return "?";
}

// The pending command as the trace shows it.
std::string_view CommandName(FTPCommand command) {
    if (command == FTPCommand::Raw) {
        return "raw";
    }
    const std::string_view verb = FTPCommandVerb(command);
    return verb.empty() ? std::string_view("none") : verb;
}

}  // namespace

FTP::FTP(IFTPOwner* owner, NetworkConnectionManager* manager) : owner_(owner), manager_(manager) {}

FTP::~FTP() {
    // This expires every LifeGuard first, so a caller further up the stack that holds one learns
    // that the engine is gone and touches no member.
    life_.reset();
    StopTimers();
    if (window_) {
        window_->Detach();
        window_.reset();
    }
    CloseDataConnection();
    control_.reset();
}

bool FTP::Initialize() {
    // On a repeated call the next line destroys the old window, and the timers tick on that
    // window.
    StopTimers();
    window_.reset(new (std::nothrow) FTPHelperWnd(this));
    if (!window_ || !window_->registered()) {
        // A null window_ marks the engine as unusable: OpenControlConnection then refuses with
        // KMQ_E_FAILED and SetState starts no timer.
        window_.reset();
        return false;
    }
    current_ = TransferParameters();
    requested_ = TransferParameters();
    SetState(State::NoControl);
    SetDataKind(DataKind::None);
    transferReplyCode_ = -1;
    abortReplyCode_ = -1;
    return true;
}

bool FTP::IsConnected() {
    return control_ && control_->IsConnected();
}

bool FTP::GetControlPeer(sockaddr_in& address) {
    if (!IsConnected() || control_->GetConnection() == nullptr) {
        return false;
    }
    // The peer is read into a local, so address stays untouched on failure. Any family but IPv4
    // counts as a failure.
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (control_->GetConnection()->GetPeerAddress(reinterpret_cast<sockaddr*>(&peer), &length) !=
            0 ||
        peer.sin_family != AF_INET) {
        return false;
    }
    address = peer;
    return true;
}

// ---- State machine ----

void FTP::SetState(State state, FTPCommand pending) {
    // A pending command exists only in the Reply state; a move to any other state clears it,
    // whatever the caller passed.
    const FTPCommand nextPending = state == State::Reply ? pending : FTPCommand::None;
    if (state != state_ || nextPending != pending_) {
        const std::string_view from = CommandName(pending_);
        const std::string_view to = CommandName(nextPending);
        YDebugTrace("FTP state %s (%.*s) -> %s (%.*s)\n", StateName(state_),
                    static_cast<int>(from.size()), from.data(), StateName(state),
                    static_cast<int>(to.size()), to.data());
    }
    state_ = state;
    pending_ = nextPending;
    const bool waiting = state == State::Greeting || state == State::Reply;
    if (!window_) {
        return;
    }
    if (waiting) {
        NoteActivity();
        // A running timer is left alone, as when one command's reply leads straight to the next
        // command. NoteActivity has moved the start of the wait, and OnReplyTimer works out what
        // is left of it.
        if (!replyTimer_.running()) {
            replyTimer_.startOneShot(window_.get(),
                                     static_cast<uint32_t>(replyTimeoutSeconds_) * 1000u);
        }
    } else {
        StopReplyTimer();
    }
}

void FTP::SetDataKind(DataKind kind) {
    if (kind != dataKind_) {
        YDebugTrace("FTP data kind %s -> %s\n", DataKindName(dataKind_), DataKindName(kind));
    }
    dataKind_ = kind;
}

void FTP::SetAbortPhase(AbortPhase phase) {
    if (phase != abortPhase_) {
        YDebugTrace("FTP abort %s -> %s\n", AbortPhaseName(abortPhase_), AbortPhaseName(phase));
    }
    abortPhase_ = phase;
}

void FTP::StopTimers() {
    replyTimer_.stop();
    abortTimer_.stop();
    loginReportTimer_.stop();
}

void FTP::NoteActivity() {
    if (window_ && window_->loop() != nullptr) {
        lastActivityMs_ = window_->loop()->clock().monotonicMs();
    }
}

void FTP::SetReplyTimeout(int32_t seconds) {
    // The cap of 24 hours is 86,400,000 ms, which fits the uint32_t that the timer takes. A
    // running timer is not re-armed: the new limit is applied when it next fires.
    replyTimeoutSeconds_ =
        seconds > 0 ? std::min(seconds, 24 * 60 * 60) : kDefaultReplyTimeoutSeconds;
}

void FTP::OnReplyTimer() {
    // A tick that arrives after the wait has ended must not drop a healthy connection.
    if ((state_ != State::Greeting && state_ != State::Reply) || !window_ ||
        window_->loop() == nullptr) {
        return;
    }
    const int64_t limit = int64_t{replyTimeoutSeconds_} * 1000;
    const int64_t elapsed = window_->loop()->clock().monotonicMs() - lastActivityMs_;
    // The timer may have been started before the latest activity. With a limit of 180 s and
    // activity 100 s after the start, it fires at 180 s, finds 80 s elapsed and runs for another
    // 100 s.
    if (elapsed < limit) {
        replyTimer_.startOneShot(window_.get(), static_cast<uint32_t>(limit - elapsed));
        return;
    }
    EndPreliminaryReplies();
    EndCodelessLines();
    DropAsTimedOut("No reply from the server within " + std::to_string(replyTimeoutSeconds_) +
                   " seconds; closing the connection.");
}

void FTP::DropFlood(const std::string& what) {
    // The reason is stored before the drop, because the owner's callbacks run inside it and can
    // ask for it; the result code they get is still KMQ_E_TIMED_OUT.
    closeReason_ = what + ".";
    DropAsTimedOut(what + "; closing the connection.");
}

void FTP::DropAsTimedOut(const std::string& why) {
    // The state and the waiting operation are taken before CloseAll, which resets them.
    const bool greeting = state_ == State::Greeting;
    const LostOperation lost = TakeLostOperation();
    LifeGuard guard = Guard();
    LogStatus(why, kMessageError);
    // The owner may have destroyed the engine while it handled the log line, so no member may be
    // read before this check.
    if (guard.expired()) {
        return;
    }
    if (greeting) {
        // Closing comes before the callback, so the owner finds the state at NoControl and may
        // call Connect from within it. The callback is the last step, as it may also destroy the
        // engine.
        CloseAll();
        if (owner_ != nullptr) {
            owner_->OnGreeting(KMQ_E_TIMED_OUT, nullptr);
        }
        return;
    }
    CloseAll();
    ReportLostControl(lost, KMQ_E_TIMED_OUT);
}

// ---- Control connection ----

uint32_t FTP::Connect(std::string_view host, uint16_t port) {
    if (state_ != State::NoControl) {
        return KMQ_E_ALREADY_CONNECTED;
    }
    if (host.empty()) {
        return KMQ_E_FAILED;
    }
    // Host and port are kept in members because OpenControlConnection takes no arguments and can
    // be called again for the same server.
    host_.assign(host);
    port_ = port;
    closeReason_.clear();
    return OpenControlConnection();
}

// Once the Greeting state is entered, each failure destroys control_ and returns to NoControl, so
// a new attempt can follow. KMQ_E_CONNECTING is no failure: the connection is still being made and
// both stay as they are.
uint32_t FTP::OpenControlConnection() {
    if (!window_ || manager_ == nullptr) {
        return KMQ_E_FAILED;
    }
    // Nothing of an earlier connection may leak into this one.
    control_.reset();
    pendingCloseCode_ = 0;
    preliminaryReplies_.Reset();
    codelessLines_.Reset();
    unsolicitedReplies_.Reset();
    deferredClose_.reset();
    EndAbort();
    replies_.Reset();
    controlTelnet_.Reset();
    controlLines_.Reset();
    loginReportTimer_.stop();
    // Entering Greeting before the socket work starts the reply timer, so one time-out covers the
    // connecting as well as the wait for the greeting.
    SetState(State::Greeting);
    control_.reset(new (std::nothrow) Telnet(this, manager_));
    if (!control_) {
        SetState(State::NoControl);
        return KMQ_E_OUTOFMEMORY;
    }
    if (!control_->Initialize() || control_->GetConnection() == nullptr) {
        // A socket that cannot be made says why (a firewall's settings, for one).
        const uint32_t error =
            control_->GetConnection() != nullptr ? control_->GetConnection()->GetLastError() : 0;
        // The error was read above because the connection is reached through control_, which goes
        // here.
        control_.reset();
        SetState(State::NoControl);
        return error != 0 ? error : KMQ_E_FAILED;
    }
    SetupSocketBuffers(control_->GetConnection(), controlBuffer_, -1, -1, 256);
    if (control_->Connect(host_, port_)) {
        return 0;
    }
    const uint32_t error = control_->GetConnection()->GetLastError();
    if (error == platform::kErrWouldBlock) {
        return KMQ_E_CONNECTING;
    }
    control_.reset();
    SetState(State::NoControl);
    return error != 0 ? error : KMQ_E_FAILED;
}

// Without force, only an idle engine can send QUIT; otherwise the result is KMQ_E_BUSY and nothing
// closes. With no control connection there is nothing to do, which counts as success.
uint32_t FTP::Disconnect(bool force) {
    if (state_ == State::NoControl) {
        return 0;
    }
    if (!force) {
        return SendIfIdle(FTPCommand::Quit, {});
    }
    CloseAll();
    return 0;
}

void FTP::CloseControlConnection() {
    // An abort needs the control connection for its reply: it ends with it.
    EndAbort();
    control_.reset();
    replies_.Reset();
    controlTelnet_.Reset();
    controlLines_.Reset();
    // Leaving the waiting state also stops the reply timer and clears the pending command.
    SetState(State::NoControl);
}

void FTP::CloseAll() {
    CloseDataConnection();
    CloseControlConnection();
}

// ---- Commands without a data connection ----

uint32_t FTP::SendLoginCommand(std::string_view text, LoginCommand which) {
    if (state_ == State::NoControl) {
        return KMQ_E_NOT_CONNECTED;
    }
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    switch (which) {
        case LoginCommand::User:
            return SendCommand(FTPCommand::User, text);
        case LoginCommand::Pass:
            return SendCommand(FTPCommand::Pass, text);
        case LoginCommand::Acct:
            return SendCommand(FTPCommand::Acct, text);
        default:
            return KMQ_E_BAD_STEP;
    }
}

// FTP renames in two commands: RNFR goes out now, and the target waits in renameTarget_ for the
// RNTO that may follow the reply.
uint32_t FTP::Rename(std::string_view from, std::string_view to) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    // The target is checked here, before RNFR goes out, so that a bad one cannot stop the rename
    // halfway.
    if (HasLineBreak(to)) {
        return KMQ_E_INVALID_PARAMETER;
    }
    renameTarget_.assign(to);
    return SendCommand(FTPCommand::Rnfr, from);
}

uint32_t FTP::MakeDirectory(std::string_view path) {
    return SendIfIdle(FTPCommand::Mkd, path);
}

uint32_t FTP::RemoveDirectory(std::string_view path) {
    return SendIfIdle(FTPCommand::Rmd, path);
}

uint32_t FTP::ChangeDirectory(std::string_view path) {
    return SendIfIdle(FTPCommand::Cwd, path);
}

uint32_t FTP::ChangeToParentDirectory() {
    return SendIfIdle(FTPCommand::Cdup, {});
}

uint32_t FTP::PrintWorkingDirectory() {
    return SendIfIdle(FTPCommand::Pwd, {});
}

uint32_t FTP::Delete(std::string_view path) {
    return SendIfIdle(FTPCommand::Dele, path);
}

uint32_t FTP::Site(std::string_view text) {
    return SendIfIdle(FTPCommand::Site, text);
}

uint32_t FTP::System() {
    return SendIfIdle(FTPCommand::Syst, {});
}

uint32_t FTP::Noop() {
    return SendIfIdle(FTPCommand::Noop, {});
}

uint32_t FTP::SendRaw(std::string_view text) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    if (!control_ || text.empty()) {
        return KMQ_E_FAILED;
    }
    // Raw text does not pass through BuildCommandLine, so it is checked here. A line break would
    // turn one text into two commands, while the engine waits for the reply to one.
    if (HasLineBreak(text)) {
        return KMQ_E_INVALID_PARAMETER;
    }
    return SendLine(FTPCommand::Raw, std::string(text));
}

uint32_t FTP::SetStructure(FileStructure structure) {
    static constexpr const char* kLetters[] = {"F", "R", "P"};
    const auto index = static_cast<int32_t>(structure);
    // The index must stay within kLetters, even for a value cast to the enum from outside it.
    if (index < 0 || index > 2) {
        return KMQ_E_FAILED;
    }
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    // Only the wish is recorded here; current_ is left as it is, since the server has not answered
    // yet.
    requested_.structure = structure;
    return SendCommand(FTPCommand::Stru, kLetters[index]);
}

uint32_t FTP::SetMode(TransferMode mode) {
    static constexpr const char* kLetters[] = {"S", "B", "C"};
    const auto index = static_cast<int32_t>(mode);
    if (index < 0 || index > 2) {
        return KMQ_E_FAILED;
    }
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    requested_.mode = mode;
    return SendCommand(FTPCommand::Mode, kLetters[index]);
}

uint32_t FTP::Status() {
    return SendIfIdle(FTPCommand::Stat, {});
}

uint32_t FTP::StatusOf(std::string_view path, uint32_t flags) {
    // With a path, STAT makes the server list it in the reply itself, so no data connection is
    // needed.
    return SendIfIdle(FTPCommand::Stat, BuildStatusArgument(BuildListOptions(flags), path));
}

// ---- Sending ----

uint32_t FTP::SendIfIdle(FTPCommand command, std::string_view argument) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    return SendCommand(command, argument);
}

uint32_t FTP::SendCommand(FTPCommand command, std::string_view argument) {
    if (!control_) {
        return KMQ_E_FAILED;
    }
    std::string line;
    // A refused argument ends here with nothing sent and the state unchanged, so the engine can
    // take another command at once.
    if (const uint32_t error = BuildCommandLine(FTPCommandVerb(command), argument, line);
        error != 0) {
        return error;
    }
    return SendLine(command, line);
}

uint32_t FTP::SendLine(FTPCommand command, const std::string& line) {
    // The last reply is the one to the command in flight: an earlier command's reply must never
    // be quoted as the reason this one failed (it may never be sent, or never be answered).
    lastReplyText_.clear();
    lastReplyLines_.clear();
    // After a failed send the state is still the caller's, with no reply awaited, but the previous
    // reply's text is already gone.
    if (const uint32_t error = control_->SendLine(line); error != 0) {
        return ControlSendError(error);
    }
    // The new command's wait counts its own preliminary replies.
    preliminaryReplies_.Reset();
    // The state changes before the owner sees the log line, so a command that it sends from that
    // callback gets KMQ_E_BUSY if it goes through an idle check.
    SetState(State::Reply, command);
    // The owner may act on the log line; nothing of the engine is touched afterwards.
    LogLine(CommandLogText(line), kMessageCommand);
    return platform::kErrWouldBlock;
}

// ABOR bypasses SendLine because it is sent while another command may await its reply: the state,
// the pending command and the last reply's text must survive it.
uint32_t FTP::SendAbort() {
    if (!control_) {
        return KMQ_E_FAILED;
    }
    uint32_t error = control_->SendUrgentLine("ABOR");
    // Where the connection cannot send urgent data, ABOR goes out as an ordinary line.
    if (error == platform::kErrOperationNotSupported) {
        error = control_->SendLine("ABOR");
    }
    if (error != 0) {
        return ControlSendError(error);
    }
    LogLine("ABOR", kMessageCommand);
    return platform::kErrWouldBlock;
}

uint32_t FTP::ControlSendError(uint32_t error) {
    // Would-block and in-progress mean "sent, the reply follows" to the engine's callers.
    if (error == platform::kErrWouldBlock || error == platform::kErrInProgress) {
        // Passed on unchanged, the failed send would look like a command in flight, and the caller
        // would wait for a callback that never comes.
        return KMQ_E_NO_BUFFERS;
    }
    return error;
}

void FTP::LogStatus(std::string_view text, int32_t kind) {
    LogLine(text, kind);
}

void FTP::LogLine(std::string_view text, int32_t kind) {
    if (owner_ == nullptr) {
        return;
    }
    // The text may view storage that the owner's callback changes or destroys; this copy lives on
    // the stack until the call returns.
    const std::string copy(text);
    MessageString message = MessageOf(copy, kind);
    owner_->OnLogMessages(&message, 1);
}
