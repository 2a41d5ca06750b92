#pragma once
// One timer of a message target held as a value: whether it runs is asked of the loop, never
// mirrored in a flag, and it is killed when the holder goes. Declare it after the target it
// ticks on (or make sure the target outlives it): it keeps a plain pointer to the target.

#include <cstdint>

#include "platform/MessageTarget.h"

namespace platform {

class TargetTimer {
  public:
    explicit TargetTimer(uint32_t id) : id_(id) {}
    ~TargetTimer() { stop(); }
    TargetTimer(const TargetTimer&) = delete;
    TargetTimer& operator=(const TargetTimer&) = delete;

    uint32_t id() const { return id_; }
    // Ticks every intervalMs on target until stopped; replaces a running timer. False (and not
    // running) when the target is null or has no loop.
    bool start(MessageTarget* target, uint32_t intervalMs);
    // Ticks once after delayMs.
    bool startOneShot(MessageTarget* target, uint32_t delayMs);
    // Kills the timer; a tick already due does not come. Harmless when not running.
    void stop();
    // False once stopped, once a one-shot timer has ticked, or when the target is gone.
    bool running() const;

  private:
    uint32_t id_;
    MessageTarget* target_ = nullptr;
};

}  // namespace platform
