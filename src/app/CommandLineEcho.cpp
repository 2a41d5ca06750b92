#include "src/app/CommandLineEcho.h"

#include <algorithm>

namespace {

constexpr std::string_view kMask = "****";

bool IsPassphraseSwitch(std::string_view arg) {
    return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'P' || arg[1] == 'p');
}

void AppendQuoted(std::string& line, std::string_view arg) {
    if (!line.empty()) {
        line += ' ';
    }
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    if (quote) {
        line += '"';
    }
    line += arg;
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

void WipeCommandLineSecrets(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view arg(argv[i]);
        size_t begin = 0;
        size_t end = 0;
        if (FindURLPassword(arg, begin, end)) {
            std::fill(argv[i] + begin, argv[i] + end, '*');
        }
        if (IsPassphraseSwitch(arg) && i + 1 < argc && argv[i + 1] != nullptr) {
            ++i;
            std::fill(argv[i], argv[i] + std::string_view(argv[i]).size(), '*');
        }
    }
}

std::string MaskCommandLineSecrets(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i == 0) {
            AppendQuoted(line, args[i]);
            continue;
        }
        AppendQuoted(line, MaskURLPassword(args[i]));
        if (IsPassphraseSwitch(args[i]) && i + 1 < args.size()) {
            AppendQuoted(line, kMask);
            ++i;
        }
    }
    return line;
}
