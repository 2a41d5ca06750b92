/*
 * Answers login and proxy prompts from a prepared list instead of asking anyone, and prints the
 * kind of each prompt to stdout.
 */
#include "DriverPrompts.h"

#include <cstdio>

#include "YUtils/YString.h"

namespace {

constexpr int kAccepted = 1;
constexpr int kCancelled = 2;

}  // namespace

// Without an answer of this kind, value stays untouched and the prompt counts as cancelled.
int DriverPrompts::Answer(const char* kind, YString& value, bool secure) {
    std::printf("prompt %s\n", kind);
    std::fflush(stdout);
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->first == kind) {
            value = YString(std::string_view(it->second), secure);
            // An answer serves once: with two for "password", the first two prompts take them in
            // order and a third is cancelled.
            answers_.erase(it);
            return kAccepted;
        }
    }
    return kCancelled;
}

int DriverPrompts::PromptUsername(YString& username, int, bool& save) {
    save = false;
    return Answer("user", username, false);
}

int DriverPrompts::PromptPassword(YString& password, bool, int, bool& save) {
    save = false;
    return Answer("password", password, true);
}

int DriverPrompts::PromptAccount(YString& account, int, bool& save) {
    save = false;
    return Answer("account", account, true);
}

int DriverPrompts::PromptProxyUsername(YString& username, bool& save) {
    save = false;
    return Answer("fwuser", username, false);
}

int DriverPrompts::PromptProxyPassword(YString& password, std::string_view, bool& save) {
    save = false;
    return Answer("fwpassword", password, true);
}
