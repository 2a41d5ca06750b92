/*
 * Tests an event loop that serves posted messages, timers, watched descriptors, calls from other
 * threads and termination signals on one thread. Typically a Recorder writes each callback to a
 * log, the test moves a FakeClock by hand and runs the loop until idle, and the log is compared
 * with the expected order. Cases that could block use runGuarded, or runOnce with a time limit.
 * The signal cases change settings of the whole process and put them back at their end.
 */
#include "platform/EventLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FakeClock.h"
#include "platform/Interrupt.h"
#include "platform/MessageTarget.h"
#include "platform/TargetTimer.h"

namespace platform {
namespace {

using Log = std::vector<std::string>;

// Records what it receives as "name:m<msg>" and "name:t<id>"; hooks let a case act inside a
// callback (post, quit, destroy targets).
class Recorder : public MessageTarget {
  public:
    // Keeps a reference to the log, so the log must outlive the target. It can therefore still be
    // read after the target is destroyed.
    Recorder(EventLoop& loop, std::string name, Log& log)
        : MessageTarget(loop), name_(std::move(name)), log_(log) {}

    std::function<void(uint32_t msg)> onMsg;
    std::function<void(uint32_t id)> onTick;

  protected:
    // Logs before calling the hook, so the entry exists even if the hook destroys the target. The
    // sum as result lets a test see that both arguments arrived and that the result came back.
    intptr_t onMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override {
        log_.push_back(name_ + ":m" + std::to_string(msg));
        if (onMsg) {
            auto hook = onMsg;  // the hook may destroy this target
            hook(msg);
        }
        // Uses the parameters only, because the hook may have destroyed this object.
        return static_cast<intptr_t>(wparam) + lparam;
    }
    void onTimer(uint32_t id) override {
        log_.push_back(name_ + ":t" + std::to_string(id));
        if (onTick) {
            // Copied for the same reason as in onMessage: a hook that destroys the target would
            // otherwise destroy the function object while it runs.
            auto hook = onTick;
            hook(id);
        }
    }

  private:
    std::string name_;
    Log& log_;
};

// Runs the loop with a real-time guard: if run() has not returned after two seconds, a helper
// thread asks it to quit with -99, so a broken loop fails the test instead of hanging it.
int runGuarded(EventLoop& loop) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns false only if finished is still unset after two seconds. The wait uses real
        // time, so a FakeClock that stands still does not stop the guard.
        if (!done.wait_for(lock, std::chrono::seconds(2), [&] { return finished; })) {
            // Hands quit() to the loop's own thread, which also wakes a loop that is blocked.
            loop.postFromAnyThread([&loop] { loop.quit(-99); });
        }
    });
    const int code = loop.run();
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // watchdog's check and its wait, which would cost the full two seconds.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    // The watchdog refers to locals of this function and to the loop, so it has to end before the
    // return.
    watchdog.join();
    return code;
}

class EventLoopTest : public ::testing::Test {
  protected:
    // The clock is declared before the loop that uses it, so it is destroyed after the loop.
    // Targets made in a test body go before both.
    FakeClock clock;
    EventLoop loop{clock};
    Log log;
};

// --- messages -------------------------------------------------------------------------------

TEST_F(EventLoopTest, PostedMessagesArriveInOneFifoAcrossTargets) {
    Recorder a(loop, "a", log);
    Recorder b(loop, "b", log);
    ASSERT_TRUE(a.post(1, 0, 0));
    ASSERT_TRUE(b.post(2, 0, 0));
    ASSERT_TRUE(loop.post(a.handle(), 3, 0, 0));
    ASSERT_TRUE(b.post(4, 0, 0));
    // A message posted while dispatching goes behind those already queued.
    a.onMsg = [&](uint32_t msg) {
        if (msg == 1) {
            b.post(5, 0, 0);
        }
    };
    // Message 1 posts 5 while 2, 3 and 4 are waiting, so 5 comes last. The true result says that
    // the loop ran out of work.
    EXPECT_TRUE(loop.runUntilIdle());
    EXPECT_EQ(log, (Log{"a:m1", "b:m2", "a:m3", "b:m4", "b:m5"}));
}

