/*
 * Asks through PromptCredential; the variant has no effect on the question.
 */
#include "src/app/prompts/UsernameDialog.h"

#include "src/app/prompts/CredentialLine.h"

int UsernameDialog::Prompt(const PromptConsole& console) {
    return PromptCredential(console, {"Enter Username: ", false, false, false}, username_);
}
