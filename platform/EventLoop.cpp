#include "platform/EventLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <climits>

#include "platform/MessageTarget.h"

namespace platform {

namespace {

thread_local EventLoop* tlsCurrent = nullptr;

// epoll data of the wake eventfd; watch ids start at 1.
constexpr uint64_t kWakeId = 0;
constexpr int kMaxEventsPerPoll = 64;
// A due timer waits behind posted messages only while it is less late than this; then it ticks
// after the current batch, so a loop kept busy (a transfer at full speed) cannot starve it.
constexpr int64_t kTimerMaxWaitMs = 1;

uint32_t toEpoll(uint32_t events) {
    uint32_t out = 0;
    if (events & FdEvent::Readable) {
        out |= EPOLLIN;
    }
    if (events & FdEvent::Writable) {
        out |= EPOLLOUT;
    }
    if (events & FdEvent::Priority) {
        out |= EPOLLPRI;
    }
    if (events & FdEvent::PeerClosed) {
        out |= EPOLLRDHUP;
    }
    return out;
}

uint32_t fromEpoll(uint32_t events) {
    uint32_t out = 0;
    if (events & EPOLLIN) {
        out |= FdEvent::Readable;
    }
    if (events & EPOLLOUT) {
        out |= FdEvent::Writable;
    }
    if (events & EPOLLPRI) {
        out |= FdEvent::Priority;
    }
    if (events & EPOLLRDHUP) {
        out |= FdEvent::PeerClosed;
    }
    if (events & EPOLLERR) {
        out |= FdEvent::Error;
    }
    if (events & EPOLLHUP) {
        out |= FdEvent::Hangup;
    }
    return out;
}

// Marks the loop as running for one call and refuses nested runs from inside a callback.
class RunGuard {
  public:
    explicit RunGuard(bool& running) : running_(running), entered_(!running) { running_ = true; }
    ~RunGuard() {
        if (entered_) {
            running_ = false;
        }
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    bool entered() const { return entered_; }

  private:
    bool& running_;
    bool entered_;
};

}  // namespace

EventLoop::EventLoop(Clock& clock)
    : clock_(clock), owner_(std::this_thread::get_id()), previous_(tlsCurrent) {
    tlsCurrent = this;
    poster_->loop_ = this;
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ >= 0 && wakeFd_ >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeId;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev) != 0) {
            close(wakeFd_);
            wakeFd_ = -1;
        }
    }
}

EventLoop::~EventLoop() {
    {
        // A thread posting through the handle right now finishes before the loop goes.
        std::lock_guard<std::mutex> lock(poster_->mutex_);
        poster_->loop_ = nullptr;
    }
    // Targets that outlive the loop must not call into it.
    for (auto& [handle, target] : targets_) {
        target->loop_ = nullptr;
    }
    // Unlink from this thread's chain of loops, wherever this one sits in it.
    if (tlsCurrent == this) {
        tlsCurrent = previous_;
    } else {
        for (EventLoop* loop = tlsCurrent; loop != nullptr; loop = loop->previous_) {
            if (loop->previous_ == this) {
                loop->previous_ = previous_;
                break;
            }
        }
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
    if (epollFd_ >= 0) {
        close(epollFd_);
    }
}

EventLoop* EventLoop::current() {
    return tlsCurrent;
}

Clock& EventLoop::currentClock() {
    return tlsCurrent != nullptr ? tlsCurrent->clock() : systemClock();
}

TargetHandle EventLoop::registerTarget(MessageTarget* target) {
    assert(onLoopThread());
    const TargetHandle handle = nextHandle_++;
    targets_.emplace(handle, target);
    return handle;
}

void EventLoop::unregisterTarget(TargetHandle handle) {
    targets_.erase(handle);
    timers_.erase(timers_.lower_bound({handle, 0}), timers_.upper_bound({handle, UINT32_MAX}));
    // Queued messages stay and are dropped at dispatch: the handle is never handed out again.
}

bool EventLoop::post(TargetHandle target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    assert(onLoopThread());
    if (targets_.find(target) == targets_.end()) {
        return false;
    }
    Item item;
    item.kind = Item::Kind::Message;
    item.seq = nextItemSeq_++;
    item.target = target;
    item.message = PostedMessage{msg, wparam, lparam};
    queue_.push_back(std::move(item));
    return true;
}

intptr_t EventLoop::send(TargetHandle target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    assert(onLoopThread());
    auto it = targets_.find(target);
    return it != targets_.end() ? it->second->onMessage(msg, wparam, lparam) : 0;
}

std::vector<PostedMessage> EventLoop::takePendingMessages(TargetHandle target) {
    std::vector<PostedMessage> taken;
    std::deque<Item> kept;
    for (Item& item : queue_) {
        if (item.kind == Item::Kind::Message && item.target == target) {
            taken.push_back(item.message);
        } else {
            kept.push_back(std::move(item));
        }
    }
    queue_.swap(kept);
    return taken;
}

bool EventLoop::postFromAnyThread(std::function<void()> task) {
    if (!valid()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(crossMutex_);
        crossTasks_.push_back(std::move(task));
    }
    const uint64_t one = 1;
    // Cannot fail short of the counter overflowing, which 2^64 posts would take.
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    return true;
}

bool LoopPoster::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    return loop_ != nullptr && loop_->postFromAnyThread(std::move(task));
}

