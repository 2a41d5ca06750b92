/*
 * Asks through PromptCredential, with the answer neither masked nor marked secret.
 */
#include "src/app/prompts/ProxyUsernameDialog.h"

#include "src/app/prompts/CredentialLine.h"

int ProxyUsernameDialog::Prompt(const PromptConsole& console) {
    return PromptCredential(console, {"Enter Proxy Username: ", false, false, false}, username_);
}
