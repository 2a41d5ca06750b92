/*
 * Runs numbered one-shot timers on a message target and passes ticks and close requests to the
 * sink. A timer counts as running while the loop holds it or while its bit in fallbackPending_
 * marks a posted substitute message. Both routes clear that state before they report.
 */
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
    if (!InRange(id) || IsTimerRunning(id)) {
        return 0;
    }
    // The product is formed in 64 bits and capped: 4,294,968 s would exceed 32 bits of
    // milliseconds and wrap to a very short delay.
    const uint64_t ms = std::min<uint64_t>(uint64_t{seconds} * 1000u, UINT32_MAX);
    if (ArmTimer(id, static_cast<uint32_t>(ms))) {
        return id;
    }
    // The fallback: a posted message that fires the timer at once.
    if (!post(kTimerFallback, id, 0)) {
        return 0;
    }
    fallbackPending_ |= Bit(id);
    return id;
}

void ConnectionHelperWnd::StopTimer(uint32_t id) {
    if (!InRange(id)) {
        return;
    }
    TimerOf(id).stop();
    fallbackPending_ &= ~Bit(id);
}

bool ConnectionHelperWnd::IsTimerRunning(uint32_t id) const {
    return InRange(id) && (TimerOf(id).running() || (fallbackPending_ & Bit(id)) != 0);
}

void ConnectionHelperWnd::Report(uint32_t id) {
    if (sink_ != nullptr) {
        sink_->OnHelperTimer(id);
    }
}

intptr_t ConnectionHelperWnd::onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == kTimerFallback) {
        const auto id = static_cast<uint32_t>(wparam);
        if (IsTimerRunning(id)) {  // else stopped meanwhile
            // Cleared before the report, so the sink can start the same id again from inside its
            // callback.
            StopTimer(id);
            Report(id);
        }
    } else if (message == kClose && sink_ != nullptr) {
        sink_->OnHelperClose();
    }
    return 0;
}

void ConnectionHelperWnd::onTimer(uint32_t id) {
    // The loop has dropped the one-shot timer already; a stopped one never ticks.
    if (InRange(id)) {
        fallbackPending_ &= ~Bit(id);
        // Keep this last: the sink may destroy this target during the callback, so no member may
        // be touched afterwards.
        Report(id);
    }
}
