/*
 * Answers at once with failure, without touching the command text.
 */
#include "src/app/prompts/QuoteCommandDialog.h"

#include "src/app/prompts/PromptConsole.h"

int QuoteCommandDialog::DoModal() {
    return kDialogFailed;
}
