#include "platform/Interrupt.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

namespace platform {

namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

// Shared with the signal handler, so lock-free atomics only. gFirst holds the first signal that
// came (0: none yet); gTaken[i] whether kSignals[i] has our handler.
std::atomic<int> gSignalFd{-1};
std::atomic<int> gFirst{0};
std::array<std::atomic<bool>, kSignals.size()> gTaken{};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Set while installed; cleared when the watch dies, also when the loop is destroyed first.
struct Installation {
    uint64_t generation = 0;
    EventLoop* loop = nullptr;
    FdWatchId watch = 0;
    int fd = -1;
    std::array<struct sigaction, kSignals.size()> previous{};
    bool delivered = false;
    std::function<void(InterruptKind)> onFirst;
};
Installation* gInstallation = nullptr;
uint64_t gGeneration = 0;

// Owned by the watch's callback: when the loop drops the watch (also because the loop is
// destroyed), the installation it belongs to forgets the loop.
struct LoopLink {
    uint64_t generation = 0;
    ~LoopLink() {
        if (gInstallation != nullptr && gInstallation->generation == generation) {
            gInstallation->loop = nullptr;
            gInstallation->watch = 0;
        }
    }
};

extern "C" void onInterruptSignal(int sig) {
    const int savedErrno = errno;
    int none = 0;
    gFirst.compare_exchange_strong(none, sig);
    // The others are blocked while this runs; from now on any of them ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (gTaken[i].load()) {
            sigaction(kSignals[i], &dfl, nullptr);
        }
    }
    const int fd = gSignalFd.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
    }
    errno = savedErrno;
}

void onWake() {
    Installation* inst = gInstallation;
    if (inst == nullptr) {
        return;
    }
    uint64_t counter = 0;
    [[maybe_unused]] ssize_t got = read(inst->fd, &counter, sizeof counter);
    const int first = gFirst.load();
    if (first != 0 && !inst->delivered) {
        inst->delivered = true;
        // A copy: onFirst may uninstall the handler, which destroys the original.
        std::function<void(InterruptKind)> onFirst = inst->onFirst;
        if (onFirst) {
            onFirst(first == SIGINT ? InterruptKind::CtrlC : InterruptKind::Terminate);
        }
    }
}

// Puts back what installation found, for the signals it took.
void restoreSignals(const Installation& inst) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (gTaken[i].exchange(false)) {
            sigaction(kSignals[i], &inst.previous[i], nullptr);
        }
    }
}

}  // namespace

int interruptWakeFd() {
    return gFirst.load() == 0 ? gSignalFd.load() : -1;
}

bool terminationRequested() {
    const int first = gFirst.load();
    return first != 0 && first != SIGINT;
}

bool installInterruptHandler(EventLoop& loop, std::function<void(InterruptKind)> onFirst) {
    uninstallInterruptHandler();
    auto inst = std::make_unique<Installation>();
    inst->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inst->fd < 0) {
        return false;
    }
    inst->onFirst = std::move(onFirst);
    gFirst.store(0);
    inst->generation = ++gGeneration;
    gInstallation = inst.get();
    auto link = std::make_shared<LoopLink>();
    link->generation = inst->generation;
    inst->watch = loop.watchFd(inst->fd, FdEvent::Readable, [link](uint32_t) { onWake(); });
    if (inst->watch == 0) {
        gInstallation = nullptr;
        close(inst->fd);
        return false;
    }
    inst->loop = &loop;
    gSignalFd.store(inst->fd);

    struct sigaction action {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals) {
        sigaddset(&action.sa_mask, sig);
    }
    action.sa_flags = SA_RESTART;
    bool failed = false;
    for (std::size_t i = 0; i < kSignals.size() && !failed; ++i) {
        struct sigaction& previous = inst->previous[i];
        if (sigaction(kSignals[i], nullptr, &previous) != 0) {
            failed = true;
            break;
        }
        if (kSignals[i] != SIGINT && (previous.sa_flags & SA_SIGINFO) == 0 &&
            previous.sa_handler == SIG_IGN) {
            continue;
        }
        // Marked first: the handler may run as soon as sigaction returns.
        gTaken[i].store(true);
        if (sigaction(kSignals[i], &action, nullptr) != 0) {
            gTaken[i].store(false);
            failed = true;
        }
    }
    if (failed) {
        restoreSignals(*inst);
        gSignalFd.store(-1);
        loop.unwatchFd(inst->watch);
        gInstallation = nullptr;
        close(inst->fd);
        return false;
    }
    inst.release();  // owned through gInstallation until uninstalled
    return true;
}

void uninstallInterruptHandler() {
    std::unique_ptr<Installation> inst(gInstallation);
    if (!inst) {
        return;
    }
    restoreSignals(*inst);
    gSignalFd.store(-1);
    if (inst->loop != nullptr) {
        inst->loop->unwatchFd(inst->watch);
    }
    gInstallation = nullptr;
    close(inst->fd);
    gFirst.store(0);
}

}  // namespace platform
