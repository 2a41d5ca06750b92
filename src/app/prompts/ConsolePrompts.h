#pragma once
// The application's answers to the questions of the layers below: each one runs its dialog's
// console form. Whether prompting is allowed is read from the application at every question.

#include "src/util/IPrompts.h"

class ConsoleSink;
class IApp;

namespace platform {
class KeySource;
}

class ConsolePrompts final : public IPrompts {
  public:
    // keys and out: null for the process's standard input and output.
    explicit ConsolePrompts(IApp& app, platform::KeySource* keys = nullptr,
                            ConsoleSink* out = nullptr)
        : app_(app), keys_(keys), out_(out) {}
    ~ConsolePrompts() = default;
    ConsolePrompts(const ConsolePrompts&) = delete;
    ConsolePrompts& operator=(const ConsolePrompts&) = delete;

    int PromptUsername(YString& username, int variant, bool& save) override;
    int PromptPassword(YString& password, bool masked, int variant, bool& save) override;
    int PromptAccount(YString& account, int variant, bool& save) override;
    int PromptProxyUsername(YString& username, bool& save) override;
    int PromptProxyPassword(YString& password, std::string_view replyText, bool& save) override;
    int ChooseTransferType(int& transferType, bool& forAll, std::string_view fileName) override;
    int ConfirmOverwrite(int& action, uint32_t allowedChoices, bool& forAll, bool severalFiles,
                         std::string_view targetName) override;
    int AskYesNo(std::string_view question) override;

  private:
    IApp& app_;
    platform::KeySource* keys_;
    ConsoleSink* out_;
};