bool EventLoop::setTimer(TargetHandle target, uint32_t id, uint32_t intervalMs) {
    return armTimer(target, id, std::max<uint32_t>(intervalMs, 1), false);
}

bool EventLoop::setOneShotTimer(TargetHandle target, uint32_t id, uint32_t delayMs) {
    return armTimer(target, id, delayMs, true);
}

bool EventLoop::armTimer(TargetHandle target, uint32_t id, uint32_t ms, bool oneShot) {
    assert(onLoopThread());
    if (targets_.find(target) == targets_.end()) {
        return false;
    }
    Timer& timer = timers_[{target, id}];
    timer.due = clock_.monotonicMs() + ms;
    timer.interval = ms;
    timer.oneShot = oneShot;
    timer.seq = nextTimerSeq_++;
    return true;
}

bool EventLoop::killTimer(TargetHandle target, uint32_t id) {
    assert(onLoopThread());
    return timers_.erase({target, id}) > 0;
}

bool EventLoop::hasTimer(TargetHandle target, uint32_t id) const {
    return timers_.find({target, id}) != timers_.end();
}

std::optional<int64_t> EventLoop::msUntilNextTimer() const {
    if (timers_.empty()) {
        return std::nullopt;
    }
    int64_t earliest = INT64_MAX;
    for (const auto& [key, timer] : timers_) {
        earliest = std::min(earliest, timer.due);
    }
    return std::max<int64_t>(earliest - clock_.monotonicMs(), 0);
}

FdWatchId EventLoop::watchFd(int fd, uint32_t events,
                             std::function<void(uint32_t events)> callback) {
    assert(onLoopThread());
    if (!valid()) {
        return 0;
    }
    const FdWatchId id = nextWatchId_;
    epoll_event ev{};
    ev.events = toEpoll(events);
    ev.data.u64 = id;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        return 0;
    }
    ++nextWatchId_;
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    watch->interest = events;
    watch->callback = std::move(callback);
    watches_.emplace(id, std::move(watch));
    return id;
}

bool EventLoop::modifyFd(FdWatchId id, uint32_t events) {
    assert(onLoopThread());
    auto it = watches_.find(id);
    if (it == watches_.end()) {
        return false;
    }
    Watch& watch = *it->second;
    epoll_event ev{};
    ev.events = toEpoll(events);
    ev.data.u64 = id;
    ++interestChanges_;
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, watch.fd, &ev) != 0) {
        return false;
    }
    watch.interest = events;
    // A readiness already queued reports only what is still asked for.
    watch.pendingEvents &= events | FdEvent::Error | FdEvent::Hangup;
    return true;
}

bool EventLoop::unwatchFd(FdWatchId id) {
    assert(onLoopThread());
    auto it = watches_.find(id);
    if (it == watches_.end()) {
        return false;
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second->fd, nullptr);
    watches_.erase(it);
    return true;
}

void EventLoop::quit(int code) {
    quitRequested_ = true;
    quitCode_ = code;
}

int EventLoop::run() {
    RunGuard guard(running_);
    if (!valid() || !guard.entered()) {
        return -1;
    }
    while (!(quitRequested_ && queue_.empty())) {
        round(-1);
    }
    const int code = quitCode_;
    quitRequested_ = false;
    quitCode_ = 0;
    return code;
}

size_t EventLoop::runOnce(int timeoutMs) {
    RunGuard guard(running_);
    if (!valid() || !guard.entered()) {
        return 0;
    }
    return round(timeoutMs);
}

bool EventLoop::runUntilIdle(size_t maxRounds) {
    RunGuard guard(running_);
    if (!valid() || !guard.entered()) {
        return false;
    }
    for (size_t i = 0; i < maxRounds; ++i) {
        if (round(0) == 0) {
            return true;
        }
    }
    return false;
}

size_t EventLoop::round(int timeoutMs) {
    // Once quit is asked for, only the FIFO is emptied: no new input, no timer ticks.
    if (!quitRequested_) {
        poll(waitTimeout(timeoutMs));
    }
    size_t handled = dispatchQueued();
    if (!quitRequested_) {
        handled += fireDueTimers();
    }
    return handled;
}

