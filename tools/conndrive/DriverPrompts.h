#pragma once
// The questions of a conndrive run, answered from the --prompt list: each question prints
// "prompt <kind>"; no answer of that kind left is a cancel. Answers never reach the output.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/util/IPrompts.h"

class DriverPrompts final : public IPrompts {
  public:
    explicit DriverPrompts(std::vector<std::pair<std::string, std::string>> answers)
        : answers_(std::move(answers)) {}

    int PromptUsername(YString& username, int variant, bool& save) override;
    int PromptPassword(YString& password, bool masked, int variant, bool& save) override;
    int PromptAccount(YString& account, int variant, bool& save) override;
    int PromptProxyUsername(YString& username, bool& save) override;
    int PromptProxyPassword(YString& password, std::string_view replyText, bool& save) override;

  private:
    int Answer(const char* kind, YString& value, bool secure);

    std::vector<std::pair<std::string, std::string>> answers_;
};
