// The "Connection Sink": timers under ids of their own, the fallback when a timer cannot be
// armed, and the posted close.

#include <gtest/gtest.h>

#include <vector>

#include "platform/EventLoop.h"
#include "platform/FakeClock.h"
#include "src/connection/interface/ConnectionHelperWnd.h"

namespace {

class RecordingHelperSink final : public IConnectionHelperWndSink {
  public:
    void OnHelperTimer(uint32_t id) override { timers.push_back(id); }
    void OnHelperClose() override { ++closes; }

    std::vector<uint32_t> timers;
    int closes = 0;
};

// A target whose timers cannot be armed while `fail` is set.
class UnarmableHelper final : public ConnectionHelperWnd {
  public:
    using ConnectionHelperWnd::ConnectionHelperWnd;
    bool fail = true;

  protected:
    bool ArmTimer(uint32_t id, uint32_t delayMs) override {
        // The base class is not reached while `fail` is set, so no real timer stays behind that
        // could fire a second time beside the fallback.
        return !fail && ConnectionHelperWnd::ArmTimer(id, delayMs);
    }
};

class ConnectionHelperTest : public ::testing::Test {
  protected:
    // Moves the clock first and then lets the loop deliver what has come due; without the loop run
    // nothing reaches the sink.
    void Advance(int64_t ms) {
        clock_.advance(ms);
        ASSERT_TRUE(loop_.runUntilIdle());
    }

    platform::FakeClock clock_;
    platform::EventLoop loop_{clock_};
    RecordingHelperSink sink_;
    // Create gives nullptr without a loop, so `loop_` has to be built before this member. Being
    // declared last, it is also destroyed first, while the sink it was given is still alive.
    std::unique_ptr<ConnectionHelperWnd> helper_ = ConnectionHelperWnd::Create(&sink_);
};

using Ids = std::vector<uint32_t>;

TEST_F(ConnectionHelperTest, StartingARunningTimerChangesNothing) {
    ASSERT_NE(helper_, nullptr);
    // The delay counts in seconds: 10 falls due after the two steps of 5000 ms below.
    EXPECT_EQ(helper_->StartTimer(1, 10), 1u);
    Advance(5000);
    // A refused start gives 0. Had it armed the timer afresh, the new due time would be 15 s and
    // the check at 10 s would find nothing.
    EXPECT_EQ(helper_->StartTimer(1, 10), 0u);
    Advance(5000);
    EXPECT_EQ(sink_.timers, Ids{1});
    EXPECT_FALSE(helper_->IsTimerRunning(1));
    Advance(60000);
    EXPECT_EQ(sink_.timers, Ids{1});  // once, not periodic
}

TEST_F(ConnectionHelperTest, TimersOfDifferentIdsNeverStopEachOther) {
    EXPECT_EQ(helper_->StartTimer(1, 10), 1u);
    EXPECT_EQ(helper_->StartTimer(2, 3), 2u);
    helper_->StopTimer(1);
    Advance(10000);
    EXPECT_EQ(sink_.timers, Ids{2});

    EXPECT_EQ(helper_->StartTimer(1, 4), 1u);
    EXPECT_EQ(helper_->StartTimer(2, 2), 2u);
    helper_->StopTimer(2);
    Advance(4000);
    EXPECT_EQ(sink_.timers, (Ids{2, 1}));
}

TEST_F(ConnectionHelperTest, TimerThatCannotBeArmedFiresOnceAtOnce) {
    UnarmableHelper helper(&sink_);
    ASSERT_TRUE(helper.registered());
    EXPECT_EQ(helper.StartTimer(1, 10), 1u);
    EXPECT_TRUE(helper.IsTimerRunning(1));
    // The clock has not moved, so what arrives here is the fallback and not an elapsed delay.
    ASSERT_TRUE(loop_.runUntilIdle());
    EXPECT_EQ(sink_.timers, Ids{1});
    EXPECT_FALSE(helper.IsTimerRunning(1));

    helper.fail = false;
    EXPECT_EQ(helper.StartTimer(1, 2), 1u);
    // With arming possible again, running the loop at the same clock time must add nothing; the
    // second event needs its full 2 s.
    ASSERT_TRUE(loop_.runUntilIdle());
    EXPECT_EQ(sink_.timers, Ids{1});
    Advance(2000);
    EXPECT_EQ(sink_.timers, (Ids{1, 1}));
}

TEST_F(ConnectionHelperTest, StoppedBeforeTheFallbackArrivesFiresNothing) {
    UnarmableHelper helper(&sink_);
    helper.StartTimer(2, 10);
    helper.StopTimer(2);
    ASSERT_TRUE(loop_.runUntilIdle());
    EXPECT_EQ(sink_.timers, Ids{});
}

TEST_F(ConnectionHelperTest, PostedCloseArrivesFromTheLoop) {
    EXPECT_TRUE(helper_->PostClose());
    EXPECT_EQ(sink_.closes, 0);
    ASSERT_TRUE(loop_.runUntilIdle());
    EXPECT_EQ(sink_.closes, 1);
}

TEST_F(ConnectionHelperTest, IdsOutsideTheRangeAreRefused) {
    // 0 cannot be an id, because it is what a refused start returns.
    EXPECT_EQ(helper_->StartTimer(0, 1), 0u);
    EXPECT_EQ(helper_->StartTimer(ConnectionHelperWnd::kMaxTimerId + 1, 1), 0u);
    Advance(5000);
    EXPECT_EQ(sink_.timers, Ids{});
}

TEST(ConnectionHelperWithoutLoopTest, CreationFailsWithoutALoop) {
    RecordingHelperSink sink;
    // There is no fixture here, so no EventLoop has been set up when Create runs.
    EXPECT_EQ(ConnectionHelperWnd::Create(&sink), nullptr);
}

}  // namespace
