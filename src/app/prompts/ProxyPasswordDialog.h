#pragma once
// Asks for the firewall's password: "Enter Proxy Password: ", shown as '*', an empty answer
// refused.

#include <string>
#include <string_view>

class YString;
struct PromptConsole;

class ProxyPasswordDialog {
  public:
    // replyText: the firewall's words, which only a window shows; the console question is the
    // prompt alone, so nothing the firewall sent reaches the terminal here.
    ProxyPasswordDialog(YString& password, std::string_view replyText)
        : password_(password), replyText_(replyText) {}

    int Prompt(const PromptConsole& console);
    const std::string& GetReplyText() const { return replyText_; }
    bool GetSave() const { return false; }

  private:
    YString& password_;
    std::string replyText_;
};