TEST_F(EventLoopTest, SendIsADirectCallThatReturnsTheResult) {
    Recorder a(loop, "a", log);
    a.post(1, 0, 0);
    EXPECT_EQ(a.send(2, 40, 2), 42);
    EXPECT_EQ(log, (Log{"a:m2"}));  // before the posted one, without running the loop
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"a:m2", "a:m1"}));
}

TEST_F(EventLoopTest, MessagesToADestroyedTargetAreDropped) {
    auto a = std::make_unique<Recorder>(loop, "a", log);
    Recorder b(loop, "b", log);
    const TargetHandle gone = a->handle();
    a->post(1, 0, 0);
    b.post(2, 0, 0);
    a->post(3, 0, 0);
    a.reset();
    // With the target gone, post reports failure and send returns 0. Had the message reached a
    // Recorder, the result would have been 1 + 1 = 2.
    EXPECT_FALSE(loop.post(gone, 4, 0, 0));
    EXPECT_EQ(loop.send(gone, 5, 1, 1), 0);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"b:m2"}));
}

TEST_F(EventLoopTest, HandlesAreNeverReused) {
    std::vector<TargetHandle> seen;
    for (int i = 0; i < 50; ++i) {
        // Each target is destroyed before the next is made, so a loop that recycled handles would
        // show a repeat here.
        Recorder r(loop, "r", log);
        ASSERT_NE(r.handle(), kNoTarget);
        seen.push_back(r.handle());
    }
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], seen[i - 1]);
    }
}

TEST_F(EventLoopTest, TargetDestroyingItselfInsideItsCallbacksIsSafe) {
    // Each target is destroyed from inside its own callback; its queued messages and timers die
    // with it, and the loop goes on with the others.
    auto a = std::make_unique<Recorder>(loop, "a", log);
    auto b = std::make_unique<Recorder>(loop, "b", log);
    Recorder c(loop, "c", log);
    a->onMsg = [&](uint32_t) { a.reset(); };
    b->onTick = [&](uint32_t) { b.reset(); };
    a->setTimer(9, 10);
    a->post(1, 0, 0);
    a->post(2, 0, 0);
    c.post(3, 0, 0);
    b->setTimer(1, 10);
    b->setTimer(2, 10);
    // Handling message 1 destroys a, which drops its message 2 and its timer 9, and c still gets
    // message 3. At 10 ms timer 1 destroys b, so b's timer 2, due at the same moment, is dropped.
    // The last advance shows that the periodic timer 1 is gone as well.
    loop.runUntilIdle();
    clock.advance(10);
    loop.runUntilIdle();
    clock.advance(10);
    loop.runUntilIdle();
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(log, (Log{"a:m1", "c:m3", "b:t1"}));
}

TEST_F(EventLoopTest, TargetDestroyingAnotherWhoseMessageIsNextDropsThatMessage) {
    auto victim = std::make_unique<Recorder>(loop, "v", log);
    Recorder killer(loop, "k", log);
    // Message 1 destroys the victim while message 2 is next in the queue. When message 3 runs the
    // hook again, the pointer is already empty and the reset does nothing.
    killer.onMsg = [&](uint32_t) { victim.reset(); };
    killer.post(1, 0, 0);
    victim->post(2, 0, 0);
    killer.post(3, 0, 0);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"k:m1", "k:m3"}));
}

TEST_F(EventLoopTest, TakePendingMessagesHandsBackWhatIsQueuedForOneTarget) {
    Recorder a(loop, "a", log);
    Recorder b(loop, "b", log);
    a.post(1, 10, 100);
    b.post(2, 0, 0);
    a.post(3, 30, 300);
    // Takes a's messages out of the queue in posting order with their arguments. Message 2 for b
    // stays and is delivered by the run below.
    const std::vector<PostedMessage> taken = loop.takePendingMessages(a.handle());
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].msg, 1u);
    EXPECT_EQ(taken[0].lparam, 100);
    EXPECT_EQ(taken[1].msg, 3u);
    EXPECT_EQ(taken[1].wparam, 30u);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"b:m2"}));
}

// --- timers ---------------------------------------------------------------------------------

struct PeriodicCase {
    const char* name;
    uint32_t intervalMs;
    std::vector<int64_t> advances;  // the loop runs until idle after each step
    int ticks;
};

