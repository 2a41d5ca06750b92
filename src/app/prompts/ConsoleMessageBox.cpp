/*
 * Asks one yes-or-no question and maps the key to a dialog result.
 */
#include "src/app/prompts/ConsoleMessageBox.h"

#include <string>

#include "YUtils/Console.h"
#include "src/app/prompts/PromptConsole.h"

int ConsoleMessageBox(const PromptConsole& console, std::string_view text, uint32_t style) {
    // Tested before commandLine, so a run that may not prompt gets kDialogCancel even outside the
    // console, not 0.
    if (!console.canPrompt) {
        return kDialogCancel;
    }
    if (!console.commandLine) {
        return 0;
    }
    const std::string question = std::string(text) + "  [Y]es, [N]o? ";
    switch (ConsolePromptChoice(question, "YN", console.keys, console.out)) {
        case 'Y':
            return kDialogYes;
        case 'N':
            return kDialogNo;
        default:
            return kDialogCancel;
    }
}
