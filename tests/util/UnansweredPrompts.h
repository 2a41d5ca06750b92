#pragma once
// Prompts whose login questions nobody answers (each is cancelled); a test overrides the one
// question it is about.

#include <string_view>

#include "src/util/IPrompts.h"

class UnansweredPrompts : public IPrompts {
  public:
    int PromptUsername(YString&, int, bool&) override { return 2; }
    int PromptPassword(YString&, bool, int, bool&) override { return 2; }
    int PromptAccount(YString&, int, bool&) override { return 2; }
    int PromptProxyUsername(YString&, bool&) override { return 2; }
    int PromptProxyPassword(YString&, std::string_view, bool&) override { return 2; }
};
