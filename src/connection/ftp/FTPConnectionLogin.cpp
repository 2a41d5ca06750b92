// Connect and login of the FTP connection: the connect, the greeting and its time zone, the
// firewall pre-login, USER/PASS/ACCT with their prompts, the steps after login, retries, and the
// login that a 530 or 332 reply to a later command starts.

#include <string>

#include "YUtils/AsciiText.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTPConnection.h"
#include "src/connection/ftp/FTPConnectionFirewall.h"
#include "src/connection/ftp/OneTimePassword.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/TimeZone.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/ResultCodes.h"

namespace {

constexpr uint32_t kSent = platform::kErrWouldBlock;
constexpr uint32_t kReply530 = KMQ_E_FTP_REPLY(530);
constexpr uint32_t kReply332 = KMQ_E_FTP_REPLY(332);
constexpr uint32_t kReply331 = KMQ_E_FTP_REPLY(331);

std::string_view LineText(const MessageString& line) {
    if (line.text == nullptr) {
        return {};
    }
    return line.length < 0 ? std::string_view(line.text)
                           : std::string_view(line.text, static_cast<size_t>(line.length));
}

uint16_t PortOf(int32_t value) {
    return value > 0 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

// A command that went out reports the given progress code; a refusal its own code.
uint32_t SentAs(uint32_t result, uint32_t progress) {
    return result == kSent ? progress : result;
}

}  // namespace

// ---- Connect, disconnect, reconnect ----

uint32_t FTPConnection::Connect() {
    if (!engine_ || session_ == nullptr) {
        return KMQ_E_FAILED;
    }
    if (engine_->IsConnected()) {
        return 0;
    }
    GlobalConfiguration* config = GetGlobalConfiguration();
    if (config == nullptr) {
        return KMQ_E_FAILED;
    }
    SetOption(kOptionReceiveBufferSize, config->receiveBufferSize.GetValue());
    SetOption(kOptionSendBufferSize, config->sendBufferSize.GetValue());
    NetworkConnectionManager* manager = GetConnectionManager();
    const bool canListen = manager != nullptr && manager->CanListen();
    engine_->SetDataConnectionType(canListen ? session_->GetDataConnectionType()
                                             : kDataConnectionPassive);
    engine_->SetReplyTimeout(GetTimeoutSeconds());

    SetPhase(LoginPhase::Connecting);
    sessionHost_ = session_->GetHostAddress();
    sessionPort_ = session_->GetHostPort();
    firewallHost_ = config->firewallAddress.GetValue();
    firewallPort_ = PortOf(config->firewallPort.GetValue());
    firewallType_ = config->firewallType.GetValue();
    const bool firewallWanted = session_->UseFirewall();
    // Only the FTP-level types log in through the firewall; type 0 connects directly.
    const bool firewallUsed = firewallWanted && IsFtpLevelFirewall(firewallType_);
    SetFirewallLogin(firewallUsed ? FirewallLogin::Pending : FirewallLogin::NotUsed);
    engine_->SetProxied(firewallUsed);
    if (firewallUsed) {
        connectHost_ = firewallHost_;
        connectPort_ = firewallPort_;
    } else {
        connectHost_ = std::string(TrimAsciiSpace(sessionHost_));
        connectPort_ = sessionPort_;
    }
    connectPending_ = true;
    uint32_t result = engine_->Connect(connectHost_, connectPort_);
    if (result == 0) {
        result = KMQ_E_CONNECTING;  // connected at once: the greeting still follows
    }
    if (result != KMQ_E_CONNECTING) {
        connectPending_ = false;
        SetPhase(LoginPhase::Never);
    }
    return result;
}

uint32_t FTPConnection::Reconnect() {
    if (!engine_) {
        return KMQ_E_FAILED;
    }
    if (connectHost_.empty()) {
        return Connect();  // never connected: nothing to reconnect to
    }
    // A reconnect is one more try of the same retry budget, which only a connection that became
    // ready renews; so a server that drops every new session cannot keep it going.
    ++retryCount_;
    // The old control channel (and any data connection) goes first.
    StopRetryTimer();
    engine_->Disconnect(true);
    RestartFirewallLogin();
    SetPhase(LoginPhase::Connecting);
    connectPending_ = true;
    uint32_t result = engine_->OpenControlConnection();
    if (result == 0) {
        result = KMQ_E_CONNECTING;
    }
    if (result != KMQ_E_CONNECTING) {
        connectPending_ = false;
        SetPhase(LoginPhase::Never);
    }
    return result;
}

uint32_t FTPConnection::Disconnect(bool force) {
    RestartFirewallLogin();
    // An owner that disconnects wants no retry to reconnect behind its back.
    StopRetryTimer();
    connectPending_ = false;
    if (phase_ == LoginPhase::Connecting) {
        SetPhase(LoginPhase::Never);
    }
    return engine_ ? engine_->Disconnect(force) : 0;
}

// ---- Greeting ----

void FTPConnection::OnGreeting(uint32_t code, const char* zone) {
    if (code == 0) {
        SetPhase(LoginPhase::Settling);
        LifeGuard guard = Guard();
        if (zone != nullptr) {
            SettleTimeZone(zone);
            if (guard.expired()) {
                return;
            }
        }
        const uint32_t result = BeginLogin();
        if (!guard.expired()) {
            ReportConnectStatus(result);
        }
        return;
    }
    if (code == KMQ_E_CANCELLED) {
        ReportConnectStatus(code);
        return;
    }
    FailConnect(code);
}

void FTPConnection::SettleTimeZone(const char* zone) {
    if (session_ == nullptr || !session_->GetTimeZone().empty()) {
        return;
    }
    const TimeZone& zones = TimeZone::Shared();
    const std::string* key = zones.FindZoneByAbbreviation(zone);
    if (key == nullptr) {
        session_->SetTimeZone("");
        Log("Time zone of server could not be determined.", kMessageStatus);
        return;
    }
    const std::string keyName = *key;
    session_->SetTimeZone(keyName);
    const std::string* name =
        zones.GetCurrentZoneName(keyName, platform::EventLoop::currentClock());
    Log("Time zone of server determined to be " + (name != nullptr ? *name : keyName),
        kMessageStatus);
}

void FTPConnection::FailConnect(uint32_t code) {
    // A server that refused the greeting must not be logged in to by the retry: it reconnects.
    if (engine_) {
        engine_->Disconnect(true);
    }
    // The resolver's answer that the name does not exist, or has no IPv4 address, will not
    // change by waiting.
    if (code == platform::kErrHostNotFound || code == platform::kErrNoData) {
        retryCount_ = 0;
        ReportConnectStatus(code);
        return;
    }
    LifeGuard guard = Guard();
    const uint32_t result = ScheduleRetry(RetryReason::Connect);
    if (guard.expired() || result == 0) {
        return;  // a retry follows
    }
    if (result == KMQ_E_RETRIES_EXHAUSTED) {
        // A server that closes on a refused login (or refuses the connections after it) ends
        // the retries with a connect failure; the refusal is what went wrong.
        const uint32_t refusal = engine_ ? engine_->GetLoginRefusal() : 0;
        ReportConnectStatus(refusal != 0 ? refusal : code);
        return;
    }
    ReportConnectStatus(result);
}

void FTPConnection::OnControlClosed(uint32_t code) {
    StopIdleTimer();
    RestartFirewallLogin();
    if (connectPending_) {
        if (HoldsRefusedPassword()) {
            // A lost connection is no reason to send a refused password again (lock-outs follow
            // on many servers): the login ends refused.
            StopRetryTimer();
            retryCount_ = 0;
            ReportConnectStatus(engine_->GetLoginRefusal());
            return;
        }
        if (IsRetryPending()) {
            return;  // the retry makes a new connection
        }
        // A close before the login completed is a failed connect, never a clean disconnect.
        FailConnect(code != 0 ? code : KMQ_E_NOT_CONNECTED);
        return;
    }
    if (sink_ != nullptr) {
        sink_->OnDisconnect(cookie_, code);
    }
}

// ---- Login ----

std::string FTPConnection::UserLoginText() {
    const std::string user = session_->GetUsername();
    if (firewall_ == FirewallLogin::Done && firewallType_ == kFirewallUserHostLogin) {
        return FirewallUserText(firewallType_, user, TrimAsciiSpace(sessionHost_), sessionPort_,
                                {});
    }
    return user;
}

uint32_t FTPConnection::BeginLogin() {
    LifeGuard guard = Guard();
    ReportConnectStatus(KMQ_E_CONNECTED);
    if (guard.expired() || !engine_ || session_ == nullptr) {
        return KMQ_E_FAILED;
    }
    if (FirewallLoginPending()) {
        if (const uint32_t result = SendFirewallLogin(); result != 0) {
            return result;
        }
    }
    if (session_->IsUserKnown()) {
        return SentAs(engine_->SendLoginCommand(UserLoginText(), FTP::LoginCommand::User),
                      KMQ_E_LOGGING_IN);
    }
    const GlobalConfiguration* config = GetGlobalConfiguration();
    if (config != nullptr && config->alwaysPromptForAuthInfo.GetValue() != 0) {
        return SendCredential(Credential::User, ReportTo::None);
    }
    // No login: a server that needs one answers the next command with 530.
    return ContinueAfterLogin();
}

uint32_t FTPConnection::SendFirewallLogin() {
    const std::string host(TrimAsciiSpace(sessionHost_));
    switch (firewallType_) {
        case kFirewallOpenHost:
            return engine_->SendRaw("OPEN " + host);
        case kFirewallUserHostColon:
        case kFirewallUserHostPort:
            if (const uint32_t result = session_->PromptForUsername(); result != 0) {
                return result;
            }
            return engine_->SendLoginCommand(
                FirewallUserText(firewallType_, session_->GetUsername(), host, sessionPort_, {}),
                FTP::LoginCommand::User);
        case kFirewallUserHostLogin:
            if (const uint32_t result = session_->PromptForProxyUsername(); result != 0) {
                return result;
            }
            return engine_->SendLoginCommand(session_->GetFirewallUser(), FTP::LoginCommand::User);
        case kFirewallUserHostFwUser:
            if (const uint32_t result = session_->PromptForUsername(); result != 0) {
                return result;
            }
            if (const uint32_t result = session_->PromptForProxyUsername(); result != 0) {
                return result;
            }
            return engine_->SendLoginCommand(
                FirewallUserText(firewallType_, session_->GetUsername(), host, sessionPort_,
                                 session_->GetFirewallUser()),
                FTP::LoginCommand::User);
        default:
            return 0;
    }
}

uint32_t FTPConnection::SendCredential(Credential which, ReportTo report) {
    uint32_t result = KMQ_E_FAILED;
    if (engine_ && session_ != nullptr) {
        switch (which) {
            case Credential::User:
                result = session_->PromptForUsername();
                if (result == 0) {
                    result = engine_->SendLoginCommand(UserLoginText(), FTP::LoginCommand::User);
                }
                break;
            case Credential::Password:
                result = session_->PromptForPassword();
                if (result == 0) {
                    result = SendPassword();
                }
                break;
            case Credential::Account:
                result = session_->PromptForAccount();
                if (result == 0) {
                    result =
                        engine_->SendLoginCommand(session_->GetAccount(), FTP::LoginCommand::Acct);
                }
                break;
        }
    }
    result = SentAs(result, KMQ_E_LOGGING_IN);
    Report(report, result);
    return result;
}

uint32_t FTPConnection::SendPassword() {
    // A reply to USER that carries a one-time-password challenge gets the computed answer, never
    // the pass phrase itself.
    std::string algorithm;
    std::string seed;
    int64_t sequence = 0;
    std::string refusal;
    ownLoginRefusal_.clear();
    OneTimePassword otp;
    if (OneTimePassword::ParseChallenge(engine_->GetLastReplyText(), algorithm, sequence, seed)) {
        if (otp.Compute(algorithm, session_->GetPassword(), seed, sequence) == 0) {
            return engine_->SendLoginCommand(otp.GetSixWords(), FTP::LoginCommand::Pass);
        }
        refusal = otp.GetError();
    } else {
        // A challenge in another form (no seed, S/Key, not on the last line) still asks for a
        // one-time password: the pass phrase itself must not go out in its place.
        for (const std::string& line : engine_->GetLastReplyLines()) {
            if (OneTimePassword::NamesChallenge(line)) {
                refusal =
                    "it is not \"otp-<algorithm> <sequence> <seed>\" on the reply's last line";
                break;
            }
        }
        if (refusal.empty()) {
            return engine_->SendLoginCommand(session_->GetPassword(), FTP::LoginCommand::Pass);
        }
    }
    ownLoginRefusal_ = "the server's one-time-password challenge cannot be answered: " + refusal +
                       "; no password was sent.";
    Log("The server's one-time-password challenge cannot be answered: " + refusal +
            "; no password was sent.",
        kMessageError);
    // The login ends refused, as if the server had refused the password: it was not given.
    return KMQ_E_PASSWORD_REFUSED;
}

void FTPConnection::SendFirewallPassword(bool asAccount) {
    std::string text;
    if (engine_) {
        const std::string& last = engine_->GetLastReplyText();
        text = last.size() > 4 ? last.substr(4) : std::string();
    }
    uint32_t result = session_->PromptForProxyPassword(text);
    if (result == 0) {
        result = SentAs(engine_->SendLoginCommand(
                            session_->GetFirewallPassword(),
                            asAccount ? FTP::LoginCommand::Acct : FTP::LoginCommand::Pass),
                        KMQ_E_LOGGING_IN);
    }
    ReportConnectStatus(result);
}

void FTPConnection::OnLoginReply(uint32_t code) {
    if (!engine_ || session_ == nullptr || !engine_->IsConnected()) {
        return;  // a late report for a connection that has closed meanwhile
    }
    switch (code) {
        case 0:
            OnLoginAccepted();
            return;
        case kReply331:
            if (FirewallLoginPending() && firewallType_ == kFirewallUserHostLogin) {
                SendFirewallPassword(false);
            } else {
                SendCredential(Credential::Password, ReportTo::ConnectStatus);
            }
            return;
        case kReply332:
            if (FirewallLoginPending() && firewallType_ == kFirewallUserHostFwUser) {
                SendFirewallPassword(true);
            } else {
                SendCredential(Credential::Account, ReportTo::ConnectStatus);
            }
            return;
        case KMQ_E_USER_REFUSED:
        case KMQ_E_PASSWORD_REFUSED:
        case KMQ_E_LOGIN_INCORRECT: {
            LifeGuard guard = Guard();
            const uint32_t result = ScheduleRetry(
                code == KMQ_E_LOGIN_INCORRECT ? RetryReason::Incorrect : RetryReason::Refused);
            if (!guard.expired() && result != 0) {
                // Nobody answered the question that follows a refusal: the login ends refused,
                // which a cancel code would hide.
                ReportConnectStatus(result == KMQ_E_CANCELLED ? code : result);
            }
            return;
        }
        case KMQ_E_ACCOUNT_REFUSED:
            if (!session_->CanAskAgain()) {
                ReportConnectStatus(code);
                return;
            }
            session_->ForgetCredentials();
            if (FirewallLoginPending()) {
                // Still the firewall's login: it starts again in the firewall's form.
                ReportConnectStatus(SendFirewallLogin());
            } else {
                SendCredential(Credential::User, ReportTo::ConnectStatus);
            }
            return;
        default:
            ReportConnectStatus(code);
            return;
    }
}

void FTPConnection::OnLoginAccepted() {
    if (FirewallLoginPending()) {
        SetFirewallLogin(FirewallLogin::Done);
        if (firewallType_ == kFirewallUserHostLogin) {
            // Logged in to the firewall; now the server's own login, named the proxy's way.
            const uint32_t result = SendCredential(Credential::User, ReportTo::None);
            if (result != KMQ_E_LOGGING_IN) {
                ReportConnectStatus(result);
            }
            return;
        }
    }
    ReportStepAndContinue(KMQ_E_LOGGED_IN);
}

// ---- After login ----

bool FTPConnection::HoldsRefusedPassword() const {
    const uint32_t refusal = engine_ ? engine_->GetLoginRefusal() : 0;
    return refusal == KMQ_E_PASSWORD_REFUSED || refusal == KMQ_E_LOGIN_INCORRECT;
}

bool FTPConnection::LoginStepLost() const {
    // A step whose connection went: the close that follows fails (and retries) the connect.
    return !engine_ || !engine_->IsConnected();
}

void FTPConnection::ReportStepAndContinue(uint32_t progress) {
    LifeGuard guard = Guard();
    ReportConnectStatus(progress);
    if (guard.expired()) {
        return;
    }
    const uint32_t result = ContinueAfterLogin();
    if (!guard.expired()) {
        ReportConnectStatus(result);
    }
}

uint32_t FTPConnection::ContinueAfterLogin() {
    if (!engine_ || session_ == nullptr) {
        return KMQ_E_FAILED;
    }
    for (;;) {
        switch (phase_) {
            case LoginPhase::Settling:
                if (session_->GetOperatingSystemType() == kSystemUnknown) {
                    return SentAs(engine_->System(), KMQ_E_DETECTING_SYSTEM);
                }
                if (!session_->GetOperatingSystem().IsPathStyleKnown()) {
                    return SentAs(engine_->PrintWorkingDirectory(), KMQ_E_DETECTING_SYSTEM);
                }
                SetPhase(LoginPhase::SettingMask);
                break;
            case LoginPhase::SettingMask: {
                const std::string mask = session_->GetFileCreationMask();
                if (!mask.empty()) {
                    return SentAs(engine_->Site("umask " + mask), KMQ_E_SETTING_UMASK);
                }
                SetPhase(LoginPhase::Ready);
                break;
            }
            default:
                return 0;
        }
    }
}

void FTPConnection::OnSystemType(int32_t systemType, uint32_t code) {
    if (phase_ != LoginPhase::Settling || session_ == nullptr || LoginStepLost()) {
        return;
    }
    if (code == kReply530) {
        SendCredential(Credential::User, ReportTo::ConnectStatus);
        return;
    }
    if (code == kReply332) {
        session_->ClearAccountAsked();
        SendCredential(Credential::Account, ReportTo::ConnectStatus);
        return;
    }
    int type = code != 0 ? kSystemUnix : systemType;
    if (type <= kSystemUnknown || type > kSystemOs400) {
        type = kSystemUnix;
    }
    session_->SetOperatingSystemType(type);
    LifeGuard guard = Guard();
    if (session_->GetOperatingSystem().IsPathStyleKnown()) {
        ReportConnectStatus(KMQ_E_SYSTEM_DETECTED);
        if (guard.expired()) {
            return;
        }
    }
    const uint32_t result = ContinueAfterLogin();
    if (!guard.expired()) {
        ReportConnectStatus(result);
    }
}

void FTPConnection::OnPrintWorkingDirectoryReply(uint32_t code, const char* path) {
    if (session_ == nullptr) {
        return;
    }
    if (code == kReply530) {
        SendCredential(Credential::User, ReportTo::GetCurrentDirectory);
        return;
    }
    if (code == kReply332) {
        session_->ClearAccountAsked();
        SendCredential(Credential::Account, ReportTo::GetCurrentDirectory);
        return;
    }
    if (phase_ != LoginPhase::Settling) {
        if (sink_ != nullptr) {
            sink_->OnGetCurrentDirectory(cookie_, code, code == 0 ? path : nullptr);
        }
        return;
    }
    if (LoginStepLost()) {
        return;
    }
    OperatingSystem& os = session_->GetOperatingSystem();
    const bool fromReply = code == 0 && path != nullptr && os.DeterminePathStyle(path);
    if (!fromReply && !os.DeterminePathStyle(session_->GetInitialDirectory()) &&
        !os.DeterminePathStyle(session_->GetLastDirectory())) {
        os.DeterminePathStyle("/");
    }
    LifeGuard guard = Guard();
    if (code == 0 && sink_ != nullptr) {
        sink_->OnGetCurrentDirectory(cookie_, KMQ_E_CURRENT_DIRECTORY, path);
        if (guard.expired()) {
            return;
        }
    }
    ReportStepAndContinue(KMQ_E_SYSTEM_DETECTED);
}

void FTPConnection::OnSiteReply(const ReplyLines* lines, uint32_t code) {
    if (phase_ == LoginPhase::SettingMask && LoginStepLost()) {
        return;
    }
    const LoginPhase old = phase_;
    SetPhase(LoginPhase::Ready);
    if (old == LoginPhase::SettingMask) {
        if (code == kReply332 && session_ != nullptr) {
            session_->ClearAccountAsked();
            SendCredential(Credential::Account, ReportTo::ConnectStatus);
            return;
        }
        if (code == kReply530) {
            SendCredential(Credential::User, ReportTo::ConnectStatus);
            return;
        }
        ReportStepAndContinue(KMQ_E_UMASK_SET);
        return;
    }
    if (sink_ == nullptr) {
        return;
    }
    if (old == LoginPhase::ChmodOctal) {
        sink_->OnSetPermissionsOctal(cookie_, code, lines);
    } else {
        sink_->OnSetPermissions(cookie_, code);
    }
}

void FTPConnection::OnChangeDirectoryReply(uint32_t code) {
    if (code == kReply332 && session_ != nullptr) {
        session_->ClearAccountAsked();
        SendCredential(Credential::Account, ReportTo::ChangeDirectory);
    } else if (code == kReply530) {
        SendCredential(Credential::User, ReportTo::ChangeDirectory);
    } else if (sink_ != nullptr) {
        sink_->OnChangeDirectory(cookie_, code);
    }
}

void FTPConnection::OnRawReply(const ReplyLines* lines, uint32_t code) {
    if (FirewallLoginPending() && firewallType_ == kFirewallOpenHost && code == 0) {
        // The reply to "OPEN host": 332 means the firewall reached the server, whose login
        // follows as after a greeting.
        const bool reached =
            lines != nullptr && lines->count > 0 && LineText(lines->lines[0]).substr(0, 3) == "332";
        if (reached) {
            SetFirewallLogin(FirewallLogin::Done);
            OnGreeting(0, nullptr);
        } else {
            OnGreeting(KMQ_E_FAILED, nullptr);
        }
        return;
    }
    if (sink_ != nullptr) {
        sink_->OnRawReply(cookie_, code, lines);
    }
}

// ---- Retries ----

uint32_t FTPConnection::ScheduleRetry(RetryReason reason) {
    const GlobalConfiguration* config = GetGlobalConfiguration();
    const int32_t attempts = config != nullptr ? config->retryAttempts.GetValue() : 20;
    const int32_t delay = config != nullptr ? config->retryDelay.GetValue() : 10;
    const bool retriesLeft = attempts < 0 || retryCount_ < attempts;
    if (reason == RetryReason::Connect && !retriesLeft) {
        retryCount_ = 0;
        return KMQ_E_RETRIES_EXHAUSTED;
    }
    if (reason != RetryReason::Incorrect && retriesLeft) {
        // The timer runs before the owner hears of it, so a StopRetry from the report holds.
        StartRetryTimer(delay);
        ReportConnectStatus(KMQ_E_RETRY_WAIT);
        return 0;
    }
    // The credentials were wrong: ask again, and log in anew a second later. Answers that came
    // from a file or a pipe are not read again: the next line there is no user name.
    retryCount_ = 0;
    if (!session_->CanAskAgain()) {
        return KMQ_E_CANCELLED;
    }
    session_->ForgetCredentials();
    if (const uint32_t result = session_->PromptForUsername(); result != 0) {
        return result;
    }
    if (engine_) {
        engine_->ForgetLoginRefusal();
    }
    StartRetryTimer(1);
    return 0;
}

void FTPConnection::OnRetryTimer() {
    ++retryCount_;
    LifeGuard guard = Guard();
    uint32_t result = Connect();
    if (result == 0) {
        // The control connection is still up, as after a refused login.
        result = BeginLogin();
        if (guard.expired()) {
            return;
        }
    }
    ReportConnectStatus(result);
}
