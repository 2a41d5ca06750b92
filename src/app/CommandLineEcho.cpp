#include "src/app/CommandLineEcho.h"

#include <algorithm>

#include "platform/ConsoleIo.h"
#include "src/app/CommandLineOptions.h"

namespace {

constexpr std::string_view kMask = "****";

bool IsPassphraseSwitch(std::string_view arg) {
    return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'P' || arg[1] == 'p');
}

// Whether argument `index` holds a pass phrase: as the parse read it, or, past the last word it
// read, by its place after a /P.
bool IsPassphrase(const CommandLineOptions& parsed, int index, std::string_view previous) {
    if (index <= parsed.lastArgumentRead) {
        const std::vector<int>& taken = parsed.passphraseArguments;
        return std::find(taken.begin(), taken.end(), index) != taken.end();
    }
    return IsPassphraseSwitch(previous);
}

void AppendQuoted(std::string& line, std::string_view arg) {
    if (!line.empty()) {
        line += ' ';
    }
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    if (quote) {
        line += '"';
    }
    // The echo is one line of the log: a word's line break would start another.
    line += platform::escapeControlCharsOnOneLine(arg);
    if (quote) {
        line += '"';
    }
}

}  // namespace

void WipeCommandLineSecrets(int argc, char** argv, const CommandLineOptions& parsed) {
    std::string_view previous;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view arg(argv[i]);
        const bool passphrase = IsPassphrase(parsed, i, previous);
        // A pass phrase wiped here is no switch for the word after it.
        previous = passphrase ? std::string_view() : arg;
        if (passphrase) {
            std::fill(argv[i], argv[i] + arg.size(), '*');
            continue;
        }
        size_t begin = 0;
        size_t end = 0;
        if (FindURLPassword(arg, begin, end)) {
            std::fill(argv[i] + begin, argv[i] + end, '*');
        }
    }
}

std::string MaskCommandLineSecrets(const std::vector<std::string>& args,
                                   const CommandLineOptions& parsed) {
    std::string line;
    std::string_view previous;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i == 0) {
            AppendQuoted(line, args[i]);
            continue;
        }
        const bool passphrase = IsPassphrase(parsed, static_cast<int>(i), previous);
        previous = passphrase ? std::string_view() : std::string_view(args[i]);
        AppendQuoted(line, passphrase ? kMask : std::string_view(MaskURLPassword(args[i])));
    }
    return line;
}
