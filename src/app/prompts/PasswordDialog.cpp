/*
 * Asks through PromptCredential, masked whatever the constructor's masked flag says.
 */
#include "src/app/prompts/PasswordDialog.h"

#include "src/app/prompts/CredentialLine.h"

int PasswordDialog::Prompt(const PromptConsole& console) {
    return PromptCredential(console, {"Enter Password: ", true, true, true}, password_);
}
