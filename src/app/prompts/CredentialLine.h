#pragma once
// The line input shared by the credential prompts. A credential is sent as the argument of one
// FTP command, so the keys that could end that command early or cut it short never become part
// of it: CR and LF only ever end the line (Enter), and a NUL or a function key (which the line
// input would store as a NUL and a code) is refused like an arrow key.

#include <string_view>

#include "platform/KeySource.h"

class YString;
struct PromptConsole;

// Passes keys through, dropping a bare line feed and every function key (prefix 0 and its code).
class CredentialKeyFilter final : public platform::KeySource {
  public:
    explicit CredentialKeyFilter(platform::KeySource& keys) : keys_(keys) {}

    void beginPrompt() override { keys_.beginPrompt(); }
    void endPrompt() override { keys_.endPrompt(); }
    int readKey() override;

  private:
    platform::KeySource& keys_;
};

struct CredentialQuestion {
    std::string_view prompt;
    bool masked;      // shown as '*'
    bool allowEmpty;  // Enter on an empty line is an answer
    bool secret;      // the answer is kept in a secure string
};

// Asks on the console (PromptStart decides first). kDialogOk stores the line, exactly as typed,
// in `answer`; kDialogCancel leaves it unchanged.
int PromptCredential(const PromptConsole& console, const CredentialQuestion& question,
                     YString& answer);
