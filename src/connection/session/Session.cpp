/*
 * Keeps one session's configuration and credentials, opens its FTP connection and holds the
 * manager object that the app creates for its protocol. For some settings a use flag in the
 * configuration makes the session's own value win; otherwise the app's global configuration
 * decides, and without an app a fixed default applies. Initialize obtains the manager and the
 * destructor gives it back. Setters change the session in memory, and SaveConfiguration writes the
 * configuration to the database.
 */
#include "src/connection/session/Session.h"

#include <new>

#include "src/connection/ftp/FTPConnection.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/net/TCPConnectionManager.h"
#include "src/connection/session/ILogSink.h"
#include "src/connection/session/SessionGlobals.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/session/SessionDatabase.h"
#include "src/util/IApp.h"
#include "src/util/ProgramVersion.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

constexpr int kLineEndCr = 0;
constexpr int kLineEndLf = 1;
constexpr int kLineEndCrLf = 2;

}  // namespace

Session::Session(const SessionConfiguration& configuration, IApp* app, const platform::Clock& clock)
    : configuration_(configuration), app_(app), os_(clock) {
    // Going through the setters resets a configured type or time zone that os_ refuses.
    SetOperatingSystemType(configuration_.operatingSystem);
    SetTimeZone(configuration_.timeZone);
    const GlobalConfiguration* global = GetGlobalConfiguration();
    if (configuration_.useDisableDirectoryTreeDetection != 0) {
        treeDetectionDisabled_ = configuration_.disableDirectoryTreeDetection != 0;
    } else {
        treeDetectionDisabled_ =
            global != nullptr && global->disableDirectoryTreeDetection.GetValue() != 0;
    }
    user_ = YString(std::string_view(configuration_.userName));
    password_ = configuration_.password;
    account_ = configuration_.account;
    userKnown_ = !user_.IsEmpty();
    // Validity has its own flag, so an empty password can count as valid, while an empty user or
    // account counts as unknown.
    passwordValid_ = configuration_.passwordValid != 0;
    accountKnown_ = !account_.IsEmpty();
    if (global != nullptr) {
        firewallUser_ = YString(std::string_view(global->firewallUser.GetValue()));
        firewallPassword_ = YString(std::string_view(global->firewallPassword.GetValue()), true);
    }
    firewallUserKnown_ = !firewallUser_.IsEmpty();
    firewallPasswordKnown_ = !firewallPassword_.IsEmpty();
}

GlobalConfiguration* Session::GetGlobalConfiguration() const {
    return app_ != nullptr ? &app_->GetConfiguration() : nullptr;
}

Session::~Session() {
    if (manager_ == nullptr) {
        return;
    }
    // The manager goes back through the app under the protocol id it was created with, so that id
    // must not change in between.
    if (app_ != nullptr) {
        app_->ReleaseConnectionManager(configuration_.connectionProtocolId, manager_);
    } else {
        manager_->Release();
    }
}

bool Session::Initialize(ILogSink* logSink) {
    // With a manager already present this returns true and leaves the earlier log sink in place;
    // without an app or a manager it returns false.
    if (app_ == nullptr || manager_ != nullptr) {
        return manager_ != nullptr;
    }
    manager_ = app_->CreateConnectionManager(configuration_.connectionProtocolId, *this);
    if (manager_ == nullptr) {
        return false;
    }
    // The built-in connections give a deferred close the global "Timeout" to finish.
    if (auto* tcp = dynamic_cast<TCPConnectionManager*>(manager_); tcp != nullptr) {
        const GlobalConfiguration* global = GetGlobalConfiguration();
        tcp->SetCloseStallSeconds(global != nullptr ? global->timeout.GetValue() : 0);
    }
    manager_->SetLogSink(logSink);
    if (!manager_->SetFirewallUI(this)) {
        return false;
    }
    std::string line;
    if (logSink != nullptr && GetProgramVersionLine(app_->GetProgramName(), line)) {
        logSink->Log(0, line);
    }
    return true;
}

uint32_t Session::Connect(std::unique_ptr<Connection>& connection, IConnectionSink* sink,
                          uint32_t cookie) {
    // An open connection is left alone, its sink included.
    if (connection && connection->IsConnected()) {
        return 0;
    }
    const GlobalConfiguration* global = GetGlobalConfiguration();
    // With these global settings both proxy answers are obtained before anything is opened, the
    // password only after the name succeeded. A failure returns with `connection` as it was.
    if (UseFirewall() && global != nullptr && global->firewallType.GetValue() == 1 &&
        global->firewallVersion.GetValue() == 6) {
        uint32_t result = PromptForProxyUsername();
        if (result == 0) {
            result = PromptForProxyPassword({});
        }
        if (result != 0) {
            TellUnansweredQuestion();
            return result;
        }
    }
    if (connection) {
        // An existing object is reused through Reconnect, not replaced. On both paths the sink is
        // set first, so that it is in place before the firewall is logged and the connection
        // starts.
        connection->SetSink(sink, cookie);
        LogFirewall(sink);
        return connection->Reconnect();
    }
    if (const uint32_t result = CreateConnection(connection); result != 0) {
        return result;
    }
    connection->SetSink(sink, cookie);
    LogFirewall(sink);
    return connection->Connect();
}

