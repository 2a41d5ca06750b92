#pragma once
// /QuickSync carried out: compares a local folder with a remote one, queues the copies that the
// direction calls for, then runs the queue. Nothing is ever deleted on either side but the
// queue's own cut-short uploads, and pairs that are identical or cannot be classified are never
// copied. Log records of the compare and
// of every queued transfer carry this run's number; one result reaches the application at the
// end, also after Ctrl-C (Abort), which stops the compare at once or cancels the running copy
// the way a manual transfer is cancelled.

#include <cstdint>
#include <memory>

#include "src/app/manual/ManualOperationSink.h"
#include "src/app/manual/ManualRun.h"
#include "src/connection/session/SessionCache.h"
#include "src/operations/compare/ICompareOperationSink.h"
#include "src/operations/queue/IQueueSink.h"

class IApp;
class SingleServerCompareOperation;
class SynchronizeProfile;
class TransferQueue;

// Which pairs a direction copies, and which way: kQueueSourceToTarget, kQueueTargetToSource,
// or 0 for a pair that is left alone. direction: the task's type (0 upload, 1 download,
// 2 both ways); status: the pair's classification bits.
int32_t SynchronizeCopyDirection(int32_t direction, uint32_t status);

class ManualSynchronize final : public IManualSourceOperation,
                                public ICompareOperationSink,
                                public IQueueSink {
  public:
    ManualSynchronize(IManualOperationSink& sink, IApp* app, uint32_t number);
    ~ManualSynchronize() override;
    ManualSynchronize(const ManualSynchronize&) = delete;
    ManualSynchronize& operator=(const ManualSynchronize&) = delete;

    // Makes the compare and the queue and reports the session line; false when the profile has
    // no task or a part cannot be made.
    bool Start(const SynchronizeProfile& profile);
    void StartCompare();
    // Ctrl-C.
    bool Abort() override;

    int32_t GetQueuedCount() const { return queued_; }

    // ---- ICompareOperationSink ----
    void OnStatus(const char*) override {}
    void OnLog(const MessageString* records, int32_t count, int32_t which) override;
    void OnProgress(int32_t) override {}
    void OnTick() override {}
    int32_t OnWaitForPrompt(int32_t) override { return 0; }
    void OnPairCompared(ComparisonNode* pair) override;
    void OnPairRefreshed(ComparisonNode*) override {}
    void OnCompareComplete(uint32_t result) override;
    void OnRefreshComplete() override {}
    void OnCompareStarted() override {}

    // ---- IQueueSink ----
    void OnQueueStatus(const char*) override {}
    void OnQueueLog(const MessageString* lines, int32_t count, int32_t side) override {
        OnLog(lines, count, side);
    }
    void OnItemProgress(uintptr_t, int32_t) override {}
    int32_t OnItemComplete(uintptr_t, int32_t) override { return 1; }
    int32_t OnQueueWaitForPrompt(int32_t) override { return 0; }
    void OnQueueComplete(uint32_t result) override;

  private:
    enum class Stage { Created, Comparing, Copying, Complete };

    void LogText(const std::string& text);
    void Complete(uint32_t result);

    IManualOperationSink& sink_;
    IApp* app_;
    uint32_t number_;
    int32_t direction_ = -1;
    int32_t queued_ = 0;
    // The compare's failure for pairs it skipped; the run ends with it after the copies.
    uint32_t compareResult_ = 0;
    Stage stage_ = Stage::Created;
    SessionIdSource ids_;
    // Declared first, so it goes last: the compare and the queue use its sessions.
    SessionCache cache_;
    std::unique_ptr<SingleServerCompareOperation> compare_;
    // Its items point into the compare's pairs, so it goes before the compare.
    std::unique_ptr<TransferQueue> queue_;
};