// Missed periods are not made up: after a jump of 1000 ms a 100 ms timer ticks once and is next
// due at 1100. A further 99 ms therefore brings nothing and 100 ms brings the second tick.
TEST_F(EventLoopTest, PeriodicTimerSchedule) {
    const PeriodicCase cases[] = {
        {"not yet due", 100, {99}, 0},
        {"due exactly", 100, {100}, 1},
        {"steady", 100, {100, 100, 100}, 3},
        {"a late timer ticks once", 100, {1000}, 1},
        {"re-armed from the late tick", 100, {1000, 99}, 1},
        {"then ticks again", 100, {1000, 100}, 2},
        {"zero interval counts as 1 ms", 0, {0, 1, 1}, 2},
        {"a 180 s stall check", 180000, {179999, 1}, 1},
    };
    for (const PeriodicCase& c : cases) {
        SCOPED_TRACE(c.name);
        Log ticks;
        // The target and its timer end with each pass, so the cases do not disturb one another
        // although they share the loop and the clock.
        Recorder r(loop, "r", ticks);
        ASSERT_TRUE(r.setTimer(7, c.intervalMs));
        // Runs before any time has passed, so a timer that ticked at once on being set would be
        // counted.
        loop.runUntilIdle();
        for (int64_t step : c.advances) {
            clock.advance(step);
            ASSERT_TRUE(loop.runUntilIdle());
        }
        EXPECT_EQ(static_cast<int>(ticks.size()), c.ticks);
    }
}

TEST_F(EventLoopTest, SettingAnExistingTimerReplacesIt) {
    Recorder r(loop, "r", log);
    r.setTimer(1, 100);
    clock.advance(60);
    r.setTimer(1, 100);  // now due at 160
    // The clock is now at 100, when the first setting would have ticked; the empty log shows that
    // it was replaced.
    clock.advance(40);
    loop.runUntilIdle();
    EXPECT_TRUE(log.empty());
    clock.advance(60);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"r:t1"}));
    // Replacing a periodic timer by a one-shot one leaves a single tick.
    r.setOneShotTimer(1, 50);
    // The first jump passes the 50 ms and gives the one tick. The second would show a timer that
    // was still periodic.
    clock.advance(500);
    loop.runUntilIdle();
    clock.advance(500);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"r:t1", "r:t1"}));
}

TEST_F(EventLoopTest, TimersAreKeyedByTargetAndId) {
    Recorder a(loop, "a", log);
    Recorder b(loop, "b", log);
    a.setTimer(1, 100);
    b.setTimer(1, 150);
    a.setTimer(2, 120);
    // Timer 2 belongs to a, so b has nothing to kill and a's timer must still tick.
    EXPECT_FALSE(b.killTimer(2));
    // All three are due now, at 100, 120 and 150. They tick in that order and not in the order
    // they were set, which would put a's timer 2 last.
    clock.advance(150);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"a:t1", "a:t2", "b:t1"}));  // earliest due first
}

TEST_F(EventLoopTest, TickWaitsUntilNoPostedMessageIsQueued) {
    Recorder r(loop, "r", log);
    // A chain of messages, each posting the next: the due timer ticks only after the chain.
    r.onMsg = [&](uint32_t msg) {
        if (msg < 3) {
            r.post(msg + 1, 0, 0);
        }
    };
    r.setTimer(9, 10);
    clock.advance(10);
    // Posted when the timer is already due, yet the whole chain of three messages goes first.
    r.post(1, 0, 0);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"r:m1", "r:m2", "r:m3", "r:t9"}));
}

TEST_F(EventLoopTest, TimersTickWhileMessagesKeepTheLoopBusy) {
    // A full-speed transfer: every message posts the next and a millisecond passes meanwhile, so
    // the FIFO is never empty. Due timers still tick, each after at most one more batch.
    Recorder busy(loop, "busy", log);
    // Each message queues its successor, so a loop that served timers only on an empty queue would
    // never tick here.
    busy.onMsg = [&](uint32_t) {
        clock.advance(1);
        busy.post(1, 0, 0);
    };
    Log ticks;
    Recorder r(loop, "r", ticks);
    r.setTimer(1, 100);         // a periodic timer (progress, stall checks)
    r.setOneShotTimer(2, 250);  // a one-shot timer (a reply time-out)
    busy.post(1, 0, 0);
    // The limit ends a run whose queue keeps refilling itself, and the false result says that work
    // was left.
    EXPECT_FALSE(loop.runUntilIdle(1000));  // never idle
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), "r:t1"), 9);
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), "r:t2"), 1);
}

