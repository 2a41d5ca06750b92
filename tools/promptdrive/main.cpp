// promptdrive: asks one question through the console prompts and prints the answer.

#include <cstdio>
#include <string>
#include <vector>

#include "PromptDriver.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool noPrompt = false;
    if (!args.empty() && args.front() == "--noprompt") {
        noPrompt = true;
        args.erase(args.begin());
    }
    if (args.empty()) {
        std::fputs(PromptDriveUsage(), stderr);
        return 2;
    }
    return RunPrompt(args, noPrompt);
}
