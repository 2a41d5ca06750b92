#include "src/app/CommandLineEcho.h"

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

}  // namespace

std::string MaskURLPassword(std::string_view text) {
    // Read by position only, never by parsing: a URL that does not parse (a '/' in the
    // password, a bad port or escape) must not show its password either.
    const size_t separator = text.find("://");
    if (separator == std::string_view::npos) {
        return std::string(text);
    }
    const size_t authority = separator + 3;
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos || at < authority) {
        return std::string(text);
    }
    const size_t colon = text.find(':', authority);
    // Without a ':' before the '@' there is only a user name; an empty password stays empty.
    if (colon == std::string_view::npos || colon + 1 >= at) {
        return std::string(text);
    }
    std::string masked(text.substr(0, colon + 1));
    masked += kMask;
    masked += text.substr(at);
    return masked;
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
