#pragma once
// A yes-or-no message on the console: the text, then "  [Y]es, [N]o? ".

#include <cstdint>
#include <string_view>

struct PromptConsole;

// kDialogYes, kDialogNo, or kDialogCancel for Esc, Ctrl-C, end of input and /NoPrompt (nothing
// is written then). style: a window's buttons and icon; the console always asks yes or no.
// Outside the console the message box cannot be shown: 0.
int ConsoleMessageBox(const PromptConsole& console, std::string_view text, uint32_t style);
