/*
 * Turns the command line into a ConnOptions in three passes over one shared index: leading
 * options, then host and port unless a URL was given, then the steps. A table of argument counts
 * decides where each step ends. Parsing stops at the first problem with a message in error, and by
 * then options may be partly filled.
 */
#include "ConnOptions.h"

#include <charconv>
#include <map>

namespace {

// Arguments each step takes.
const std::map<std::string, size_t>& StepArity() {
    // The keys double as the list of known steps. A new one needs an entry here and a branch in
    // ConnDriver::RunStep, which trusts these counts when it indexes the arguments.
    static const std::map<std::string, size_t> arity = {
        {"pwd", 0},   {"cd", 1},    {"cdup", 0},      {"list", 1},   {"stat", 1},   {"get", 2},
        {"getat", 3}, {"put", 2},   {"size", 1},      {"rename", 2}, {"delete", 1}, {"mkdir", 1},
        {"rmdir", 1}, {"chmod", 2}, {"chmodtext", 2}, {"noop", 0},   {"raw", 1},
    };
    return arity;
}

}  // namespace

// The whole text must be the number: "21x", "+21", " 21" and an empty string all fail. On false,
// value may still have been overwritten, as with "70000" against a limit of 65535, so use it only
// after true.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

const char* ConnUsage() {
    return "usage: conndrive [options] HOST PORT STEP...\n"
           "       conndrive [options] --url URL [--no-prompt] [--console-prompts] STEP...\n"
           "       conndrive protocols APPDIR [--accept-all] NAME...\n"
           "options: --user U --password P --account A --prompt KIND=VALUE --log FILE\n"
           "         --mask M --active --always-prompt --retry N --retry-delay S --timeout S\n"
           "         --firewall HOST:PORT --firewall-type T --firewall-user U\n"
           "         --firewall-password P\n"
           "         --generic-proxy HOST:PORT --proxy-prompt P --proxy-command C\n"
           "steps:   pwd | cd P | cdup | list P | stat P | get R L | getat R L OFFSET | put L R\n"
           "         size P | rename A B | delete P | mkdir P | rmdir P | chmod OCTAL P\n"
           "         chmodtext MODE P | noop | raw TEXT   (an empty list path is \"-\")\n";
}

