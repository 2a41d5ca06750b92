#pragma once
// The questions that the layers below the application put to the user. The application answers
// them on the console; nothing below src/app knows how. Every call returns 1 when the answer was
// accepted and 2 when it was cancelled or prompting is not allowed (/NoPrompt); a cancel leaves
// the caller's values unchanged. Credentials travel in secure strings.

#include <cstdint>
#include <string_view>

class YString;

// The choices that ConfirmOverwrite may offer, or-ed into its mask.
enum OverwriteChoice : uint32_t {
    kOverwriteAllowOverwrite = 0x2,
    kOverwriteAllowSkip = 0x4,
    kOverwriteAllowResume = 0x10,
    kOverwriteAllowOtherTarget = 0x20,  // a window's save-as; downloads
};

// The answer of ConfirmOverwrite.
enum OverwriteAction : int {
    kOverwriteActionOverwrite = 1,
    kOverwriteActionSkip = 2,
    kOverwriteActionResume = 4,
};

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

    // The transfer type of a file whose type is not defined. transferType: in, the type to
    // preselect; out, 1 (ASCII) or 2 (binary). forAll: out, the choice holds for every undefined
    // type. An implementation that cannot ask cancels.
    virtual int ChooseTransferType(int& transferType, bool& forAll, std::string_view fileName) {
        return 2;
    }
    // What to do with a target file that exists. allowedChoices: OverwriteChoice bits. action:
    // out, an OverwriteAction.
    // severalFiles: the answers for all files (forAll) and a cancel are offered.
    virtual int ConfirmOverwrite(int& action, uint32_t allowedChoices, bool& forAll,
                                 bool severalFiles, std::string_view targetName) {
        return 2;
    }
    // A yes-or-no question: 1 for yes; 2 for no, a cancel or where nobody can be asked.
    virtual int AskYesNo(std::string_view question) { return 2; }
    // The input that answers the questions has ended: every question is cancelled now.
    virtual bool InputEnded() const { return false; }
    // A person answers (a terminal), so a question whose answer the server refused may be
    // asked again; answers from a file or a pipe are never read for it.
    virtual bool CanAskAgain() const { return true; }

  protected:
    ~IPrompts() = default;
};
