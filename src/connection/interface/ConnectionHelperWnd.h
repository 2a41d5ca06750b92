#pragma once
// The "Connection Sink": a connection's hidden message target. It runs the connection's timers
// (each under its own id, so the retry timer and the transfer-stall timer never stop each
// other) and delivers the posted close request.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "YUtils/YNotificationSink.h"
#include "platform/MessageTarget.h"
#include "platform/TargetTimer.h"

class IConnectionHelperWndSink {
  public:
    virtual void OnHelperTimer(uint32_t id) {}
    virtual void OnHelperClose() {}

  protected:
    ~IConnectionHelperWndSink() = default;
};

class ConnectionHelperWnd : public platform::MessageTarget {
  public:
    // wparam: the timer id whose timer could not be armed.
    static constexpr uint32_t kTimerFallback = kWmUser + 13;
    static constexpr uint32_t kClose = kWmUser + 6;
    static constexpr uint32_t kMaxTimerId = 31;

    // A registered target on the thread's loop, or null (no loop, no memory).
    static std::unique_ptr<ConnectionHelperWnd> Create(IConnectionHelperWndSink* sink);

    explicit ConnectionHelperWnd(IConnectionHelperWndSink* sink) : sink_(sink) {}
    ~ConnectionHelperWnd() override = default;

    // Starts timer `id` (1 to 31) to fire once after `seconds`. 0 when that timer already runs
    // (it keeps its due time) or the id is out of range; otherwise the id. A timer that cannot
    // be armed fires at once through a posted message instead.
    uint32_t StartTimer(uint32_t id, uint32_t seconds);
    void StopTimer(uint32_t id);
    bool IsTimerRunning(uint32_t id) const;
    // Asks for OnHelperClose from the loop.
    bool PostClose() { return post(kClose, 0, 0); }

  protected:
    // The loop's one-shot timer; a test replaces it to make arming fail.
    virtual bool ArmTimer(uint32_t id, uint32_t delayMs) {
        return TimerOf(id).startOneShot(this, delayMs);
    }

    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void onTimer(uint32_t id) override;

  private:
    using Timers = std::array<platform::TargetTimer, kMaxTimerId>;
    template <std::size_t... Index>
    static Timers MakeTimers(std::index_sequence<Index...>) {
        return {platform::TargetTimer(static_cast<uint32_t>(Index + 1))...};
    }
    static bool InRange(uint32_t id) { return id != 0 && id <= kMaxTimerId; }
    static uint32_t Bit(uint32_t id) { return 1u << id; }
    // id is in range.
    platform::TargetTimer& TimerOf(uint32_t id) { return timers_[id - 1]; }
    const platform::TargetTimer& TimerOf(uint32_t id) const { return timers_[id - 1]; }
    void Report(uint32_t id);

    IConnectionHelperWndSink* sink_;
    // Timers whose fallback message is on its way: the loop runs no timer for them.
    uint32_t fallbackPending_ = 0;  // one bit per timer id
    // Ticking on this target, they go (and stop) before its base part.
    Timers timers_ = MakeTimers(std::make_index_sequence<kMaxTimerId>{});
};
