#include "platform/Interrupt.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

namespace platform {

namespace {

// Shared with the signal handler, so lock-free atomics only.
std::atomic<int> gSignalFd{-1};
std::atomic<bool> gReceived{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Set while installed; cleared when the watch dies, also when the loop is destroyed first.
struct Installation {
    uint64_t generation = 0;
    EventLoop* loop = nullptr;
    FdWatchId watch = 0;
    int fd = -1;
    struct sigaction previous {};
    bool delivered = false;
    std::function<void()> onFirst;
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

extern "C" void onInterruptSignal(int) {
    const int savedErrno = errno;
    gReceived.store(true);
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
    if (gReceived.load() && !inst->delivered) {
        inst->delivered = true;
        // A copy: onFirst may uninstall the handler, which destroys the original.
        std::function<void()> onFirst = inst->onFirst;
        if (onFirst) {
            onFirst();
        }
    }
}

}  // namespace

bool installInterruptHandler(EventLoop& loop, std::function<void()> onFirst) {
    uninstallInterruptHandler();
    auto inst = std::make_unique<Installation>();
    inst->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inst->fd < 0) {
        return false;
    }
    inst->onFirst = std::move(onFirst);
    gReceived.store(false);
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
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    if (sigaction(SIGINT, &action, &inst->previous) != 0) {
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
    sigaction(SIGINT, &inst->previous, nullptr);
    gSignalFd.store(-1);
    if (inst->loop != nullptr) {
        inst->loop->unwatchFd(inst->watch);
    }
    gInstallation = nullptr;
    close(inst->fd);
    gReceived.store(false);
}

}  // namespace platform
