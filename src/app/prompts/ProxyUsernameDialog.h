#pragma once
// Asks for the firewall's user name: "Enter Proxy Username: ", echoed, an empty answer refused.

class YString;
struct PromptConsole;

class ProxyUsernameDialog {
  public:
    explicit ProxyUsernameDialog(YString& username) : username_(username) {}

    int Prompt(const PromptConsole& console);
    bool GetSave() const { return false; }

  private:
    YString& username_;
};
