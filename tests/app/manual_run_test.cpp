// One operation per source in turn: deferred destruction, completion once, failed starts skipped,
// Ctrl-C, and the status word that becomes the exit code.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "src/app/manual/ManualRun.h"
#include "src/util/ResultCodes.h"

namespace {

struct Journal {
    std::vector<std::string> events;
    int alive = 0;
};

// A source operation that does what its script says at start and on Abort.
class FakeOperation final : public IManualSourceOperation {
  public:
    FakeOperation(Journal& journal, size_t index, IManualOperationSink& sink)
        : journal_(journal), index_(index), sink_(sink) {
        ++journal_.alive;
    }
    ~FakeOperation() override {
        --journal_.alive;
        journal_.events.push_back("destroyed " + std::to_string(index_));
    }
    bool Abort() override {
        if (!abortable_) {
            journal_.events.push_back("nothing to abort " + std::to_string(index_));
            return false;  // like a connection being made
        }
        journal_.events.push_back("abort " + std::to_string(index_));
        // Like a transfer: the abort completes as cancelled, from inside the call.
        sink_.OnOperationComplete(KMQ_E_CANCELLED);
        // The reporter may still touch itself after its sink call: it must be alive.
        journal_.events.push_back("after abort " + std::to_string(index_));
        return true;
    }
    void SetAbortable(bool abortable) { abortable_ = abortable; }
    void Complete(uint32_t status) {
        sink_.OnOperationComplete(status);
        journal_.events.push_back("after complete " + std::to_string(index_));
    }

  private:
    Journal& journal_;
    size_t index_;
    IManualOperationSink& sink_;
    bool abortable_ = true;
};

// What a source does: fail to start with a code, start and wait, or complete at once.
struct SourceScript {
    uint32_t startResult = 0;
    bool completeAtStart = false;
    uint32_t status = 0;
    bool completeTwice = false;
};

class ManualRunTest : public testing::Test {
  protected:
    ManualSourceStarter Starter(std::vector<SourceScript> scripts) {
        return [this, scripts](size_t index, IManualOperationSink& sink,
                               std::unique_ptr<IManualSourceOperation>& operation) -> uint32_t {
            journal_.events.push_back("start " + std::to_string(index));
            const SourceScript& script = scripts.at(index);
            if (script.startResult != 0) {
                return script.startResult;
            }
            auto made = std::make_unique<FakeOperation>(journal_, index, sink);
            running_ = made.get();
            if (script.completeAtStart) {
                made->Complete(script.status);
                if (script.completeTwice) {
                    made->Complete(KMQ_E_FAILED);
                }
            }
            operation = std::move(made);
            return 0;
        };
    }

