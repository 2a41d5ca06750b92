#pragma once
// Keys from a file descriptor. A terminal is read in raw mode while a prompt runs and its escape
// sequences become extended keys; anything else (a pipe, a file) is read byte by byte with the
// same translation of DEL and line ends.

#include <memory>

#include "platform/KeyDecoder.h"
#include "platform/KeySource.h"

namespace platform {

class RawTerminalMode;

// Reads one byte at a time, so nothing behind the key is taken from the descriptor.
class FdByteSource final : public ByteSource {
  public:
    explicit FdByteSource(int fd) : fd_(fd) {}
    int readByte(int timeoutMs) override;

    // The raw mode to re-arm before each wait; null outside a prompt.
    void setRawMode(RawTerminalMode* raw) { raw_ = raw; }

  private:
    int fd_;
    RawTerminalMode* raw_ = nullptr;
};

class TerminalKeySource final : public KeySource {
  public:
    explicit TerminalKeySource(int fd);
    ~TerminalKeySource() override;
    TerminalKeySource(const TerminalKeySource&) = delete;
    TerminalKeySource& operator=(const TerminalKeySource&) = delete;

    bool isTerminal() const { return terminal_; }
    bool interactive() const override { return terminal_; }

    void beginPrompt() override;
    void endPrompt() override;
    int readKey() override;

  private:
    int fd_;
    bool terminal_;
    int promptDepth_ = 0;
    std::unique_ptr<RawTerminalMode> raw_;
    FdByteSource bytes_;
    KeyDecoder decoder_;
};

// Whether the process's standard input (the console's keys) is a terminal.
bool standardInputIsTerminal();

}  // namespace platform
