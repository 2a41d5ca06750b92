// The FTP connection's life, state answers, reporting and timers.

#include "src/connection/ftp/FTPConnection.h"

#include <algorithm>
#include <new>

#include "YUtils/YReportMessage.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/connection/interface/SessionSecrets.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/util/ResultCodes.h"
#include "src/util/SecretList.h"

namespace {

// Codes that report a step of the connect and login, after which more follows.
bool IsProgressCode(uint32_t code) {
    // The range test relies on the numeric order of the result codes: whatever lies between
    // KMQ_E_CONNECTED and KMQ_E_UMASK_SET counts as progress and keeps the connect pending in
    // ReportConnectStatus.
    return code == KMQ_E_CONNECTING || code == platform::kErrWouldBlock ||
           (code >= KMQ_E_CONNECTED && code <= KMQ_E_UMASK_SET);
}

const char* PhaseName(FTPConnection::LoginPhase phase) {
    switch (phase) {
        case FTPConnection::LoginPhase::Never:
            return "Never";
        case FTPConnection::LoginPhase::Connecting:
            return "Connecting";
        case FTPConnection::LoginPhase::Ready:
            return "Ready";
        case FTPConnection::LoginPhase::Settling:
            return "Settling";
        case FTPConnection::LoginPhase::SettingMask:
            return "SettingMask";
        case FTPConnection::LoginPhase::ChmodOctal:
            return "ChmodOctal";
        case FTPConnection::LoginPhase::ChmodText:
            return "ChmodText";
    }
    // Reached only for a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn when a new phase lacks a name.
    return "?";
}

const char* FirewallLoginName(FTPConnection::FirewallLogin step) {
    switch (step) {
        case FTPConnection::FirewallLogin::NotUsed:
            return "NotUsed";
        case FTPConnection::FirewallLogin::Pending:
            return "Pending";
        case FTPConnection::FirewallLogin::Done:
            return "Done";
    }
    return "?";
}

}  // namespace

FTPConnection::FTPConnection() = default;

FTPConnection::~FTPConnection() {
    life_.reset();
    // The engine closes its connections without calling back.
    engine_.reset();
}

bool FTPConnection::TransferCommandSent() const {
    return engine_ && engine_->TransferCommandSent();
}

bool FTPConnection::SupportsChmodOctal(int systemType) {
    return systemType == kSystemUnix;
}

bool FTPConnection::SupportsChmodText(int systemType) {
    return systemType == kSystemUnix;
}

// Can be called again: an engine that already exists is kept. On each failure after the base class
// has accepted the session, engine_ is left null, so a later call tries to build it again.
bool FTPConnection::AttachSession(ISessionServices* session) {
    if (!Connection::AttachSession(session)) {
        return false;
    }
    if (engine_) {
        return true;
    }
    NetworkConnectionManager* manager = GetConnectionManager();
    if (manager == nullptr) {
        return false;
    }
    engine_.reset(new (std::nothrow) FTP(this, manager));
    // An engine that fails to initialize is dropped at once, because the other methods take a
    // non-null engine_ as usable.
    if (!engine_ || !engine_->Initialize()) {
        engine_.reset();
        return false;
    }
    return true;
}

bool FTPConnection::IsConnected() {
    return engine_ && engine_->IsConnected();
}

bool FTPConnection::IsDisconnected() {
    // Not the plain opposite of IsConnected: during LoginPhase::Connecting both return false.
    return !IsConnected() && phase_ != LoginPhase::Connecting;
}

// The manager is polled only while connected, and the result is false in either case, so it tells
// the caller nothing about the poll.
bool FTPConnection::PollManager() {
    if (IsConnected()) {
        if (NetworkConnectionManager* manager = GetConnectionManager()) {
            manager->Poll();
        }
    }
    return false;
}

void FTPConnection::GetLastReplyText(std::string& text) {
    text = engine_ ? engine_->GetLastReplyText() : std::string();
    MaskSessionSecrets(text);
}

