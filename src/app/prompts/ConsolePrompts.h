#pragma once
// The application's answers to the questions of the layers below: each one runs its dialog's
// console form. Whether prompting is allowed is read from the application at every question.

#include "platform/KeySource.h"
#include "src/util/IPrompts.h"

class ConsoleSink;
class IApp;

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
    bool InputEnded() const override { return keys_.ended(); }
    bool CanAskAgain() const override { return keys_.interactive(); }

  private:
    // The questions' keys, noting when the input has ended.
    class WatchedKeys final : public platform::KeySource {
      public:
        explicit WatchedKeys(platform::KeySource* keys) : keys_(keys) {}
        void beginPrompt() override { Source().beginPrompt(); }
        void endPrompt() override { Source().endPrompt(); }
        int readKey() override;
        bool interactive() const override;
        bool ended() const { return ended_; }

      private:
        platform::KeySource& Source();

        platform::KeySource* keys_;  // null: the process's standard input
        bool ended_ = false;
    };

    IApp& app_;
    WatchedKeys keys_;
    ConsoleSink* out_;
};
