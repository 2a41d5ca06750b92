/*
 * Reads one credential line from the console and stores it in the caller's YString.
 * CredentialKeyFilter sits between the key source and ConsoleReadLine and drops keys that are no
 * part of the text, while WipedLine holds what was typed until the prompt returns.
 */
#include "src/app/prompts/CredentialLine.h"

#include <string.h>

#include <string>

#include "YUtils/Console.h"
#include "YUtils/YString.h"
#include "src/app/prompts/PromptConsole.h"

namespace {

constexpr int kLineFeed = 10;

// Wipes the typed line when the prompt ends, whichever way.
class WipedLine {
  public:
    WipedLine() = default;
    ~WipedLine() {
        if (!text.empty()) {
            // A plain memset just before the string dies could be optimized away; explicit_bzero
            // is not.
            explicit_bzero(text.data(), text.size());
        }
    }
    WipedLine(const WipedLine&) = delete;
    WipedLine& operator=(const WipedLine&) = delete;

    std::string text;
};

}  // namespace

int CredentialKeyFilter::readKey() {
    for (;;) {
        const int key = keys_.readKey();
        if (key == kLineFeed) {
            continue;
        }
        if (key == platform::kKeyFunctionPrefix) {
            // A function key arrives as two codes; the second is taken here too, or it would pass
            // as a typed character.
            if (keys_.readKey() == platform::kKeyEndOfInput) {
                return platform::kKeyEndOfInput;
            }
            continue;
        }
        return key;
    }
}

int PromptCredential(const PromptConsole& console, const CredentialQuestion& question,
                     YString& answer) {
    if (const auto early = PromptStart(console)) {
        return *early;
    }
    CredentialKeyFilter keys(console.keys != nullptr ? *console.keys
                                                     : platform::consoleKeySource());
    WipedLine line;
    if (!ConsoleReadLine(question.prompt, line.text, question.masked, '*', question.allowEmpty,
                         &keys, console.out)) {
        return kDialogCancel;
    }
    // Reached only for a finished line; a cancel leaves answer unchanged.
    answer = YString(std::string_view(line.text), question.secret);
    return kDialogOk;
}
