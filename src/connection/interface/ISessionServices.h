#pragma once
// What a connection needs from the session that owns it: the server's address and model, the
// run's credentials with their prompts, and the few session settings that shape a login. The
// runtime session implements it; drivers and tests implement it on their own.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/connection/interface/DataConnectionType.h"

class NetworkConnectionManager;
class OperatingSystem;

class ISessionServices {
  public:
    // The session's protocol object, which makes the connections; null when it has none.
    virtual NetworkConnectionManager* GetConnectionManager() = 0;
    // The remote-system model of the server.
    virtual OperatingSystem& GetOperatingSystem() = 0;

    virtual std::string GetHostAddress() = 0;
    virtual uint16_t GetHostPort() = 0;
    // The session goes through the configured firewall (the session's and the global switch,
    // and the exclusion list).
    virtual bool UseFirewall() = 0;
    virtual DataConnectionType GetDataConnectionType() = 0;
    virtual std::string GetInitialDirectory() = 0;
    virtual std::string GetLastDirectory() = 0;
    // The "File Creation Mask" text; empty for none.
    virtual std::string GetFileCreationMask() = 0;

    // Credentials of the run and whether each is known.
    virtual std::string GetUsername() = 0;
    virtual std::string GetPassword() = 0;
    virtual std::string GetAccount() = 0;
    virtual std::string GetFirewallUser() = 0;
    virtual std::string GetFirewallPassword() = 0;
    virtual bool IsUserKnown() = 0;
    // After a refused login: user name, password and account count as unknown, so the next
    // step asks for them again.
    virtual void ForgetCredentials() = 0;
    // The account is asked for as if for the first time.
    virtual void ClearAccountAsked() = 0;

    // Each asks only for a value not known yet; 0, or KMQ_E_CANCELLED when the user cancels or
    // prompts are not allowed.
    virtual uint32_t PromptForUsername() = 0;
    virtual uint32_t PromptForPassword() = 0;
    virtual uint32_t PromptForAccount() = 0;
    virtual uint32_t PromptForProxyUsername() = 0;
    // replyText: the firewall's words to show with the question, or empty.
    virtual uint32_t PromptForProxyPassword(std::string_view replyText) = 0;
    // A connect ends cancelled: when the last question was cancelled because nobody could
    // answer it (prompts are off, or the input has ended), the user is told which answer was
    // wanted and why it could not be asked, once. A person's own cancel needs no such word.
    virtual void TellUnansweredQuestion() {}
    // Whether answers the server refused may be asked for again: only of a person at a
    // terminal. Answers read from a file or a pipe were meant for the first questions.
    virtual bool CanAskAgain() { return true; }

    // System type (0 to 11) of the server.
    virtual int GetOperatingSystemType() = 0;
    virtual void SetOperatingSystemType(int type) = 0;
    // The server time zone's name; empty when none is set.
    virtual std::string GetTimeZone() = 0;
    // An empty name clears it.
    virtual void SetTimeZone(std::string_view name) = 0;

  protected:
    ~ISessionServices() = default;
};
