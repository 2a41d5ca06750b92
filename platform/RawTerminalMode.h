#pragma once
// Raw key input on a terminal for the length of a prompt: no line editing, no echo and no signal
// keys (Ctrl-C reads as 3). The previous mode comes back when the object goes, and also when the
// process is ended meanwhile by SIGTERM, SIGHUP, SIGQUIT or SIGINT (those whose action is the
// default one) or by exit(), so the user's shell is never left raw.

#include <termios.h>

namespace platform {

class RawTerminalMode {
  public:
    // Switches fd to raw mode when it is a terminal; active() tells whether that happened.
    explicit RawTerminalMode(int fd);
    ~RawTerminalMode();
    RawTerminalMode(const RawTerminalMode&) = delete;
    RawTerminalMode& operator=(const RawTerminalMode&) = delete;

    bool active() const { return active_; }

    // Covers signals whose action went back to the default since the mode was set (a first
    // Ctrl-C handler resets itself); called before each wait for a key.
    void rearmSignalRestore();

  private:
    int fd_;
    bool active_ = false;
    termios saved_{};
};

}  // namespace platform
