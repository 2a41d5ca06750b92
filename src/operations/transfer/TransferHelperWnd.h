#pragma once
// The "Transfer Sink": a transfer operation's hidden message target. Every step of a transfer
// is started by a message posted here or by a connection callback. The timers belong to this
// target, so they die with it and never reach a deleted operation.

#include <cstdint>
#include <memory>

#include "YUtils/YNotificationSink.h"
#include "platform/MessageTarget.h"

class TransferOperation;

class TransferHelperWnd : public platform::MessageTarget {
  public:
    static constexpr uint32_t kNextItem = kWmUser + 1;  // lparam: retry flag
    static constexpr uint32_t kFinish = kWmUser + 2;
    static constexpr uint32_t kCloseStep = kWmUser + 8;  // repeats every 500 ms
    static constexpr uint32_t kOpenFiles = kWmUser + 9;
    static constexpr uint32_t kDirectory = kWmUser + 10;  // lparam: the target exists
    static constexpr uint32_t kReconnect = kWmUser + 14;  // wparam: side
    // The partial copies of the run's cut uploads are removed (or given up on).
    static constexpr uint32_t kCutUploadsRemoved = kWmUser + 15;
    // The one-shot timer that repeats kCloseStep; outside the operation's own timer ids.
    static constexpr uint32_t kCloseStepRepeatTimer = 100;
    static constexpr uint32_t kCloseStepRepeatMs = 500;

    // A registered target on the thread's loop, or null.
    static std::unique_ptr<TransferHelperWnd> Create(TransferOperation* operation);

    explicit TransferHelperWnd(TransferOperation* operation) : operation_(operation) {}

  protected:
    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void onTimer(uint32_t id) override;

  private:
    TransferOperation* operation_;
};
