#pragma once
// The main thread's event loop. One FIFO holds posted messages, tasks and fd readiness; timers
// belong to message targets and tick when that FIFO is empty, or after the current batch once
// they are late, so a busy loop cannot starve them; other threads reach the loop
// through postFromAnyThread alone, which wakes it through an eventfd. The loop blocks nowhere but
// in epoll_wait, and only until the next timer is due.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Clock.h"

namespace platform {

class EventLoop;
class MessageTarget;

// Names a message target of one loop; that loop never reuses it. 0 names nothing.
using TargetHandle = uint64_t;
inline constexpr TargetHandle kNoTarget = 0;

// Names one fd watch; never reused. 0 means "no watch" (a failed watchFd).
using FdWatchId = uint64_t;

// Readiness bits for watchFd/modifyFd and the callback. Error and Hangup are always reported.
namespace FdEvent {
inline constexpr uint32_t Readable = 1u << 0;
inline constexpr uint32_t Writable = 1u << 1;
inline constexpr uint32_t Priority = 1u << 2;    // out-of-band data
inline constexpr uint32_t PeerClosed = 1u << 3;  // the peer shut down its sending side
inline constexpr uint32_t Error = 1u << 4;
inline constexpr uint32_t Hangup = 1u << 5;
}  // namespace FdEvent

// What other threads hold to post to a loop: it may outlive the loop, and posts through it are
// dropped once the loop is gone.
class LoopPoster {
  public:
    // False when the loop is gone or not valid; the task is then dropped on this thread.
    bool post(std::function<void()> task);

  private:
    friend class EventLoop;
    std::mutex mutex_;
    EventLoop* loop_ = nullptr;
};

struct PostedMessage {
    uint32_t msg = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

class EventLoop {
  public:
    // The loop becomes this thread's current loop until it is destroyed. The clock must outlive
    // the loop. When epoll or the eventfd cannot be made, valid() is false and run() returns -1.
    explicit EventLoop(Clock& clock = systemClock());
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The newest loop alive on the calling thread, or null.
    static EventLoop* current();
    // The current loop's clock, or the system clock when the thread has no loop.
    static Clock& currentClock();

    bool valid() const { return epollFd_ >= 0 && wakeFd_ >= 0; }
    Clock& clock() const { return clock_; }

