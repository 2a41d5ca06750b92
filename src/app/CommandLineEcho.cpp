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

// Where a URL's password lies: [begin, end). Read by position only, never by parsing: a URL that
// does not parse (a '/' in the password, a bad port or escape) must not show its password either.
bool FindURLPassword(std::string_view text, size_t& begin, size_t& end) {
    const size_t separator = text.find("://");
    if (separator == std::string_view::npos) {
        return false;
    }
    const size_t authority = separator + 3;
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos || at < authority) {
        return false;
    }
    const size_t colon = text.find(':', authority);
    // Without a ':' before the '@' there is only a user name; an empty password stays empty.
    if (colon == std::string_view::npos || colon + 1 >= at) {
        return false;
    }
    begin = colon + 1;
    end = at;
    return true;
}

}  // namespace

std::string MaskURLPassword(std::string_view text) {
    size_t begin = 0;
    size_t end = 0;
    if (!FindURLPassword(text, begin, end)) {
        return std::string(text);
    }
    std::string masked(text.substr(0, begin));
    masked += kMask;
    masked += text.substr(end);
    return masked;
}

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
