#pragma once
// Where a prompt reads its keys and writes its question, and whether it may ask at all. Every
// prompt starts with PromptStart: under /NoPrompt it cancels without a word, and outside the
// console it would need a window, which this program cannot create.

#include <optional>

class ConsoleSink;
class IApp;

namespace platform {
class KeySource;
}

// Dialog results.
inline constexpr int kDialogFailed = -1;  // the window could not be created
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;
inline constexpr int kDialogYes = 6;
inline constexpr int kDialogNo = 7;

struct PromptConsole {
    bool canPrompt = true;                // false under /NoPrompt
    bool commandLine = true;              // false: the window form would have to run
    platform::KeySource* keys = nullptr;  // null: the process's standard input
    ConsoleSink* out = nullptr;           // null: the process's standard output
};

// The application's answers at this moment, with the given input and output.
PromptConsole PromptConsoleOf(IApp& app, platform::KeySource* keys = nullptr,
                              ConsoleSink* out = nullptr);

// The result when the console form must not run: kDialogCancel when prompting is not allowed,
// kDialogFailed when a window would be needed; nullopt when the console form runs.
std::optional<int> PromptStart(const PromptConsole& console);
