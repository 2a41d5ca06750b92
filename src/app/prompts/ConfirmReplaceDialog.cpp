/*
 * Fails at once, asking nothing and leaving forAll_ as it was.
 */
#include "src/app/prompts/ConfirmReplaceDialog.h"

#include "src/app/prompts/PromptConsole.h"

int ConfirmReplaceDialog::DoModal() {
    return kDialogFailed;
}
