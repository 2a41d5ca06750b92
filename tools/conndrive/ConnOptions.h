#pragma once
// The command line of conndrive.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ConnStep {
    std::string verb;
    std::vector<std::string> args;
};

struct ConnOptions {
    // With a URL (or bare host name) the runtime session is built from it and makes the
    // connection; HOST and PORT are then not given.
    std::string url;
    // Prompts are not allowed (as under /NoPrompt); with a URL only.
    bool noPrompt = false;
    // The session's questions go to the program's console prompts instead of the --prompt answers.
    bool consolePrompts = false;
    std::string host;
    uint16_t port = 21;
    // An empty user name is not known: the login is then asked for or left out.
    std::string user = "anonymous";
    std::string password = "conndrive@";
    std::string account;
    // Answers for the session's prompts, by kind (user, password, account, fwuser, fwpassword).
    std::vector<std::pair<std::string, std::string>> answers;
    std::string logPath;
    std::string fileCreationMask;
    bool active = false;
    bool alwaysPrompt = false;
    // Global settings for the run; unset ones keep the stored (or default) values.
    std::optional<int32_t> retryAttempts;
    std::optional<int32_t> retryDelay;
    std::optional<int32_t> timeout;
    bool useFirewall = false;
    std::string firewallHost;
    int32_t firewallPort = 0;
    int32_t firewallType = 0;
    std::string firewallUser;
    std::string firewallPassword;
    // A command-template proxy that every connection goes through (without a URL only).
    bool useGenericProxy = false;
    std::string proxyHost;
    uint16_t proxyPort = 0;
    std::string proxyPrompt;
    std::string proxyCommand;
    std::vector<ConnStep> steps;
};

// Reads "[options] HOST PORT STEP..." or "[options] --url URL STEP...". False with a message in
// error.
bool ParseConnOptions(int argc, char** argv, ConnOptions& options, std::string& error);

const char* ConnUsage();

// A decimal number within [low, high].
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value);
