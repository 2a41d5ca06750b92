/*
 * Answers the IPrompts questions by running the matching dialog or message box on the caller's
 * variables. A fresh PromptConsole is made for every question, and keys_ goes into it in place of
 * the raw source, so key reads pass through WatchedKeys. The end of input noted there outlasts the
 * single question, and InputEnded reports it to callers.
 */
#include "src/app/prompts/ConsolePrompts.h"

#include "src/app/prompts/AccountDialog.h"
#include "src/app/prompts/ChooseTransferTypeDialog.h"
#include "src/app/prompts/ConfirmOverwriteDialog.h"
#include "src/app/prompts/ConsoleMessageBox.h"
#include "src/app/prompts/PasswordDialog.h"
#include "src/app/prompts/PromptConsole.h"
#include "src/app/prompts/ProxyPasswordDialog.h"
#include "src/app/prompts/ProxyUsernameDialog.h"
#include "src/app/prompts/UsernameDialog.h"

int ConsolePrompts::WatchedKeys::readKey() {
    const int key = Source().readKey();
    // Nothing sets ended_ back, so once one question meets the end of input it stays noted for the
    // later ones.
    if (key == platform::kKeyEndOfInput) {
        ended_ = true;
    }
    return key;
}

bool ConsolePrompts::WatchedKeys::interactive() const {
    // Source() is not const and cannot be called here, so the same choice is spelled out again.
    return keys_ != nullptr ? keys_->interactive() : platform::consoleKeySource().interactive();
}

platform::KeySource& ConsolePrompts::WatchedKeys::Source() {
    // The process's source is looked up at each call and not stored, so a null keys_ stays null.
    return keys_ != nullptr ? *keys_ : platform::consoleKeySource();
}

// A console answer is never saved: the save choice exists only in a window.

int ConsolePrompts::PromptUsername(YString& username, int variant, bool& save) {
    UsernameDialog dialog(username, variant);
    const int result = dialog.Prompt(PromptConsoleOf(app_, &keys_, out_));
    // save is written whatever the result, so a cancelled prompt overwrites the caller's value
    // too.
    save = dialog.GetSave();
    return result;
}

int ConsolePrompts::PromptPassword(YString& password, bool masked, int variant, bool& save) {
    PasswordDialog dialog(password, masked, variant);
    const int result = dialog.Prompt(PromptConsoleOf(app_, &keys_, out_));
    save = dialog.GetSave();
    return result;
}

int ConsolePrompts::PromptAccount(YString& account, int variant, bool& save) {
    AccountDialog dialog(account, variant);
    const int result = dialog.Prompt(PromptConsoleOf(app_, &keys_, out_));
    save = dialog.GetSave();
    return result;
}

int ConsolePrompts::PromptProxyUsername(YString& username, bool& save) {
    ProxyUsernameDialog dialog(username);
    const int result = dialog.Prompt(PromptConsoleOf(app_, &keys_, out_));
    save = dialog.GetSave();
    return result;
}

int ConsolePrompts::PromptProxyPassword(YString& password, std::string_view replyText, bool& save) {
    ProxyPasswordDialog dialog(password, replyText);
    const int result = dialog.Prompt(PromptConsoleOf(app_, &keys_, out_));
    save = dialog.GetSave();
    return result;
}

int ConsolePrompts::ChooseTransferType(int& transferType, bool& forAll, std::string_view fileName) {
    ChooseTransferTypeDialog dialog(transferType, forAll, fileName);
    return dialog.Prompt(PromptConsoleOf(app_, &keys_, out_));
}

int ConsolePrompts::ConfirmOverwrite(int& action, uint32_t allowedChoices, bool& forAll,
                                     bool severalFiles, std::string_view targetName) {
    ConfirmOverwriteDialog dialog(action, allowedChoices, forAll, severalFiles, targetName);
    return dialog.Prompt(PromptConsoleOf(app_, &keys_, out_));
}

int ConsolePrompts::AskYesNo(std::string_view question) {
    constexpr uint32_t kYesNoQuestion = 0x24;  // a window's yes/no buttons and question icon
    // Only kDialogYes gives 1; no, cancel and the 0 of a box that cannot be shown all give 2, so a
    // caller cannot tell a refusal from a question never asked.
    return ConsoleMessageBox(PromptConsoleOf(app_, &keys_, out_), question, kYesNoQuestion) ==
                   kDialogYes
               ? 1
               : 2;
}