bool ParseConnOptions(int argc, char** argv, ConnOptions& options, std::string& error) {
    int i = 1;
    // Takes the next argument whatever it looks like, so "--password --url" sets the password to
    // "--url". It leaves i on the value, and the loop's own increment then steps past it: from
    // option 1 and value 2 to 3.
    auto value = [&](const std::string& name, std::string& out) {
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    // out is set only on success, so an optional setting stays unset after a failure.
    auto number = [&](const std::string& name, int64_t low, int64_t high,
                      std::optional<int32_t>& out) {
        std::string text;
        int64_t parsed = 0;
        if (!value(name, text)) {
            return false;
        }
        if (!ParseNumber(text, low, high, parsed)) {
            error = name + " needs a number from " + std::to_string(low) + " to " +
                    std::to_string(high);
            return false;
        }
        // The ranges passed in below all fit into 32 bits.
        out = static_cast<int32_t>(parsed);
        return true;
    };
    // Options end at the first argument without a leading "--". One placed after HOST is read as a
    // port, a step or a step's argument.
    for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; ++i) {
        const std::string option = argv[i];
        std::string text;
        std::optional<int32_t> parsed;
        bool ok = true;
        if (option == "--url") {
            ok = value(option, options.url);
        } else if (option == "--no-prompt") {
            options.noPrompt = true;
        } else if (option == "--console-prompts") {
            options.consolePrompts = true;
        } else if (option == "--user") {
            ok = value(option, options.user);
        } else if (option == "--password") {
            ok = value(option, options.password);
        } else if (option == "--account") {
            ok = value(option, options.account);
        } else if (option == "--prompt") {
            ok = value(option, text);
            // The first equals sign splits, so "password=a=b" gives the kind "password" and the
            // value "a=b". If the value was missing, neither branch runs and the earlier message
            // stands.
            const size_t equals = text.find('=');
            if (ok && equals == std::string::npos) {
                error = "--prompt needs KIND=VALUE";
                ok = false;
            } else if (ok) {
                options.answers.emplace_back(text.substr(0, equals), text.substr(equals + 1));
            }
        } else if (option == "--log") {
            ok = value(option, options.logPath);
        } else if (option == "--mask") {
            ok = value(option, options.fileCreationMask);
        } else if (option == "--active") {
            options.active = true;
        } else if (option == "--always-prompt") {
            options.alwaysPrompt = true;
        } else if (option == "--retry") {
            ok = number(option, -1, 1000, options.retryAttempts);
        } else if (option == "--retry-delay") {
            ok = number(option, 0, 3600, options.retryDelay);
        } else if (option == "--timeout") {
            ok = number(option, 1, 3600, options.timeout);
        } else if (option == "--firewall") {
            ok = value(option, text);
            // The last colon splits, so the host may contain colons itself: "::1:1080" gives "::1"
            // and 1080. The port text is cut out only after a colon is known to exist.
            const size_t colon = text.rfind(':');
            int64_t port = 0;
            if (ok && (colon == std::string::npos ||
                       !ParseNumber(text.substr(colon + 1), 1, 65535, port))) {
                error = "--firewall needs HOST:PORT";
                ok = false;
            } else if (ok) {
                options.useFirewall = true;
                options.firewallHost = text.substr(0, colon);
                options.firewallPort = static_cast<int32_t>(port);
            }
        } else if (option == "--generic-proxy") {
            ok = value(option, text);
            // Same split as for --firewall; the checked range makes the port fit its 16-bit field.
            const size_t colon = text.rfind(':');
            int64_t port = 0;
            if (ok && (colon == std::string::npos ||
                       !ParseNumber(text.substr(colon + 1), 1, 65535, port))) {
                error = "--generic-proxy needs HOST:PORT";
                ok = false;
            } else if (ok) {
                options.useGenericProxy = true;
                options.proxyHost = text.substr(0, colon);
                options.proxyPort = static_cast<uint16_t>(port);
            }
        } else if (option == "--proxy-prompt") {
            ok = value(option, options.proxyPrompt);
        } else if (option == "--proxy-command") {
            ok = value(option, options.proxyCommand);
        } else if (option == "--firewall-type") {
            // firewallType is a plain integer, so the number goes through parsed; the 0 stored
            // after a failure doesn't matter, because parsing stops below.
            ok = number(option, 0, 6, parsed);
            options.firewallType = parsed.value_or(0);
        } else if (option == "--firewall-user") {
            ok = value(option, options.firewallUser);
        } else if (option == "--firewall-password") {
            ok = value(option, options.firewallPassword);
        } else {
            error = "unknown option " + option;
            ok = false;
        }
        if (!ok) {
            return false;
        }
    }
    // With a URL the index already stands at the first step, so a host given as well would be
    // taken for a step name.
    if (options.url.empty()) {
        if (argc - i < 2) {
            error = "HOST and PORT are needed";
            return false;
        }
        options.host = argv[i++];
        int64_t port = 0;
        if (!ParseNumber(argv[i++], 1, 65535, port)) {
            error = "bad port";
            return false;
        }
        options.port = static_cast<uint16_t>(port);
    }
    // No steps at all is accepted; the run then only logs in and disconnects.
    while (i < argc) {
        ConnStep step;
        step.verb = argv[i++];
        const auto found = StepArity().find(step.verb);
        if (found == StepArity().end()) {
            error = "unknown step " + step.verb;
            return false;
        }
        // Arguments are taken by count, not by look: in "get a pwd" the word pwd is the local file
        // name, not a step.
        for (size_t n = 0; n < found->second; ++n) {
            if (i >= argc) {
                error = step.verb + " needs " + std::to_string(found->second) + " arguments";
                return false;
            }
            step.args.emplace_back(argv[i++]);
        }
        options.steps.push_back(std::move(step));
    }
    return true;
}
