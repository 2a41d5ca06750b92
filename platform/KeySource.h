#pragma once
// Unechoed single-key input for console prompts, in the console's key codes: 0 to 255, where an
// extended key (arrows, Home, End, Delete, function keys) arrives as two reads, a prefix (0 or 224)
// and its code.

namespace platform {

// Key codes with a meaning to the prompts.
inline constexpr int kKeyCtrlC = 3;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyFunctionPrefix = 0;
inline constexpr int kKeyExtendedPrefix = 224;

// End of input (closed or failed): the prompts treat it as Esc, so they never wait on it.
inline constexpr int kKeyEndOfInput = -1;

// A typed byte that equals the extended-key prefix (the lead byte 0xE0 of UTF-8 text) comes with
// this bit set, so it is kept as a character instead of being taken for an arrow key.
inline constexpr int kKeyTypedByte = 0x100;

// Second codes of extended keys.
inline constexpr int kKeyCodeHome = 71;
inline constexpr int kKeyCodeUp = 72;
inline constexpr int kKeyCodePageUp = 73;
inline constexpr int kKeyCodeLeft = 75;
inline constexpr int kKeyCodeRight = 77;
inline constexpr int kKeyCodeEnd = 79;
inline constexpr int kKeyCodeDown = 80;
inline constexpr int kKeyCodePageDown = 81;
inline constexpr int kKeyCodeInsert = 82;
inline constexpr int kKeyCodeDelete = 83;
inline constexpr int kKeyCodeF1 = 59;    // F1 to F10 are 59 to 68 after the prefix 0
inline constexpr int kKeyCodeF11 = 133;  // F11 and F12 follow the prefix 224
inline constexpr int kKeyCodeF12 = 134;
inline constexpr int kKeyCodeNul = 3;  // a typed NUL (Ctrl-@) after the prefix 0

class KeySource {
  public:
    virtual ~KeySource() = default;

    // A prompt starts and ends; a terminal reads in raw mode in between. Calls may nest.
    virtual void beginPrompt() {}
    virtual void endPrompt() {}

    // The next key code, waiting for it; kKeyEndOfInput when no more input can come.
    virtual int readKey() = 0;

    // A person types the keys (a terminal), rather than a file or a pipe giving them.
    virtual bool interactive() const { return true; }
};

// Holds a key source in prompt mode for one scope, so every exit path leaves it.
class PromptInputScope {
  public:
    explicit PromptInputScope(KeySource& keys) : keys_(keys) { keys_.beginPrompt(); }
    ~PromptInputScope() { keys_.endPrompt(); }
    PromptInputScope(const PromptInputScope&) = delete;
    PromptInputScope& operator=(const PromptInputScope&) = delete;

  private:
    KeySource& keys_;
};

// The process's console: standard input.
KeySource& consoleKeySource();

}  // namespace platform