void FTPConnection::GetCloseReason(std::string& text) {
    text = engine_ ? engine_->GetCloseReason() : std::string();
}

void FTPConnection::GetLoginRefusalText(std::string& text) {
    // Without a recorded refusal the last reply stands in for it. That path returns early because
    // GetLastReplyText has already masked the text.
    if (!engine_ || engine_->GetLoginRefusal() == 0) {
        GetLastReplyText(text);
        return;
    }
    text = engine_->GetLoginRefusalText();
    MaskSessionSecrets(text);
}

bool FTPConnection::GetOwnLoginRefusal(std::string& reason) {
    // The caller's text is overwritten even when there is no refusal, and is then empty.
    reason = ownLoginRefusal_;
    return !reason.empty();
}

// The secrets are gathered from the session on every call, so the list is not kept between calls.
// Without a session the text stays as it is.
void FTPConnection::MaskSessionSecrets(std::string& text) {
    // The text is quoted in reports, and the server may echo a secret it was sent.
    if (ISessionServices* session = GetSession()) {
        SecretList secrets;
        AddSessionSecrets(*session, secrets);
        secrets.Mask(text);
    }
}

bool FTPConnection::GetServerAddress(sockaddr_in& address) {
    // With a firewall in use the control connection's peer can't be taken for the server, so no
    // address is given.
    if (!engine_ || session_ == nullptr || session_->UseFirewall()) {
        return false;
    }
    return engine_->GetControlPeer(address);
}

uint32_t FTPConnection::GetTransferBlockSize() {
    if (sendBufferSize_ <= 0) {
        return 8192;
    }
    const uint32_t half = static_cast<uint32_t>(sendBufferSize_) / 2;
    // Half the send buffer, rounded down to a multiple of 8192, plus one more 8192, capped at
    // 32767. A buffer of 8192 gives 0 + 8192 = 8192, one of 16384 gives 8192 + 8192 = 16384, and
    // one of 65536 would give 40960 and is cut to 32767.
    return std::min<uint32_t>(half / 8192 * 8192 + 8192, 0x7FFF);
}

// The running timer is itself the record of a pending retry; no separate flag has to be kept in
// step with it.
bool FTPConnection::IsRetryPending() const {
    return helper_ && helper_->IsTimerRunning(kRetryTimer);
}

bool FTPConnection::IsIdleTimerRunning() const {
    return helper_ && helper_->IsTimerRunning(kIdleTimer);
}

uint32_t FTPConnection::StopRetry(bool notify) {
    // Read before the timer is stopped, since IsRetryPending would answer false afterwards.
    const bool retryWasPending = IsRetryPending();
    StopRetryTimer();
    StopIdleTimer();
    retryCount_ = 0;
    if (retryWasPending && !IsConnected()) {
        // The connect that the retry would have made is given up.
        connectPending_ = false;
        // Leaving the phase at Connecting would keep IsDisconnected false although no attempt is
        // left.
        SetPhase(LoginPhase::Never);
    }
    if (!notify) {
        return 0;
    }
    // The close is only posted here; OnHelperClose does the closing and tells the sink later.
    // kErrWouldBlock therefore means that the close is still to come, and KMQ_E_FAILED that it
    // could not be posted.
    if (!helper_ || !helper_->PostClose()) {
        return KMQ_E_FAILED;
    }
    return platform::kErrWouldBlock;
}

// ---- Phases ----

void FTPConnection::SetPhase(LoginPhase phase) {
    // Only real changes are traced, so setting the same phase again adds nothing to the trace.
    if (phase != phase_) {
        YDebugTrace("FTP connection phase %s -> %s\n", PhaseName(phase_), PhaseName(phase));
    }
    phase_ = phase;
}

void FTPConnection::SetFirewallLogin(FirewallLogin step) {
    if (step != firewall_) {
        YDebugTrace("FTP connection firewall login %s -> %s\n", FirewallLoginName(firewall_),
                    FirewallLoginName(step));
    }
    firewall_ = step;
}

