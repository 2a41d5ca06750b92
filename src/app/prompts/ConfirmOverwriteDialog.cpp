/*
 * Asks about an existing target, offering only what the caller's bits allow. Options builds the
 * visible list and the accepted letters together, QuestionText shows the list, and Prompt maps the
 * key back to an action. The caller's action and forAll change only when a choice other than
 * cancel is made.
 */
#include "src/app/prompts/ConfirmOverwriteDialog.h"

#include "YUtils/Console.h"
#include "src/app/prompts/PromptConsole.h"
#include "src/app/prompts/ShownName.h"

namespace {

// Text and key are added in one step, so keys holds just the letters of the listed options.
void AddOption(OverwriteOptions& options, std::string_view text, char key) {
    AppendPromptOption(options.list, text);
    options.keys += key;
}

}  // namespace

void AppendPromptOption(std::string& list, std::string_view option) {
    if (!list.empty()) {
        list += ", ";
    }
    list += option;
}

// With overwrite and resume allowed for a single file, the list is "[Y]es, [R]esume" and the keys
// are "YR".
OverwriteOptions ConfirmOverwriteDialog::Options(uint32_t allowed, bool severalFiles) {
    OverwriteOptions options;
    if ((allowed & kOverwriteAllowOverwrite) != 0) {
        AddOption(options, "[Y]es", 'Y');
        if (severalFiles) {
            AddOption(options, "Yes to [a]ll", 'A');
        }
    }
    if ((allowed & kOverwriteAllowSkip) != 0) {
        AddOption(options, "[N]o", 'N');
        if (severalFiles) {
            AddOption(options, "N[o] to all", 'O');
        }
    }
    if ((allowed & kOverwriteAllowResume) != 0) {
        AddOption(options, "[R]esume", 'R');
    }
    // Cancel depends on severalFiles alone, not on a bit in allowed.
    if (severalFiles) {
        AddOption(options, "[C]ancel", 'C');
    }
    return options;
}

std::string ConfirmOverwriteDialog::QuestionText(std::string_view targetName,
                                                 const OverwriteOptions& options) {
    return "Overwrite " + ShownName(targetName) + " (" + options.list + ")";
}

int ConfirmOverwriteDialog::Prompt(const PromptConsole& console) {
    if (const auto early = PromptStart(console)) {
        return *early;
    }
    const OverwriteOptions options = Options(allowed_, severalFiles_);
    const int key = ConsolePromptChoice(QuestionText(targetName_, options), options.keys,
                                        console.keys, console.out);
    switch (key) {
        case 'Y':
        case 'A':
            action_ = kOverwriteActionOverwrite;
            break;
        case 'N':
        case 'O':
            action_ = kOverwriteActionSkip;
            break;
        case 'R':
            action_ = kOverwriteActionResume;
            break;
        default:
            return kDialogCancel;  // C, Esc, Ctrl-C
    }
    // Resume has no form for all files, so 'R' sets this to false.
    forAll_ = key == 'A' || key == 'O';
    return kDialogOk;
}
