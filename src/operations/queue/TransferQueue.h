#pragma once
// Runs a list of transfers one after the other, each as its own transfer operation, with the
// sessions and parked connections of a SessionCache. Every item ends with OnItemComplete and
// the queue with exactly one OnQueueComplete, also when an item's operation cannot be made or
// started (that item counts as failed and the queue goes on). A failed item does not stop the
// queue; a cancelled one does, and so does one that ran out of memory (its walk reached the
// run's bound): the items after it are not run.
//
// Calling order: construct; CreateHelperWindow; SetSink; AddItem...; Start; then only Cancel.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "src/operations/queue/IQueueSink.h"
#include "src/operations/transfer/records/ITransferOperationSink.h"
#include "src/operations/transfer/records/TransferEnvironment.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"
#include "src/operations/transfer/records/TransferQueueItem.h"

class QueueHelperWnd;
class SessionCache;
class TransferOperation;

class TransferQueue final : public ITransferOperationSink {
  public:
    // Where the queue stands: idle (not started, or stopped); its next step posted; the head
    // item's operation running; or cancelled, when what was under way ends and then the queue
    // stops.
    enum class Step { Idle, Posted, Running, Cancelled };

    // Makes the engine of an item: between two servers, or between a server and the local disk.
    // Null when it cannot be made.
    using OperationFactory = std::function<std::unique_ptr<TransferOperation>(bool serverToServer)>;

    // The cache is not owned and must outlive the queue. Without a factory the queue makes the
    // program's transfer engines, with the environment given.
    TransferQueue(SessionCache& cache, TransferEnvironment environment,
                  OperationFactory factory = {});
    ~TransferQueue();
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // False when the message target cannot be registered with the thread's loop.
    bool CreateHelperWindow();
    void SetSink(IQueueSink* sink) { sink_ = sink; }
    void AddItem(const TransferQueueItem& item) { items_.push_back(item); }
    // Posts the first step when idle; false when the queue is running already or has no window.
    bool Start();
    // Stops the queue: the running item's operation is aborted (it ends as cancelled) and no
    // further item starts; the queue then completes with KMQ_E_CANCELLED. False when not running.
    bool Cancel();
    // Runs the head item, or completes the queue when none is left.
    void StartNext(int32_t unused);

    bool IsIdle() const { return step_ == Step::Idle; }
    size_t GetItemCount() const { return items_.size(); }
    TransferOperation* GetOperation() const { return operation_.get(); }

    // ---- ITransferOperationSink ----
    void OnStatus(const char* text) override;
    void OnLog(const MessageString* lines, int32_t count, int32_t side) override;
    void OnProgress(int32_t active) override;
    void OnTick() override {}
    int32_t OnWaitForPrompt(int32_t waiting) override;
    void OnFiles(const char*, const char*) override {}
    void OnTransferType(int32_t) override {}
    void OnDataPath(int32_t) override {}
    void OnTransferComplete(TransferOperationParameters* params, uint32_t result) override;

  private:
    // Makes, initialises and starts the operation of the head item; false when it did not start
    // (its connections are back in the cache).
    bool RunHead();
    // The head item is over: the sink hears its result, and the queue goes on, stops or ends.
    void EndHead(int32_t itemResult, uint32_t result);
    void ParkConnections(TransferOperationParameters& params);
    void Stop(uint32_t result);
    void SetStep(Step to) { step_ = to; }

    SessionCache& cache_;
    OperationFactory factory_;
    IQueueSink* sink_ = nullptr;
    std::unique_ptr<QueueHelperWnd> window_;
    std::deque<TransferQueueItem> items_;
    std::unique_ptr<TransferOperation> operation_;
    // A finished operation: it reported from inside its own call, so it goes at the next step.
    std::unique_ptr<TransferOperation> retired_;
    // The type chosen "for all undefined file types" by an earlier item; -1 none.
    int32_t rememberedType_ = -1;
    Step step_ = Step::Idle;
    uint32_t lastError_ = 0;
};
