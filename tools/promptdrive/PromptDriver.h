#pragma once
// Runs one named question of the console prompts and writes its result on lines of its own:
// "RESULT <n>" and then what the answer set, with control characters shown as \xNN.

#include <string>
#include <vector>

// args: the question's name and its arguments. noPrompt: as under /NoPrompt. Returns the exit
// status: 0 after a question ran, 2 for a usage error.
int RunPrompt(const std::vector<std::string>& args, bool noPrompt);

const char* PromptDriveUsage();
