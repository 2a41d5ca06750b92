/*
 * Turns the command line into an options structure and a list of steps. Leading options are read
 * first, then the host and port, and the remaining words are split into steps using the argument
 * count of each verb. Parsing stops at the first mistake with a message in error, and by then
 * options may be partly filled.
 */
#include "FtpScript.h"

#include <charconv>
#include <map>
#include <string_view>

namespace {

// Arguments taken by each step.
const std::map<std::string, size_t, std::less<>> kArity = {
    {"list", 1}, {"fileinfo", 1}, {"get", 3},    {"put", 2},   {"size", 1}, {"mkd", 1},
    {"rmd", 1},  {"dele", 1},     {"rename", 2}, {"cwd", 1},   {"pwd", 0},  {"syst", 0},
    {"noop", 0}, {"abortget", 3}, {"raw", 1},    {"sleep", 1},
};

// Succeeds only if the whole text is a number that fits T: "80x" fails because parsing stops at
// the x, and an empty text fails as well.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

const char* FtpUsage() {
    return "usage: ftpdrive [--user U] [--pass P] [--active] [--timeout S] [--rcvbuf N]\n"
           "                [--sndbuf N] [--listing-bytes N] [--listing-lines N] [--log FILE]\n"
           "                HOST PORT STEP...\n"
           "steps: list PATH | fileinfo PATH | get REMOTE LOCAL OFFSET | put LOCAL REMOTE |\n"
           "       size PATH | mkd PATH | rmd PATH | dele PATH | rename FROM TO | cwd PATH |\n"
           "       pwd | syst | noop | abortget REMOTE LOCAL BYTES | raw LINE | sleep MS\n"
           "A PATH of - names nothing (the current directory for list).\n";
}

bool ParseFtpOptions(int argc, char** argv, FtpOptions& options, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The first word without "--" is HOST. Options placed after it are not recognised, so
        // "--active" there is taken as the port or a step.
        if (arg.substr(0, 2) != "--") {
            break;
        }
        if (arg == "--active") {
            options.active = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "missing value for " + std::string(arg);
            return false;
        }
        // The next word is the value whatever it looks like: "--user --pass" sets the user name to
        // "--pass".
        const std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--user") {
            options.user = value;
        } else if (arg == "--pass") {
            options.password = value;
        } else if (arg == "--log") {
            options.logPath = value;
        } else if (arg == "--timeout") {
            ok = ParseNumber(value, options.timeoutSeconds);
        } else if (arg == "--rcvbuf") {
            ok = ParseNumber(value, options.receiveBufferSize);
        } else if (arg == "--sndbuf") {
            ok = ParseNumber(value, options.sendBufferSize);
        } else if (arg == "--listing-bytes") {
            ok = ParseNumber(value, options.listingBytes);
        } else if (arg == "--listing-lines") {
            ok = ParseNumber(value, options.listingLines);
        } else {
            error = "unknown option " + std::string(arg);
            return false;
        }
        if (!ok) {
            error = "bad value for " + std::string(arg);
            return false;
        }
    }
    // i now stands at HOST. Steps are not required: a run without any logs in and then quits.
    if (argc - i < 2) {
        error = "missing HOST or PORT";
        return false;
    }
    options.host = argv[i++];
    if (!ParseNumber(std::string_view(argv[i++]), options.port)) {
        error = "bad PORT";
        return false;
    }
    while (i < argc) {
        FtpStep step;
        step.verb = argv[i++];
        // A surplus argument ends up here too: pwd takes none, so "pwd /x" is reported as unknown
        // step /x.
        const auto arity = kArity.find(step.verb);
        if (arity == kArity.end()) {
            error = "unknown step " + step.verb;
            return false;
        }
        // Stores exactly as many arguments as the table gives for the verb, which RunStep relies
        // on when it indexes them.
        for (size_t n = 0; n < arity->second; ++n) {
            if (i >= argc) {
                error = "missing argument of " + step.verb;
                return false;
            }
            const std::string value = argv[i++];
            // A lone dash becomes an empty argument in any position, so "list -" passes an empty
            // path to the engine.
            step.args.push_back(value == "-" ? std::string() : value);
        }
        options.steps.push_back(std::move(step));
    }
    return true;
}
