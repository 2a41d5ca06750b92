/*
 * Captures the application's prompting state once, so later checks read the copy.
 */
#include "src/app/prompts/PromptConsole.h"

#include "src/util/IApp.h"

PromptConsole PromptConsoleOf(IApp& app, platform::KeySource* keys, ConsoleSink* out) {
    PromptConsole console;
    console.canPrompt = app.CanPrompt();
    console.commandLine = app.IsCommandLine();
    console.keys = keys;
    console.out = out;
    return console;
}

// The order matters: with prompting off outside the console, the result is cancel, not failure.
std::optional<int> PromptStart(const PromptConsole& console) {
    if (!console.canPrompt) {
        return kDialogCancel;
    }
    if (!console.commandLine) {
        return kDialogFailed;
    }
    return std::nullopt;
}
