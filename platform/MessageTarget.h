#pragma once
// A message target: what the Windows code calls a hidden window. It registers with a loop for
// its lifetime and receives the messages posted or sent to its handle and the ticks of its
// timers. Destroying it (also from inside its own onMessage/onTimer) unregisters it, kills its
// timers and makes the loop drop the messages still queued for it.

#include <cstdint>

#include "platform/EventLoop.h"

namespace platform {

class MessageTarget {
  public:
    // Registers with the given loop.
    explicit MessageTarget(EventLoop& loop);
    // Registers with the calling thread's current loop; without one the target stays
    // unregistered (handle() is kNoTarget) and every call below fails.
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    TargetHandle handle() const { return handle_; }
    bool registered() const { return loop_ != nullptr && handle_ != kNoTarget; }
    // The loop this target lives in, or null (no loop, or the loop was destroyed first).
    EventLoop* loop() const { return loop_; }

    bool post(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    intptr_t send(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    bool setTimer(uint32_t id, uint32_t intervalMs);
    bool setOneShotTimer(uint32_t id, uint32_t delayMs);
    bool killTimer(uint32_t id);
    bool hasTimer(uint32_t id) const;

  protected:
    virtual intptr_t onMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) { return 0; }
    virtual void onTimer(uint32_t id) {}

  private:
    friend class EventLoop;

    EventLoop* loop_ = nullptr;
    TargetHandle handle_ = kNoTarget;
};

}  // namespace platform
