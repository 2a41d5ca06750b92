// Fuzz target: argument vectors (NUL-separated in the input) through the parser and validation.

#include <cstdint>
#include <string>
#include <vector>

#include "src/app/CommandLineOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"brevcmd"};
    std::string current;
    // The cap is tested before each byte, so at most 64 entries exist when the loop ends and the
    // push after it makes 65.
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last piece has no NUL after it; empty input therefore still gives one empty argument
    // after the program name.
    args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    CommandLineOptions options;
    if (options.Parse(static_cast<int>(argv.size()), argv.data())) {
        ValidateCommandLine(options, true);
    }
    return 0;
}
