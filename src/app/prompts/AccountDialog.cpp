/*
 * Hands the account question to PromptCredential, with account_ receiving the answer.
 */
#include "src/app/prompts/AccountDialog.h"

#include "src/app/prompts/CredentialLine.h"

int AccountDialog::Prompt(const PromptConsole& console) {
    return PromptCredential(console, {"Enter Account: ", true, false, true}, account_);
}