int EventLoop::waitTimeout(int timeoutMs) const {
    if (!queue_.empty()) {
        return 0;
    }
    const std::optional<int64_t> next = msUntilNextTimer();
    if (!next) {
        return timeoutMs;
    }
    const int untilTimer = static_cast<int>(std::min<int64_t>(*next, INT_MAX));
    return timeoutMs < 0 ? untilTimer : std::min(untilTimer, timeoutMs);
}

void EventLoop::poll(int timeoutMs) {
    epoll_event events[kMaxEventsPerPoll];
    const int count = epoll_wait(epollFd_, events, kMaxEventsPerPoll, timeoutMs);
    // EINTR (a signal) just ends this wait; a signal handler that needs the loop wakes it.
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == kWakeId) {
            drainWake();
        } else {
            queueFdReady(events[i].data.u64, fromEpoll(events[i].events));
        }
    }
}

void EventLoop::drainWake() {
    uint64_t counter = 0;
    [[maybe_unused]] ssize_t got = read(wakeFd_, &counter, sizeof counter);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(crossMutex_);
        tasks.swap(crossTasks_);
    }
    for (auto& task : tasks) {
        Item item;
        item.kind = Item::Kind::Task;
        item.seq = nextItemSeq_++;
        item.task = std::move(task);
        queue_.push_back(std::move(item));
    }
}

void EventLoop::queueFdReady(FdWatchId id, uint32_t events) {
    auto it = watches_.find(id);
    if (it == watches_.end()) {
        return;  // removed earlier in this batch
    }
    Watch& watch = *it->second;
    watch.pendingEvents |= events;
    if (watch.queued) {
        return;  // level-triggered: one queued readiness per watch is enough
    }
    watch.queued = true;
    Item item;
    item.kind = Item::Kind::FdReady;
    item.seq = nextItemSeq_++;
    item.watch = id;
    queue_.push_back(std::move(item));
}

size_t EventLoop::dispatchQueued() {
    // What is posted while this batch runs waits for the next round, so fds and the wake-up are
    // looked at between batches and a target that keeps posting cannot starve them.
    const uint64_t limit = nextItemSeq_;
    size_t handled = 0;
    while (!queue_.empty() && queue_.front().seq < limit) {
        Item item = std::move(queue_.front());
        queue_.pop_front();
        dispatch(item);
        ++handled;
    }
    return handled;
}

void EventLoop::dispatch(Item& item) {
    switch (item.kind) {
        case Item::Kind::Message: {
            auto it = targets_.find(item.target);
            if (it != targets_.end()) {
                // The target may destroy itself in here; nothing touches it afterwards.
                it->second->onMessage(item.message.msg, item.message.wparam, item.message.lparam);
            }
            break;
        }
        case Item::Kind::Task:
            if (item.task) {
                item.task();
            }
            break;
        case Item::Kind::FdReady: {
            auto it = watches_.find(item.watch);
            if (it == watches_.end()) {
                break;
            }
            // Keeps the callback alive if it unwatches its own fd.
            std::shared_ptr<Watch> watch = it->second;
            const uint32_t events = watch->pendingEvents;
            watch->pendingEvents = 0;
            watch->queued = false;
            if (events != 0 && watch->callback) {
                watch->callback(events);
            }
            break;
        }
    }
}

size_t EventLoop::fireDueTimers() {
    const int64_t now = clock_.monotonicMs();
    struct Due {
        TimerKey key;
        Timer timer;
    };
    std::vector<Due> due;
    for (const auto& [key, timer] : timers_) {
        if (timer.due <= now) {
            due.push_back({key, timer});
        }
    }
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        return a.timer.due != b.timer.due ? a.timer.due < b.timer.due : a.timer.seq < b.timer.seq;
    });
    size_t handled = 0;
    for (const Due& d : due) {
        // A tick waits while anything is queued (an earlier tick may just have posted), unless
        // it is late already; the earliest due go first, so the rest wait too.
        if (quitRequested_ || (!queue_.empty() && now - d.timer.due < kTimerMaxWaitMs)) {
            break;
        }
        auto it = timers_.find(d.key);
        if (it == timers_.end() || it->second.seq != d.timer.seq) {
            continue;  // killed or replaced by an earlier tick
        }
        if (it->second.oneShot) {
            timers_.erase(it);
        } else {
            it->second.due = now + it->second.interval;  // late ticks do not pile up
        }
        auto target = targets_.find(d.key.first);
        if (target != targets_.end()) {
            target->second->onTimer(d.key.second);
            ++handled;
        }
    }
    return handled;
}

}  // namespace platform