    platform::EventLoop loop_;
    Journal journal_;
    FakeOperation* running_ = nullptr;
};

TEST_F(ManualRunTest, StatusWordAfterAllSources) {
    struct Case {
        const char* name;
        std::vector<SourceScript> scripts;
        bool started;
        uint32_t status;
    };
    const Case cases[] = {
        {"AllSucceed", {{0, true, 0}, {0, true, 0}}, true, 0},
        {"FirstFailsSecondSucceeds",
         {{0, true, KMQ_E_OPERATION_FAILED}, {0, true, 0}},
         true,
         KMQ_E_OPERATION_FAILED},
        {"LastFailureWins",
         {{0, true, KMQ_E_OPERATION_FAILED}, {0, true, KMQ_E_CANCELLED}},
         true,
         KMQ_E_CANCELLED},
        {"LaterStartFailsRunGoesOn",
         {{0, true, 0}, {KMQ_E_OPERATION_FAILED}, {0, true, 0}},
         true,
         KMQ_E_OPERATION_FAILED},
        {"FirstStartFailsNextRuns",
         {{KMQ_E_OPERATION_FAILED}, {0, true, 0}},
         true,
         KMQ_E_OPERATION_FAILED},
        {"NoneStarts",
         {{KMQ_E_OUTOFMEMORY}, {KMQ_E_OPERATION_FAILED}},
         false,
         KMQ_E_OPERATION_FAILED},
        {"SecondCompletionIgnored",
         {{0, true, KMQ_E_OPERATION_FAILED, true}, {0, true, 0}},
         true,
         KMQ_E_OPERATION_FAILED},
    };
    for (const Case& c : cases) {
        journal_ = Journal();
        ManualRun run(c.scripts.size(), Starter(c.scripts));
        EXPECT_EQ(run.Start(), c.started) << c.name;
        if (c.started) {
            EXPECT_EQ(loop_.run(), static_cast<int>(c.status)) << c.name;
        }
        EXPECT_EQ(run.GetStatus(), c.status) << c.name;
        EXPECT_EQ(journal_.alive, 0) << c.name;
        size_t starts = 0;
        for (const std::string& event : journal_.events) {
            starts += event.rfind("start ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(starts, c.scripts.size()) << c.name << ": every source is tried once";
    }
}

TEST_F(ManualRunTest, OperationOutlivesItsCompletionCallAndGoesBeforeTheNextStarts) {
    ManualRun run(2, Starter({{0, false}, {0, false}}));
    ASSERT_TRUE(run.Start());
    running_->Complete(0);
    EXPECT_EQ(journal_.alive, 1);
    loop_.runUntilIdle();
    running_->Complete(0);
    EXPECT_EQ(loop_.run(), 0);
    const std::vector<std::string> expected = {"start 0", "after complete 0", "destroyed 0",
                                               "start 1", "after complete 1", "destroyed 1"};
    EXPECT_EQ(journal_.events, expected);
}

TEST_F(ManualRunTest, CtrlCAbortsTheRunningSourceAndTheNextOneStarts) {
    ManualRun run(2, Starter({{0, false}, {0, true, 0}}));
    ASSERT_TRUE(run.Start());
    run.Cancel();
    // A second request while the first is being finished aborts nothing more.
    run.Cancel();
    EXPECT_EQ(loop_.run(), static_cast<int>(KMQ_E_CANCELLED));
    EXPECT_EQ(run.GetStatus(), KMQ_E_CANCELLED);
    const std::vector<std::string> expected = {"start 0",     "abort 0", "after abort 0",
                                               "destroyed 0", "start 1", "after complete 1",
                                               "destroyed 1"};
    EXPECT_EQ(journal_.events, expected);
}

// SIGTERM or SIGHUP: the running source is aborted as by Ctrl-C and the run then ends cancelled,
// whatever the aborted source ended with; one that cannot be aborted ends with the run at once.
TEST_F(ManualRunTest, EndAbortsTheRunningSourceAndStartsNoOther) {
    struct Case {
        const char* name;
        bool abortable;
        bool cancelFirst;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"Aborted", true, false, {"start 0", "abort 0", "after abort 0", "destroyed 0"}},
        {"AfterCtrlC", true, true, {"start 0", "abort 0", "after abort 0", "destroyed 0"}},
        {"NothingToAbort", false, false, {"start 0", "nothing to abort 0"}},
    };
    for (const Case& c : cases) {
        journal_ = Journal();
        {
            ManualRun run(2, Starter({{0, false}, {0, true, 0}}));
            ASSERT_TRUE(run.Start()) << c.name;
            running_->SetAbortable(c.abortable);
            if (c.cancelFirst) {
                // Ctrl-C aborted it, its completion is on its way: only the next start is
                // called off.
                run.Cancel();
            }
            run.End();
            run.End();
            EXPECT_EQ(loop_.run(), static_cast<int>(KMQ_E_CANCELLED)) << c.name;
            EXPECT_EQ(run.GetStatus(), KMQ_E_CANCELLED) << c.name;
            EXPECT_EQ(journal_.events, c.events) << c.name;
        }
        EXPECT_EQ(journal_.alive, 0) << c.name;
    }
}

TEST_F(ManualRunTest, AnEndedRunStaysCancelledWhateverItsSourceReportsLater) {
    ManualRun run(2, Starter({{0, false}, {0, true, 0}}));
    ASSERT_TRUE(run.Start());
    running_->SetAbortable(false);
    run.End();
    running_->Complete(KMQ_E_OPERATION_FAILED);
    EXPECT_EQ(loop_.run(), static_cast<int>(KMQ_E_CANCELLED));
    EXPECT_EQ(run.GetStatus(), KMQ_E_CANCELLED);
}

TEST_F(ManualRunTest, CancelWithNothingRunningDoesNothing) {
    ManualRun run(1, Starter({{KMQ_E_OPERATION_FAILED}}));
    run.Cancel();
    EXPECT_FALSE(run.Start());
    run.Cancel();
    EXPECT_TRUE(journal_.events.size() == 1);
}

}  // namespace