void FTPConnection::RestartFirewallLogin() {
    // Pending and Done both go back to Pending for a new connection; NotUsed stays, so a
    // connection without a firewall login does not acquire one.
    if (firewall_ != FirewallLogin::NotUsed) {
        SetFirewallLogin(FirewallLogin::Pending);
    }
}

// ---- Reporting ----

void FTPConnection::ReportConnectStatus(uint32_t code) {
    if (code == 0) {
        // Ready: the retries were spent on reaching this point, not on what comes after. A
        // session that dies before (at SYST, say) keeps counting.
        retryCount_ = 0;
    }
    if (code == KMQ_E_CANCELLED && session_ != nullptr) {
        // The connect ends cancelled; a question that nobody could answer says so.
        session_->TellUnansweredQuestion();
    }
    // Success or failure ends the attempt, while a progress code leaves connectPending_ set. The
    // phase falls back to Never only for a failure before the connection stands; for 0 it is left
    // alone.
    if (!IsProgressCode(code)) {
        connectPending_ = false;
        if (code != 0 && !IsConnected() && phase_ == LoginPhase::Connecting) {
            SetPhase(LoginPhase::Never);
        }
    }
    // The sink comes last, so that it finds the retry count, pending flag and phase already
    // updated if it calls back into this object.
    if (sink_ != nullptr) {
        sink_->OnConnectStatus(cookie_, code);
    }
}

void FTPConnection::Report(ReportTo target, uint32_t code) {
    switch (target) {
        case ReportTo::None:
            break;
        case ReportTo::ConnectStatus:
            ReportConnectStatus(code);
            break;
        case ReportTo::ChangeDirectory:
            if (sink_ != nullptr) {
                sink_->OnChangeDirectory(cookie_, code);
            }
            break;
        case ReportTo::GetCurrentDirectory:
            if (sink_ != nullptr) {
                // This route carries only a result code, so there is no directory to pass and the
                // sink gets null.
                sink_->OnGetCurrentDirectory(cookie_, code, nullptr);
            }
            break;
    }
}

void FTPConnection::Log(std::string_view text, int32_t kind) {
    if (sink_ == nullptr) {
        return;
    }
    // A string_view need not end in a NUL, but the copy does, and it lives until OnLog has
    // returned.
    const std::string copy(text);
    MessageString message = MessageOf(copy, kind);
    sink_->OnLog(cookie_, &message, 1);
}

// ---- Timers and the posted close ----

void FTPConnection::OnHelperTimer(uint32_t id) {
    if (id == kRetryTimer) {
        OnRetryTimer();
    } else if (id == kIdleTimer) {
        // The expiry counts as a timeout only when RestartIdleTimer returns false; otherwise the
        // connection is kept.
        if (!RestartIdleTimer()) {
            OnIdleTimeout();
        }
    }
}

void FTPConnection::OnIdleTimeout() {
    if (engine_) {
        // The connections are closed before the sink hears of the timeout, so its handler does not
        // run with them still open.
        engine_->CloseAll();
    }
    if (sink_ != nullptr) {
        sink_->OnDisconnect(cookie_, KMQ_E_TIMED_OUT);
    }
}

// The second half of StopRetry with notify set. It runs the same close as an idle timeout but
// reports it as forced, without a result code.
void FTPConnection::OnHelperClose() {
    if (engine_) {
        engine_->CloseAll();
    }
    if (sink_ != nullptr) {
        sink_->OnForcedClose(cookie_);
    }
}

void FTPConnection::StartRetryTimer(int32_t seconds) {
    if (!helper_) {
        return;
    }
    // Negative delays become 0 before the cast; -1 would otherwise turn into 4294967295.
    helper_->StartTimer(kRetryTimer, static_cast<uint32_t>(std::max(seconds, 0)));
}

void FTPConnection::StopRetryTimer() {
    if (helper_) {
        helper_->StopTimer(kRetryTimer);
    }
}
