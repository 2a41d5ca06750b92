/*
 * Presents the command line as a session: fixed settings are read straight from the options, while
 * credentials are copied into members because prompts overwrite them. A getter returns the current
 * value without asking. The connection has to call the matching prompt, which returns 0 at once
 * when the value's known flag is set.
 */
#pragma once
// The session of a conndrive run: the server and credentials from the command line, prompts
// answered from the --prompt list (none left is a cancel), and the remote-system model.

#include <string>
#include <utility>
#include <vector>

#include "ConnOptions.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/connection/remote/OperatingSystem.h"

class DriverSession final : public ISessionServices {
  public:
    DriverSession(const ConnOptions& options, NetworkConnectionManager* manager);

    NetworkConnectionManager* GetConnectionManager() override { return manager_; }
    OperatingSystem& GetOperatingSystem() override { return os_; }
    std::string GetHostAddress() override { return options_.host; }
    uint16_t GetHostPort() override { return options_.port; }
    bool UseFirewall() override { return options_.useFirewall; }
    DataConnectionType GetDataConnectionType() override {
        return options_.active ? kDataConnectionActive : kDataConnectionPassive;
    }
    std::string GetInitialDirectory() override { return {}; }
    std::string GetLastDirectory() override { return {}; }
    std::string GetFileCreationMask() override { return options_.fileCreationMask; }

    std::string GetUsername() override { return user_; }
    std::string GetPassword() override { return password_; }
    std::string GetAccount() override { return account_; }
    std::string GetFirewallUser() override { return firewallUser_; }
    std::string GetFirewallPassword() override { return firewallPassword_; }
    bool IsUserKnown() override { return userKnown_; }
    void ForgetCredentials() override;
    // This session keeps no record of having asked for an account, so there is nothing to clear.
    void ClearAccountAsked() override {}

    uint32_t PromptForUsername() override { return Ask("user", userKnown_, user_); }
    uint32_t PromptForPassword() override { return Ask("password", passwordKnown_, password_); }
    uint32_t PromptForAccount() override { return Ask("account", accountKnown_, account_); }
    uint32_t PromptForProxyUsername() override {
        return Ask("fwuser", firewallUserKnown_, firewallUser_);
    }
    // The server's reply text plays no part in choosing the answer.
    uint32_t PromptForProxyPassword(std::string_view replyText) override {
        return Ask("fwpassword", firewallPasswordKnown_, firewallPassword_);
    }

    int GetOperatingSystemType() override { return os_.GetSystemType(); }
    void SetOperatingSystemType(int type) override;
    std::string GetTimeZone() override { return zone_; }
    void SetTimeZone(std::string_view name) override;

  private:
    uint32_t Ask(const char* kind, bool& known, std::string& value);

    // Held by reference, so the options must outlive the session; main declares them first for
    // that.
    const ConnOptions& options_;
    NetworkConnectionManager* manager_;
    OperatingSystem os_;
    // A copy, because answers are removed as they are used while the options stay constant.
    std::vector<std::pair<std::string, std::string>> answers_;
    std::string user_;
    std::string password_;
    std::string account_;
    std::string firewallUser_;
    std::string firewallPassword_;
    // Known is tracked apart from the value, so a prompt answered with an empty string still
    // counts as answered and is not asked again.
    bool userKnown_;
    bool passwordKnown_;
    bool accountKnown_;
    bool firewallUserKnown_;
    bool firewallPasswordKnown_;
    // Empty until a zone is set, and again after the model refuses a name.
    std::string zone_;
};
