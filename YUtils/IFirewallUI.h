#pragma once
// What a proxy socket asks about the firewall it goes through: the type name ("None",
// "SOCKSv4", "SOCKSv5", "SOCKSv5_USERPASS", "Generic Proxy"), the firewall's address, and the
// login. The user and password are written into the caller's strings, secure for the password.
// Not owned through this interface.

#include <cstdint>

#include "YUtils/IString.h"
#include "YUtils/YString.h"

class IFirewallUI {
  public:
    virtual YString GetType() = 0;
    virtual YString GetHost() = 0;
    virtual uint16_t GetPort() = 0;
    // False when there is no firewall user to give; the text is then untouched.
    virtual bool GetUser(IString& user) = 0;
    virtual bool GetPassword(IString& password) = 0;
    // The prompt and command template of a command-template proxy.
    virtual YString GetPrompt() = 0;
    virtual YString GetCommand() = 0;

  protected:
    ~IFirewallUI() = default;
};
