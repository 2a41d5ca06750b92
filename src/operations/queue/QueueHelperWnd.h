#pragma once
// The "Transfer Queue Sink": the queue's hidden message target. Each item starts from a message
// posted here, so it begins only after the previous operation's call chain has returned.

#include <cstdint>

#include "YUtils/YNotificationSink.h"
#include "platform/MessageTarget.h"

class TransferQueue;

class QueueHelperWnd final : public platform::MessageTarget {
  public:
    static constexpr uint32_t kStartNext = kWmUser + 1;

    explicit QueueHelperWnd(TransferQueue& queue) : queue_(queue) {}

  protected:
    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

  private:
    TransferQueue& queue_;
};
