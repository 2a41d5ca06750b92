#include "src/connection/interface/ConnectionHelperWnd.h"

#include <algorithm>
#include <new>

std::unique_ptr<ConnectionHelperWnd> ConnectionHelperWnd::Create(IConnectionHelperWndSink* sink) {
    std::unique_ptr<ConnectionHelperWnd> window(new (std::nothrow) ConnectionHelperWnd(sink));
    if (!window || !window->registered()) {
        return nullptr;
    }
    return window;
}

uint32_t ConnectionHelperWnd::StartTimer(uint32_t id, uint32_t seconds) {
    if (id == 0 || id > kMaxTimerId || IsTimerRunning(id)) {
        return 0;
    }
    const uint64_t ms = std::min<uint64_t>(uint64_t{seconds} * 1000u, UINT32_MAX);
    running_ |= Bit(id);
    if (!ArmTimer(id, static_cast<uint32_t>(ms)) && !post(kTimerFallback, id, 0)) {
        // Neither a timer nor the fallback (a posted message that fires it at once) is possible.
        running_ &= ~Bit(id);
        return 0;
    }
    return id;
}

void ConnectionHelperWnd::StopTimer(uint32_t id) {
    if (!IsTimerRunning(id)) {
        return;
    }
    running_ &= ~Bit(id);
    killTimer(id);
}

bool ConnectionHelperWnd::IsTimerRunning(uint32_t id) const {
    return id != 0 && id <= kMaxTimerId && (running_ & Bit(id)) != 0;
}

void ConnectionHelperWnd::Fire(uint32_t id) {
    if (!IsTimerRunning(id)) {
        return;  // stopped meanwhile
    }
    running_ &= ~Bit(id);
    killTimer(id);
    if (sink_ != nullptr) {
        sink_->OnHelperTimer(id);
    }
}

intptr_t ConnectionHelperWnd::onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == kTimerFallback) {
        Fire(static_cast<uint32_t>(wparam));
    } else if (message == kClose && sink_ != nullptr) {
        sink_->OnHelperClose();
    }
    return 0;
}

void ConnectionHelperWnd::onTimer(uint32_t id) {
    Fire(id);
}
