#pragma once
// Turns the bytes a terminal or a pipe delivers into console key codes (see KeySource.h):
// DEL becomes Backspace, CR or LF becomes Enter (a CR LF pair counts once), and, on a terminal,
// escape sequences become extended keys while an Esc with nothing behind it stays Esc.

#include <optional>

namespace platform {

inline constexpr int kByteEnd = -1;      // end of input or a read error
inline constexpr int kByteTimeout = -2;  // nothing arrived in time

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // One byte (0 to 255), kByteEnd, or kByteTimeout when timeoutMs >= 0 passed without input.
    // A negative timeout waits without limit.
    virtual int readByte(int timeoutMs) = 0;
};

class KeyDecoder {
  public:
    // How long the rest of an escape sequence may take; a terminal sends a sequence in one go.
    static constexpr int kEscapeTimeoutMs = 50;

    KeyDecoder(ByteSource& bytes, bool decodeEscapes)
        : bytes_(bytes), decodeEscapes_(decodeEscapes) {}

    // The next key code, or kKeyEndOfInput.
    int nextKey();

  private:
    static constexpr int kNoKey = -100;  // a sequence that maps to no key: read on

    int takeByte(int timeoutMs);
    int extendedKey(int prefix, int code);
    int decodeEscape();
    int decodeCsi();
    int letterKey(int b);
    int decodeSs3();
    int decodeLinuxFunctionKey();

    ByteSource& bytes_;
    bool decodeEscapes_;
    bool afterCr_ = false;
    std::optional<int> pendingKey_;  // second code of an extended key
    std::optional<int> pushedByte_;  // byte read behind an Esc that starts the next key
};

}  // namespace platform