TEST_F(EventLoopTest, TickThatPostsHoldsBackTheNextDueTimer) {
    Recorder r(loop, "r", log);
    r.onTick = [&](uint32_t id) {
        if (id == 1) {
            r.post(5, 0, 0);
        }
    };
    r.setTimer(1, 10);
    r.setTimer(2, 10);
    // Both timers are due at once. The first tick posts message 5, which is delivered before the
    // second tick, so the queue is looked at between two ticks.
    clock.advance(10);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"r:t1", "r:m5", "r:t2"}));
}

TEST_F(EventLoopTest, KilledTimersNeverTick) {
    Recorder r(loop, "r", log);
    // Killed while its tick is due but not yet delivered.
    r.setTimer(1, 10);
    clock.advance(20);
    EXPECT_TRUE(r.killTimer(1));
    EXPECT_FALSE(r.killTimer(1));
    loop.runUntilIdle();
    EXPECT_TRUE(log.empty());
    // Killed by an earlier tick of the same round.
    r.onTick = [&](uint32_t id) { r.killTimer(3); };
    // Timers 2 and 3 fall due together. Timer 2 was set first, ticks first and kills 3 before its
    // turn; in the next round that kill finds nothing.
    r.setTimer(2, 10);
    r.setTimer(3, 10);
    clock.advance(10);
    loop.runUntilIdle();
    clock.advance(10);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"r:t2", "r:t2"}));
    // Timer 2 is the only one left, and it has just been set again by its tick, so a full interval
    // remains.
    EXPECT_EQ(loop.msUntilNextTimer(), std::optional<int64_t>(10));
}

TEST_F(EventLoopTest, OneShotTimerTicksOnceAndTimersDieWithTheirTarget) {
    auto r = std::make_unique<Recorder>(loop, "r", log);
    r->setOneShotTimer(1, 0);  // a zero-length pause: next round
    r->setTimer(2, 50);
    loop.runUntilIdle();
    // Timer 2 has an interval of 50 ms but ticks only once for this long jump.
    clock.advance(1000);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"r:t1", "r:t2"}));
    r.reset();
    // No value means that no timer is waiting: the one-shot was spent and timer 2 went with its
    // target.
    EXPECT_EQ(loop.msUntilNextTimer(), std::nullopt);
}

TEST_F(EventLoopTest, TimerOperationsOnAGoneTargetFail) {
    auto r = std::make_unique<Recorder>(loop, "r", log);
    // Saved beforehand, since the handle can no longer be asked for once the target is gone.
    const TargetHandle gone = r->handle();
    r.reset();
    EXPECT_FALSE(loop.setTimer(gone, 1, 10));
    EXPECT_FALSE(loop.setOneShotTimer(gone, 1, 10));
    EXPECT_FALSE(loop.killTimer(gone, 1));
}

// A TargetTimer reports whether it is running and stops its timer when it is destroyed. Starting
// it without a target fails.
TEST_F(EventLoopTest, TargetTimerKnowsWhetherItRunsAndDiesWithItsHolder) {
    Recorder r(loop, "r", log);
    {
        TargetTimer once(1);
        TargetTimer every(2);
        EXPECT_FALSE(once.startOneShot(nullptr, 10));
        EXPECT_TRUE(once.startOneShot(&r, 10));
        EXPECT_TRUE(every.start(&r, 10));
        EXPECT_TRUE(once.running());
        clock.advance(10);
        loop.runUntilIdle();
        EXPECT_FALSE(once.running());  // a one-shot timer is spent by its tick
        EXPECT_TRUE(every.running());
        every.stop();
        EXPECT_FALSE(every.running());
        every.stop();  // harmless twice
        // Started again so that the timer is running when the scope ends; otherwise the destructor
        // would have nothing to stop.
        EXPECT_TRUE(every.start(&r, 10));
    }
    // Gone with its holder: no tick comes after the scope.
    clock.advance(100);
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"r:t1", "r:t2"}));
    EXPECT_EQ(loop.msUntilNextTimer(), std::nullopt);
}

