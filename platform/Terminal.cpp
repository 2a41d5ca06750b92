#include "platform/Terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/Interrupt.h"
#include "platform/RawTerminalMode.h"

namespace platform {

int FdByteSource::readByte(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (raw_ != nullptr) {
            // A handler that reset itself since the last wait (also while it was interrupted)
            // left a signal that would end the process with the terminal raw.
            raw_->rearmSignalRestore();
        }
        // The run is ending (SIGTERM, SIGHUP): no question waits for an answer any more. The
        // wake descriptor covers a signal that comes between this test and the wait.
        if (terminationRequested()) {
            return kByteEnd;
        }
        pollfd p[2] = {{fd_, POLLIN, 0}, {interruptWakeFd(), POLLIN, 0}};
        const int ready = ::poll(p, p[1].fd >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno != EINTR) {
                return kByteEnd;
            }
            continue;
        }
        if (ready == 0) {
            return kByteTimeout;
        }
        if (p[0].revents == 0) {
            continue;  // only the signal's wake: the top of the loop tells what it was
        }
        if ((p[0].revents & POLLNVAL) != 0) {
            return kByteEnd;
        }
        unsigned char b = 0;
        const ssize_t n = ::read(fd_, &b, 1);
        if (n == 1) {
            return b;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        return kByteEnd;  // end of file, hang-up or a read error
    }
}

TerminalKeySource::TerminalKeySource(int fd)
    : fd_(fd), terminal_(::isatty(fd) == 1), bytes_(fd), decoder_(bytes_, terminal_) {}

TerminalKeySource::~TerminalKeySource() {
    bytes_.setRawMode(nullptr);
}

void TerminalKeySource::beginPrompt() {
    if (promptDepth_++ == 0 && terminal_) {
        raw_ = std::make_unique<RawTerminalMode>(fd_);
        bytes_.setRawMode(raw_.get());
    }
}

void TerminalKeySource::endPrompt() {
    if (promptDepth_ > 0 && --promptDepth_ == 0) {
        bytes_.setRawMode(nullptr);
        raw_.reset();
    }
}

int TerminalKeySource::readKey() {
    return decoder_.nextKey();
}

namespace {

TerminalKeySource& standardInput() {
    static TerminalKeySource keys(STDIN_FILENO);
    return keys;
}

}  // namespace

KeySource& consoleKeySource() {
    return standardInput();
}

bool standardInputIsTerminal() {
    return standardInput().isTerminal();
}

}  // namespace platform
