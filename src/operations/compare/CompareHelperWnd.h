#pragma once
// The "Compare Sink": the compare operation's hidden message target. Every step of a compare is
// started by a message posted here or by a connection callback; the tick timer belongs to this
// target, so it dies with it and never reaches a deleted operation.

#include <cstdint>
#include <memory>

#include "YUtils/YNotificationSink.h"
#include "platform/MessageTarget.h"

class CompareOperation;

class CompareHelperWnd : public platform::MessageTarget {
  public:
    static constexpr uint32_t kNextPair = kWmUser + 1;  // lparam: retry flag
    static constexpr uint32_t kFinish = kWmUser + 2;    // lparam: notify the sink
    static constexpr uint32_t kNextTask = kWmUser + 3;
    static constexpr uint32_t kNextSize = kWmUser + 4;          // lparam: the same pair again
    static constexpr uint32_t kReadDirectories = kWmUser + 10;  // lparam: the change succeeded

    // A registered target on the thread's loop, or null.
    static std::unique_ptr<CompareHelperWnd> Create(CompareOperation* operation);

    explicit CompareHelperWnd(CompareOperation* operation) : operation_(operation) {}

  protected:
    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void onTimer(uint32_t id) override;

  private:
    CompareOperation* operation_;
};