TEST(EventLoopRealClockTest, TimerFiresAfterRealWaitInsideRun) {
    EventLoop loop;
    Log log;
    Recorder r(loop, "r", log);
    // The tick itself ends run(), so the code 3 shows that the timer fired. Without a tick the
    // guard would return -99.
    r.onTick = [&](uint32_t) { loop.quit(3); };
    const auto start = std::chrono::steady_clock::now();
    r.setTimer(1, 20);
    EXPECT_EQ(runGuarded(loop), 3);
    // Millisecond granularity: the clock read when arming may be up to 1 ms old.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    EXPECT_EQ(log, (Log{"r:t1"}));
}

// --- quit -----------------------------------------------------------------------------------

TEST_F(EventLoopTest, QuitReturnsAfterTheMessagesAlreadyPosted) {
    Recorder r(loop, "r", log);
    r.onMsg = [&](uint32_t msg) {
        if (msg == 1) {
            loop.quit(7);
            r.post(3, 0, 0);  // posted before the queue ran dry: still delivered
        }
    };
    r.setTimer(9, 10);
    clock.advance(10);  // due, but quitting delivers no tick
    r.post(1, 0, 0);
    r.post(2, 0, 0);
    // Message 1 asks to quit with 2 still queued and adds 3. Both are delivered before run()
    // returns 7, while the due timer is held back.
    EXPECT_EQ(runGuarded(loop), 7);
    EXPECT_EQ(log, (Log{"r:m1", "r:m2", "r:m3"}));
    // The loop can run again; the tick that quitting held back is still pending.
    r.onMsg = [&](uint32_t) { loop.quit(8); };
    r.post(4, 0, 0);
    EXPECT_EQ(runGuarded(loop), 8);
    EXPECT_EQ(log.back(), "r:m4");
    loop.runUntilIdle();
    EXPECT_EQ(log.back(), "r:t9");
}

TEST_F(EventLoopTest, QuitBeforeRunStillDispatchesTheQueue) {
    Recorder r(loop, "r", log);
    r.post(1, 0, 0);
    // A quit requested before run() is remembered. The run first empties the queue, then returns
    // the code and clears the request.
    loop.quit(0);
    EXPECT_TRUE(loop.quitRequested());
    EXPECT_EQ(runGuarded(loop), 0);
    EXPECT_EQ(log, (Log{"r:m1"}));
    EXPECT_FALSE(loop.quitRequested());
}

TEST_F(EventLoopTest, NestedRunsAreRefused) {
    Recorder r(loop, "r", log);
    // Both variables start with values that a refused call does not return, so a hook that never
    // ran would fail the checks too.
    size_t nested = 99;
    int nestedRun = 0;
    r.onMsg = [&](uint32_t) {
        nested = loop.runOnce(0);
        nestedRun = loop.run();
    };
    r.post(1, 0, 0);
    loop.runUntilIdle();
    EXPECT_EQ(nested, 0u);
    EXPECT_EQ(nestedRun, -1);
}

// --- other threads --------------------------------------------------------------------------

TEST(EventLoopThreadTest, PostFromAnotherThreadWakesABlockedLoop) {
    EventLoop loop;  // real clock, nothing else to do: run() blocks in epoll_wait
    std::thread::id ranOn;
    std::thread poster([&] {
        // Gives run() time to block first, so that the post really has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.postFromAnyThread([&] {
            ranOn = std::this_thread::get_id();
            loop.quit(5);
        });
    });
    EXPECT_EQ(runGuarded(loop), 5);
    poster.join();
    // The callback ran inside run() on this thread, so ranOn can be read without a lock.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(EventLoopThreadTest, PostsFromManyThreadsKeepEachThreadsOrder) {
    EventLoop loop;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Only the posted callbacks touch seen and total, and they run on the loop's thread, so
    // neither needs a lock.
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // thread is running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.postFromAnyThread([&, t, i] {
                    seen[t].push_back(i);
                    // The last of the 4 * 500 = 2000 callbacks ends the run, so quitting cannot
                    // cut off any that were posted.
                    if (++total == kThreads * kPerThread) {
                        loop.quit(1);
                    }
                });
            }
        });
    }
    EXPECT_EQ(runGuarded(loop), 1);
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        // Only the order within one thread is checked. How the threads' posts mix is left open.
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(seen[t][i], i);
        }
    }
}

// --- fd watching ----------------------------------------------------------------------------

