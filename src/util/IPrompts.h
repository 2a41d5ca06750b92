#pragma once
// The questions that the layers below the application put to the user. The application answers
// them on the console; nothing below src/app knows how. Every call returns 1 when the answer was
// accepted and 2 when it was cancelled or prompting is not allowed (/NoPrompt); a cancel leaves
// the caller's values unchanged. Credentials travel in secure strings.

#include <string_view>

class YString;

class IPrompts {
  public:
    // variant: 0 for the first question, 1 when it is asked again after a refused login.
    // save: in: the caller offers to store the answer; out: the user chose to store it.
    virtual int PromptUsername(YString& username, int variant, bool& save) = 0;
    // masked: the caller's wish; the console always masks.
    virtual int PromptPassword(YString& password, bool masked, int variant, bool& save) = 0;
    virtual int PromptAccount(YString& account, int variant, bool& save) = 0;
    virtual int PromptProxyUsername(YString& username, bool& save) = 0;
    // replyText: the firewall's words to show with the question, or empty.
    virtual int PromptProxyPassword(YString& password, std::string_view replyText, bool& save) = 0;

  protected:
    ~IPrompts() = default;
};
