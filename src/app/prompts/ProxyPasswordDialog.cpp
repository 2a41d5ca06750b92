/*
 * Asks through PromptCredential, masked, with the answer marked as a secret.
 */
#include "src/app/prompts/ProxyPasswordDialog.h"

#include "src/app/prompts/CredentialLine.h"

int ProxyPasswordDialog::Prompt(const PromptConsole& console) {
    return PromptCredential(console, {"Enter Proxy Password: ", true, false, true}, password_);
}