    // Appends a message to the FIFO. False when no live target has that handle. Loop thread only.
    bool post(TargetHandle target, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    // Calls the target's onMessage now and returns its result; 0 when the target is gone.
    intptr_t send(TargetHandle target, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    // Removes and returns the messages still queued for a target, oldest first, so an owner can
    // free what their lparam points to before it goes away.
    std::vector<PostedMessage> takePendingMessages(TargetHandle target);

    // The one entry for other threads (and the loop's own thread): the task joins the FIFO and
    // runs on the loop's thread. False only when the loop is not valid.
    bool postFromAnyThread(std::function<void()> task);
    // A handle for threads that may finish after the loop is destroyed. Loop thread only.
    std::shared_ptr<LoopPoster> poster() const { return poster_; }

    // Timers of a target, keyed by (target, id). A periodic timer ticks every intervalMs (at least
    // 1) until killed; a one-shot timer ticks once. Setting an existing id replaces it. A late
    // timer ticks once, not once per missed interval. Due times are whole clock milliseconds, so
    // a tick can come up to 1 ms early in real time. False when the target is gone.
    bool setTimer(TargetHandle target, uint32_t id, uint32_t intervalMs);
    bool setOneShotTimer(TargetHandle target, uint32_t id, uint32_t delayMs);
    // False when no such timer runs. A killed timer never ticks again.
    bool killTimer(TargetHandle target, uint32_t id);
    // True while the timer is set: a one-shot timer stops counting once it has ticked.
    bool hasTimer(TargetHandle target, uint32_t id) const;
    // Milliseconds until the earliest timer is due (0 when overdue); nullopt without timers.
    std::optional<int64_t> msUntilNextTimer() const;

    // Watches an fd, level-triggered: while the fd is ready for one of the events the callback
    // keeps being called, once per loop round, with the ready bits. Narrow the interest with
    // modifyFd to wait for a later change. Readiness is keyed by watch id, so a readiness queued
    // for a removed watch is dropped even if the fd number has been reused. Unwatch before
    // closing the fd. Returns 0 on failure (errno set), e.g. when the fd is already watched.
    FdWatchId watchFd(int fd, uint32_t events, std::function<void(uint32_t events)> callback);
    bool modifyFd(FdWatchId watch, uint32_t events);
    // How many times a watch's interest was changed (one system call each); for diagnostics.
    uint64_t interestChanges() const { return interestChanges_; }
    bool unwatchFd(FdWatchId watch);

    // Ends run(): it returns code once the FIFO is empty. Messages already posted, and those
    // that they post in turn, are dispatched first; timers and fds are not looked at any more.
    void quit(int code);
    bool quitRequested() const { return quitRequested_; }

    // Runs until quit(); returns the quit code (-1 when the loop is not valid). Not reentrant.
    int run();
    // One round: waits up to timeoutMs (-1: no limit) for something to do, but no longer than
    // until the next timer is due, then dispatches what was queued and the timers that are due
    // (while the FIFO is not empty, only those already late). Returns how many items it handled.
    size_t runOnce(int timeoutMs);
    // Rounds without waiting until one finds nothing to do (true), or maxRounds ran (false). For
    // tests that drive the loop with a fake clock. While a quit is pending, rounds of runOnce and
    // runUntilIdle only empty the FIFO; the next run() then returns the code at once.
    bool runUntilIdle(size_t maxRounds = 100000);

  private:
    friend class MessageTarget;

    struct Timer {
        int64_t due = 0;
        uint32_t interval = 0;
        bool oneShot = false;
        uint64_t seq = 0;  // tells a replaced timer from the one that was due
    };
    struct Watch {
        int fd = -1;
        uint32_t interest = 0;
        std::function<void(uint32_t)> callback;
        uint32_t pendingEvents = 0;
        bool queued = false;
    };
    struct Item {
        enum class Kind { Message, Task, FdReady } kind = Kind::Message;
        uint64_t seq = 0;  // order of arrival; bounds one round's batch
        TargetHandle target = kNoTarget;
        PostedMessage message;
        std::function<void()> task;
        FdWatchId watch = 0;
    };
    using TimerKey = std::pair<TargetHandle, uint32_t>;

    TargetHandle registerTarget(MessageTarget* target);
    void unregisterTarget(TargetHandle handle);
    bool armTimer(TargetHandle target, uint32_t id, uint32_t ms, bool oneShot);

    size_t round(int timeoutMs);
    int waitTimeout(int timeoutMs) const;
    void poll(int timeoutMs);
    void drainWake();
    void queueFdReady(FdWatchId id, uint32_t events);
    size_t dispatchQueued();
    void dispatch(Item& item);
    size_t fireDueTimers();
    bool onLoopThread() const { return std::this_thread::get_id() == owner_; }

    Clock& clock_;
    std::thread::id owner_;
    EventLoop* previous_ = nullptr;
    int epollFd_ = -1;
    int wakeFd_ = -1;

    std::deque<Item> queue_;
    std::unordered_map<TargetHandle, MessageTarget*> targets_;
    std::map<TimerKey, Timer> timers_;
    std::unordered_map<FdWatchId, std::shared_ptr<Watch>> watches_;

    std::shared_ptr<LoopPoster> poster_ = std::make_shared<LoopPoster>();
    std::mutex crossMutex_;
    std::vector<std::function<void()>> crossTasks_;

    TargetHandle nextHandle_ = 1;
    uint64_t nextItemSeq_ = 1;
    uint64_t nextTimerSeq_ = 1;
    FdWatchId nextWatchId_ = 1;
    uint64_t interestChanges_ = 0;
    bool quitRequested_ = false;
    int quitCode_ = 0;
    bool running_ = false;
};

}  // namespace platform
