#pragma once
// One session at run time: the server a SessionConfiguration describes, brought to life for an
// operation. It owns a copy of the configuration, the server's remote-system model, the protocol
// object that makes its connections (taken from the application's protocol table), and the run's
// credentials with their known flags. It creates and (re)starts its FTP connection, asks the user
// for missing credentials through the application's prompts, answers the proxy sockets' firewall
// questions, and answers the operations' questions about the server and protocol.
//
// Secrets: passwords and accounts (from the URL, the stored session or a prompt) stay in secure
// strings and are never logged; the connection reads them only to send them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "YUtils/IFirewallUI.h"
#include "YUtils/YString.h"
#include "platform/Clock.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/store/SessionConfiguration.h"

class Connection;
class IConnectionSink;
class ILogSink;
class GlobalConfiguration;
class IApp;
class IPrompts;

class Session final : public IFirewallUI, public ISessionServices {
  public:
    // app: the application's services (global settings, prompts, the protocol's manager); null
    // without an application. Not owned.
    Session(const SessionConfiguration& configuration, IApp* app,
            const platform::Clock& clock = platform::systemClock());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes the protocol object for the configuration's protocol and hands it the log sink and
    // this session as its firewall interface; logs the version banner. False when there is no
    // protocol object or it refuses the firewall interface.
    bool Initialize(ILogSink* logSink);

    // 0 when the connection is already connected; otherwise the result of starting it (a new one
    // is made when `connection` is empty) or restarting it, or KMQ_E_CANCELLED when a firewall
    // prompt was cancelled.
    uint32_t Connect(std::unique_ptr<Connection>& connection, IConnectionSink* sink,
                     uint32_t cookie);
    // A new FTP connection attached to this session: 0, KMQ_E_OUTOFMEMORY or KMQ_E_FAILED.
    uint32_t CreateConnection(std::unique_ptr<Connection>& connection);

    // ---- IFirewallUI ----
    YString GetType() override;
    YString GetHost() override;
    uint16_t GetPort() override;
    bool GetUser(IString& user) override;
    bool GetPassword(IString& password) override;
    YString GetPrompt() override { return YString(); }
    YString GetCommand() override { return YString(); }

    // ---- ISessionServices ----
    NetworkConnectionManager* GetConnectionManager() override { return manager_; }
    OperatingSystem& GetOperatingSystem() override { return os_; }
    std::string GetHostAddress() override { return configuration_.hostAddress; }
    uint16_t GetHostPort() override { return configuration_.hostPort; }
    bool UseFirewall() override;
    // The firewall this session connects through as a failure names it ("the SOCKS firewall
    // 10.0.0.9 port 1080", "the FTP proxy ..."); empty when it uses none.
    std::string FirewallShownName();
    DataConnectionType GetDataConnectionType() override;
    std::string GetInitialDirectory() override { return configuration_.initialDirectory; }
    std::string GetLastDirectory() override { return configuration_.lastDirectory; }
    std::string GetFileCreationMask() override { return configuration_.fileCreationMask; }
    std::string GetUsername() override;
    std::string GetPassword() override;
    std::string GetAccount() override;
    std::string GetFirewallUser() override;
    std::string GetFirewallPassword() override;
    bool IsUserKnown() override { return userKnown_; }
    void ForgetCredentials() override;
    void ClearAccountAsked() override { accountAsked_ = false; }
    uint32_t PromptForUsername() override;
    uint32_t PromptForPassword() override;
    uint32_t PromptForAccount() override;
    uint32_t PromptForProxyUsername() override;
    uint32_t PromptForProxyPassword(std::string_view replyText) override;
    void TellUnansweredQuestion() override;
    bool CanAskAgain() override;
    int GetOperatingSystemType() override { return systemType_; }
    void SetOperatingSystemType(int type) override;
    std::string GetTimeZone() override { return timeZone_; }
    void SetTimeZone(std::string_view name) override;

    // ---- Server and protocol facts ----
    bool GetDisableDirectoryTreeDetection() const { return treeDetectionDisabled_; }
    // With alsoStore the configuration copy keeps the value as its own setting.
    void SetDisableDirectoryTreeDetection(bool value, bool alsoStore);
    bool GetVerifyRetrieveFileStatus() const;
    // The "LIST Options", ANDed with the mask when it is not 0.
    int32_t GetListOptions(int32_t mask) const;
    const std::string& GetServerDirectory() const { return serverDirectory_; }
    void SetServerDirectory(std::string_view directory) { serverDirectory_.assign(directory); }
    bool SupportsChmodText() const;
    bool SupportsChmodOctal() const;
    bool SupportsServerToServer() const { return true; }
    bool CanListSingleItem() const { return false; }
    bool SupportsTransferType(int32_t) const { return true; }
    bool SupportsRestart(uint32_t, int32_t) const { return true; }
    bool IsFromDatabase() const { return configuration_.IsAdHoc() == 0; }
    bool CanSaveCredentials() const;
    bool IsAnonymous() const { return configuration_.IsAnonymous(); }
    // Writes the configuration back to the session database when it came from there.
    void SaveConfiguration();
    // "\r\n" 2, "\r" 0, "\n" 1, anything else -1.
    void SetLineEndStyle(std::string_view text);
    // Fixed by the system type where it decides one (UNIX 1, 3 gives 2, 5 gives 0).
    int GetLineEndStyle() const;

    const SessionConfiguration& GetConfiguration() const { return configuration_; }
    SessionConfiguration& GetConfiguration() { return configuration_; }
    bool IsPasswordValid() const { return passwordValid_; }
    bool IsAccountKnown() const { return accountKnown_; }

    // The application's global settings; null without an application.
    GlobalConfiguration* GetGlobalConfiguration() const;

  private:
    // The log line that names the firewall in use, as a status record to the sink.
    void LogFirewall(IConnectionSink* sink);
    // Runs a question through the application's prompts; 1 when it was answered. `wanted` names
    // the answer ("A password is needed for alice@host") for when nobody can give it.
    int Ask(const std::function<int(IPrompts&)>& question, std::string wanted);
    // The firewall's address as the global settings name it, for the questions about it.
    std::string FirewallHost() const;

    SessionConfiguration configuration_;
    IApp* app_;
    OperatingSystem os_;
    bool treeDetectionDisabled_ = false;
    NetworkConnectionManager* manager_ = nullptr;  // released through the application
    int systemType_ = 0;
    int lineEndStyle_ = -1;
    std::string timeZone_;
    YString user_;
    YString password_{true};
    YString account_{true};
    bool userKnown_ = false;
    bool passwordValid_ = false;
    bool accountKnown_ = false;
    bool userAsked_ = false;
    bool passwordAsked_ = false;
    bool accountAsked_ = false;
    YString firewallUser_;
    YString firewallPassword_{true};
    bool firewallUserKnown_ = false;
    bool firewallPasswordKnown_ = false;
    std::string serverDirectory_;
    // What the last question wanted and why nobody could answer it; empty when it was answered
    // or a person cancelled it.
    std::string unanswered_;
};