uint32_t Session::CreateConnection(std::unique_ptr<Connection>& connection) {
    std::unique_ptr<FTPConnection> made(new (std::nothrow) FTPConnection());
    if (!made) {
        return KMQ_E_OUTOFMEMORY;
    }
    // The caller's pointer is replaced only after attaching worked; on failure `made` destroys the
    // new object and Connect passes the code on.
    if (!made->AttachSession(this)) {
        return KMQ_E_FAILED;
    }
    connection = std::move(made);
    return 0;
}

std::string Session::GetUsername() {
    return PlainText(user_);
}

std::string Session::GetPassword() {
    return PlainText(password_);
}

std::string Session::GetAccount() {
    return PlainText(account_);
}

std::string Session::GetFirewallUser() {
    return PlainText(firewallUser_);
}

std::string Session::GetFirewallPassword() {
    return PlainText(firewallPassword_);
}

void Session::ForgetCredentials() {
    // Only the flags drop: the texts stay, so GetUsername still returns the old name, and the
    // firewall's credentials are untouched.
    userKnown_ = false;
    passwordValid_ = false;
    accountKnown_ = false;
}

DataConnectionType Session::GetDataConnectionType() {
    if (configuration_.useDataConnectionType != 0) {
        return static_cast<DataConnectionType>(configuration_.dataConnectionType);
    }
    const GlobalConfiguration* global = GetGlobalConfiguration();
    return global != nullptr
               ? static_cast<DataConnectionType>(global->dataConnectionType.GetValue())
               : kDataConnectionPassive;
}

bool Session::GetVerifyRetrieveFileStatus() const {
    if (configuration_.useVerifyRetrieveFileStatus != 0) {
        return configuration_.verifyRetrieveFileStatus != 0;
    }
    const GlobalConfiguration* global = GetGlobalConfiguration();
    return global == nullptr || global->verifyRetrieveFileStatus.GetValue() != 0;
}

int32_t Session::GetListOptions(int32_t mask) const {
    // Mask 0 asks for all bits: with options 6, mask 2 gives 2 and mask 0 gives 6.
    return mask != 0 ? configuration_.listOptions & mask : configuration_.listOptions;
}

void Session::SetOperatingSystemType(int type) {
    // An accepted type is kept here only, so SaveConfiguration still writes the configured one; a
    // refused type becomes 0 in both places.
    systemType_ = type;
    if (!os_.SetSystemType(type)) {
        systemType_ = 0;
        configuration_.operatingSystem = 0;
    }
}

void Session::SetTimeZone(std::string_view name) {
    // The constructor passes configuration_.timeZone itself, so the name must be copied before
    // that string is cleared.
    timeZone_.assign(name);
    if (!os_.SetTimeZone(timeZone_)) {
        timeZone_.clear();
        configuration_.timeZone.clear();
    }
}

void Session::SetDisableDirectoryTreeDetection(bool value, bool alsoStore) {
    treeDetectionDisabled_ = value;
    if (alsoStore) {
        // The use flag has to be set along with the value, or a session built from this
        // configuration would take the global setting.
        configuration_.useDisableDirectoryTreeDetection = 1;
        configuration_.disableDirectoryTreeDetection = value ? 1 : 0;
    }
}

bool Session::SupportsChmodText() const {
    return FTPConnection::SupportsChmodText(systemType_);
}

bool Session::SupportsChmodOctal() const {
    return FTPConnection::SupportsChmodOctal(systemType_);
}

bool Session::CanSaveCredentials() const {
    return IsFromDatabase() && (app_ == nullptr || app_->ArePasswordsDisabled() == 0);
}

void Session::SaveConfiguration() {
    if (!IsFromDatabase()) {
        return;
    }
    SessionDatabase database(app_);
    // A database that does not open is reported here; the caller gets no result.
    if (!database.IsOpen()) {
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(database.GetErrorText())});
        return;
    }
    database.SaveSessionConfiguration(configuration_);
}

void Session::SetLineEndStyle(std::string_view text) {
    // The match is exact: an empty text or "\n\r" gives -1.
    lineEndStyle_ = text == "\r\n" ? kLineEndCrLf
                    : text == "\r" ? kLineEndCr
                    : text == "\n" ? kLineEndLf
                                   : -1;
}

int Session::GetLineEndStyle() const {
    // These system types outrank the style set from text: after SetLineEndStyle("\r\n") a
    // kSystemUnix session still returns 1.
    switch (systemType_) {
        case kSystemUnix:
            return kLineEndLf;
        case kSystemWindowsNt:
            return kLineEndCrLf;
        case kSystemMacOs:
            return kLineEndCr;
        default:
            return lineEndStyle_;
    }
}
