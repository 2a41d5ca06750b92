#include "platform/RawTerminalMode.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr std::array<int, 4> kRestoreSignals{SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// The one terminal in raw mode, for the signal handler and the exit hook. Prompts run on the main
// thread only, so at most one raw mode is live; the handler reads these with async-signal-safe
// calls only.
std::atomic<bool> g_rawActive{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");
int g_rawFd = -1;
termios g_rawSaved{};
struct InstalledHandler {
    bool installed = false;
    struct sigaction previous {};
};
std::array<InstalledHandler, kRestoreSignals.size()> g_handlers{};
bool g_exitHookRegistered = false;

void restoreSavedMode() {
    if (g_rawActive.exchange(false)) {
        ::tcsetattr(g_rawFd, TCSANOW, &g_rawSaved);
    }
}

extern "C" void restoreTerminalAndResignal(int sig) {
    const int savedErrno = errno;
    restoreSavedMode();
    // Default action again; the signal stays blocked until this handler returns and then ends
    // the process as it would have without us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

extern "C" void restoreTerminalAtExit() {
    restoreSavedMode();
}

bool isOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == restoreTerminalAndResignal;
}

// Takes over the signals that would end the process with the default action anyway; a signal
// that is ignored or has its own handler is left alone.
void armSignals() {
    for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
        if (g_handlers[i].installed) {
            continue;
        }
        struct sigaction current {};
        if (::sigaction(kRestoreSignals[i], nullptr, &current) != 0) {
            continue;
        }
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction ours {};
        ours.sa_handler = restoreTerminalAndResignal;
        sigemptyset(&ours.sa_mask);
        if (::sigaction(kRestoreSignals[i], &ours, &g_handlers[i].previous) == 0) {
            g_handlers[i].installed = true;
        }
    }
}

void disarmSignals() {
    for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
        if (!g_handlers[i].installed) {
            continue;
        }
        g_handlers[i].installed = false;
        struct sigaction current {};
        // Whoever replaced our handler meanwhile keeps theirs.
        if (::sigaction(kRestoreSignals[i], nullptr, &current) == 0 && isOurs(current)) {
            ::sigaction(kRestoreSignals[i], &g_handlers[i].previous, nullptr);
        }
    }
}

bool setMode(int fd, const termios& mode) {
    for (;;) {
        if (::tcsetattr(fd, TCSANOW, &mode) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

RawTerminalMode::RawTerminalMode(int fd) : fd_(fd) {
    if (g_rawActive.load() || ::tcgetattr(fd_, &saved_) != 0) {
        return;
    }
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // CR stays CR (Enter is CR or LF either way); no XON/XOFF stealing Ctrl-S and Ctrl-Q.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    // Publish the saved mode before the terminal changes, so a signal in between restores it.
    g_rawFd = fd_;
    g_rawSaved = saved_;
    g_rawActive.store(true);
    if (!g_exitHookRegistered) {
        g_exitHookRegistered = std::atexit(restoreTerminalAtExit) == 0;
    }
    armSignals();
    if (!setMode(fd_, raw)) {
        g_rawActive.store(false);
        disarmSignals();
        return;
    }
    active_ = true;
}

RawTerminalMode::~RawTerminalMode() {
    if (!active_) {
        return;
    }
    // Restore before unpublishing: a signal in between restores once more, which is harmless.
    setMode(fd_, saved_);
    g_rawActive.store(false);
    disarmSignals();
}

void RawTerminalMode::rearmSignalRestore() {
    if (active_) {
        armSignals();
    }
}

}  // namespace platform