class Pipe {
  public:
    // Both ends are non-blocking, so draining an empty pipe returns at once. If the call fails,
    // both stay at -1 and the destructor closes nothing.
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) {
            ::close(read);
        }
    }
    void put(char c) const { ASSERT_EQ(::write(write, &c, 1), 1); }
    int drain() const {
        char buf[64];
        ssize_t n = ::read(read, buf, sizeof buf);
        // An error, such as an empty non-blocking pipe, counts as 0 bytes, and so does the end of
        // the stream.
        return n < 0 ? 0 : static_cast<int>(n);
    }
    void closeWrite() {
        if (write >= 0) {
            ::close(write);
            // Marks the end as closed, so that the destructor does not close the number again
            // after it may have been given to another descriptor.
            write = -1;
        }
    }
    int read = -1;
    int write = -1;
};

TEST_F(EventLoopTest, WatchedPipeReportsReadabilityUntilUnwatched) {
    Pipe p;
    ASSERT_GE(p.read, 0);
    std::vector<uint32_t> events;
    const FdWatchId id = loop.watchFd(p.read, FdEvent::Readable, [&](uint32_t ev) {
        events.push_back(ev);
        // Takes the byte out; left in the pipe, it would be reported again in the next round.
        p.drain();
    });
    ASSERT_NE(id, 0u);
    // A descriptor can have only one watch at a time, and the id 0 stands for refusal.
    EXPECT_EQ(loop.watchFd(p.read, FdEvent::Readable, [](uint32_t) {}), 0u);  // already watched
    loop.runUntilIdle();
    EXPECT_TRUE(events.empty());
    p.put('x');
    EXPECT_EQ(loop.runOnce(1000), 1u);
    EXPECT_EQ(events, (std::vector<uint32_t>{FdEvent::Readable}));
    EXPECT_TRUE(loop.unwatchFd(id));
    EXPECT_FALSE(loop.unwatchFd(id));
    // This byte is never drained, so the pipe stays readable and only the removed watch keeps the
    // callback silent.
    p.put('y');
    loop.runUntilIdle();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(EventLoopTest, LevelTriggeredReadinessIsReportedOncePerRoundUntilNarrowed) {
    Pipe p;
    int calls = 0;
    FdWatchId id = loop.watchFd(p.read, FdEvent::Readable, [&](uint32_t) { ++calls; });
    p.put('x');
    loop.runOnce(0);
    loop.runOnce(0);
    EXPECT_EQ(calls, 2);  // not consumed: reported again
    ASSERT_TRUE(loop.modifyFd(id, 0));
    // An empty event mask keeps the watch but silences it, so the loop can become idle although
    // the byte is still in the pipe.
    EXPECT_TRUE(loop.runUntilIdle());
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(loop.modifyFd(id, FdEvent::Readable));
    loop.runOnce(0);
    EXPECT_EQ(calls, 3);
    // Removed while the descriptor is still open, since the pipe closes it when the test ends.
    loop.unwatchFd(id);
}

TEST_F(EventLoopTest, WritableAndHangupAreReported) {
    Pipe p;
    uint32_t writeEvents = 0;
    uint32_t readEvents = 0;
    FdWatchId w = loop.watchFd(p.write, FdEvent::Writable, [&](uint32_t ev) { writeEvents |= ev; });
    FdWatchId r = loop.watchFd(p.read, FdEvent::Readable, [&](uint32_t ev) { readEvents |= ev; });
    loop.runOnce(0);
    EXPECT_EQ(writeEvents, FdEvent::Writable);
    // The watch has to go before closeWrite() closes the descriptor it refers to.
    loop.unwatchFd(w);
    // Closing the only write end makes the kernel report a hangup on the read end.
    p.closeWrite();
    loop.runOnce(0);
    EXPECT_TRUE(readEvents & FdEvent::Hangup);
    loop.unwatchFd(r);
}

TEST_F(EventLoopTest, ReadinessQueuedForARemovedWatchIsDropped) {
    Pipe first;
    Pipe second;
    int calls = 0;
    // The ids are captured by reference because the callback is built before watchFd returns them.
    FdWatchId a = 0;
    FdWatchId b = 0;
    // Both readinesses are queued in one batch; whichever callback runs first removes both
    // watches (its own included), so the other one's queued readiness must be dropped.
    auto removeBoth = [&](uint32_t) {
        ++calls;
        loop.unwatchFd(a);
        loop.unwatchFd(b);
    };
    a = loop.watchFd(first.read, FdEvent::Readable, removeBoth);
    b = loop.watchFd(second.read, FdEvent::Readable, removeBoth);
    first.put('a');
    second.put('b');
    EXPECT_EQ(loop.runOnce(0), 2u);  // two items handled, one of them dropped
    EXPECT_TRUE(loop.runUntilIdle());
    EXPECT_EQ(calls, 1);
}

// --- current loop and lifetimes -------------------------------------------------------------

TEST(EventLoopCurrentTest, CurrentFollowsConstructionAndDestruction) {
    EXPECT_EQ(EventLoop::current(), nullptr);
    // Without a loop on this thread the system clock is the fallback.
    EXPECT_EQ(&EventLoop::currentClock(), &systemClock());
    FakeClock clock;
    auto outer = std::make_unique<EventLoop>(clock);
    EXPECT_EQ(EventLoop::current(), outer.get());
    EXPECT_EQ(&EventLoop::currentClock(), &clock);
    auto inner = std::make_unique<EventLoop>();
    // The newest loop counts as the current one and hides the outer loop.
    EXPECT_EQ(EventLoop::current(), inner.get());
    // Destroyed out of order: the chain stays sound.
    outer.reset();
    EXPECT_EQ(EventLoop::current(), inner.get());
    inner.reset();
    EXPECT_EQ(EventLoop::current(), nullptr);
    std::thread([] { EXPECT_EQ(EventLoop::current(), nullptr); }).join();
}

TEST(EventLoopCurrentTest, DefaultTargetUsesTheCurrentLoop) {
    Log log;
    {
        // Targets look up the current loop when they are constructed. This one finds none, so
        // posting and setting timers fail.
        MessageTarget orphan;  // no loop on this thread
        EXPECT_FALSE(orphan.registered());
        EXPECT_FALSE(orphan.post(1, 0, 0));
        EXPECT_FALSE(orphan.setTimer(1, 10));
    }
    EventLoop loop;
    MessageTarget target;
    EXPECT_TRUE(target.registered());
    EXPECT_EQ(target.loop(), &loop);
    EXPECT_TRUE(target.post(1, 0, 0));
}

TEST(EventLoopCurrentTest, TargetOutlivingItsLoopIsHarmless) {
    Log log;
    auto loop = std::make_unique<EventLoop>();
    Recorder r(*loop, "r", log);
    r.setTimer(1, 10);
    r.post(1, 0, 0);
    // Destroys the loop while a message and a timer are still waiting. The target must notice, so
    // that its later calls fail and do not reach the dead loop.
    loop.reset();
    EXPECT_EQ(r.loop(), nullptr);
    EXPECT_FALSE(r.post(2, 0, 0));
    EXPECT_FALSE(r.setTimer(1, 10));
}

// --- clocks ---------------------------------------------------------------------------------

TEST(ClockTest, FileTimeConversionAndFakeClock) {
    using namespace std::chrono;
    EXPECT_EQ(fileTimeFromTimePoint(system_clock::time_point{}), kFileTimeUnixEpoch);
    // File times count in steps of 100 ns, so 3 microseconds add 30 ticks to the full second.
    EXPECT_EQ(fileTimeFromTimePoint(system_clock::time_point{seconds(1)} + microseconds(3)),
              kFileTimeUnixEpoch + kFileTimeTicksPerSecond + 30);
    // 2020-01-01 as a floor for the real clock.
    EXPECT_GT(systemClock().fileTimeNow(), kFileTimeUnixEpoch + 1577836800ULL * 10000000ULL);

    FakeClock fake(5000, 100);
    fake.advance(250);
    // A negative step is ignored: both readings below include only the 250 ms, so neither clock
    // runs backwards.
    fake.advance(-1000);
    EXPECT_EQ(fake.monotonicMs(), 5250);
    EXPECT_EQ(fake.fileTimeNow(), 100 + 250 * kFileTimeTicksPerMs);
}

// --- Ctrl-C ---------------------------------------------------------------------------------

TEST(InterruptTest, FirstSigintRunsOnTheLoopThenTheDefaultActionIsBack) {
    // A recognisable previous disposition, restored by uninstall.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction original {};
    ASSERT_EQ(sigaction(SIGINT, &ignore, &original), 0);

    EventLoop loop;
    int calls = 0;
    ASSERT_TRUE(installInterruptHandler(loop, [&](InterruptKind) { ++calls; }));
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);

    // raise() returns only after the handler has run, so the zero count below shows that the
    // callback waits for the loop.
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(calls, 0);  // the handler itself only flags and wakes
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // a second Ctrl-C ends the process
    // The handler's wake-up counts as work, so this returns well before its time limit if the
    // signal arrived.
    EXPECT_GE(loop.runOnce(1000), 1u);
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);

    uninstallInterruptHandler();
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    uninstallInterruptHandler();  // a second uninstall does nothing
    // Gives back the disposition from before the test, so that later tests are not left ignoring
    // Ctrl-C.
    sigaction(SIGINT, &original, nullptr);
}

