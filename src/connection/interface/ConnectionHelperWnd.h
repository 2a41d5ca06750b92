#pragma once
// The "Connection Sink": a connection's hidden message target. It runs the connection's timers
// (each under its own id, so the retry timer and the transfer-stall timer never stop each
// other) and delivers the posted close request.

#include <cstdint>
#include <memory>

#include "YUtils/YNotificationSink.h"
#include "platform/MessageTarget.h"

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
    virtual bool ArmTimer(uint32_t id, uint32_t delayMs) { return setOneShotTimer(id, delayMs); }

    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void onTimer(uint32_t id) override;

  private:
    static uint32_t Bit(uint32_t id) { return 1u << id; }
    // Marks the timer stopped and reports it, when it was running.
    void Fire(uint32_t id);

    IConnectionHelperWndSink* sink_;
    uint32_t running_ = 0;  // one bit per timer id
};