// Whichever of the three comes first is handed over as what it asks for, and every one of them
// then has its default action again, so the next ends the process; a signal ignored at start
// (SIGHUP under nohup) stays ignored.
TEST(InterruptTest, FirstSignalIsHandedOverAndAnyOfTheThreeThenEndsTheProcess) {
    struct Case {
        int first;
        bool hangupIgnored;
        InterruptKind kind;
    };
    const Case cases[] = {
        {SIGINT, false, InterruptKind::CtrlC},
        {SIGTERM, false, InterruptKind::Terminate},
        {SIGHUP, false, InterruptKind::Terminate},
        {SIGTERM, true, InterruptKind::Terminate},
    };
    const int all[] = {SIGINT, SIGTERM, SIGHUP};
    // A null new action only asks for the current disposition and changes nothing.
    auto handlerOf = [](int sig) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        return now.sa_handler;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        struct sigaction original[3]{};
        for (int i = 0; i < 3; ++i) {
            sigaction(all[i], nullptr, &original[i]);
        }
        // SIGHUP is set explicitly, because the test program may itself have been started with it
        // ignored.
        struct sigaction start {};
        start.sa_handler = c.hangupIgnored ? SIG_IGN : SIG_DFL;
        sigaction(SIGHUP, &start, nullptr);

        EventLoop loop;
        std::vector<InterruptKind> kinds;
        ASSERT_TRUE(installInterruptHandler(loop, [&](InterruptKind k) { kinds.push_back(k); }));
        // An ignored signal must keep SIG_IGN after the install, while one that was at its default
        // must not become ignored.
        EXPECT_EQ(handlerOf(SIGHUP) == SIG_IGN, c.hangupIgnored);
        if (c.hangupIgnored) {
            ASSERT_EQ(raise(SIGHUP), 0);  // nothing happens
            loop.runUntilIdle();
            EXPECT_TRUE(kinds.empty());
        }
        ASSERT_EQ(raise(c.first), 0);
        for (const int sig : all) {
            // The condition groups as (sig == SIGHUP && hangupIgnored) ? SIG_IGN : SIG_DFL, so
            // only SIGHUP in the nohup case is expected to stay ignored.
            EXPECT_EQ(handlerOf(sig), sig == SIGHUP && c.hangupIgnored ? SIG_IGN : SIG_DFL) << sig;
        }
        EXPECT_GE(loop.runOnce(1000), 1u);
        loop.runUntilIdle();
        EXPECT_EQ(kinds, std::vector<InterruptKind>{c.kind});

        uninstallInterruptHandler();
        // Restored in every pass, so the next case saves the same starting dispositions again.
        for (int i = 0; i < 3; ++i) {
            sigaction(all[i], &original[i], nullptr);
        }
    }
}

TEST(InterruptTest, UninstallAfterTheLoopIsGoneIsSafe) {
    struct sigaction original {};
    sigaction(SIGINT, nullptr, &original);
    {
        EventLoop loop;
        ASSERT_TRUE(installInterruptHandler(loop, [](InterruptKind) {}));
        // Installing again replaces the first installation.
        ASSERT_TRUE(installInterruptHandler(loop, [](InterruptKind) {}));
    }
    // The loop is already destroyed here, so uninstalling has to work without it.
    uninstallInterruptHandler();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    // One uninstall after two installs must bring back the handler from before the first, not the
    // one that the first install had set.
    EXPECT_EQ(now.sa_handler, original.sa_handler);
}

}  // namespace
}  // namespace platform
