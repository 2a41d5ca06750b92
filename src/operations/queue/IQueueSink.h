#pragma once
// The owner of a transfer queue: the running item's texts and progress, each item's end and the
// end of the queue.

#include <cstdint>

#include "src/connection/net/FTPMessages.h"

// Results of a queued item.
inline constexpr int32_t kQueueItemCancelled = 0;
inline constexpr int32_t kQueueItemFailed = 1;
inline constexpr int32_t kQueueItemDoneSourceToTarget = 2;
inline constexpr int32_t kQueueItemDoneTargetToSource = 3;

class IQueueSink {
  public:
    // Status texts of the running item and of the queue itself.
    virtual void OnQueueStatus(const char* text) = 0;
    // Log lines of the running item, for side 1 (source) or 2 (target).
    virtual void OnQueueLog(const MessageString* lines, int32_t count, int32_t side) = 0;
    virtual void OnItemProgress(uintptr_t itemId, int32_t active) = 0;
    // An item has ended with one of the kQueueItem... results; non-zero lets the queue go on.
    virtual int32_t OnItemComplete(uintptr_t itemId, int32_t itemResult) = 0;
    // A prompt is postponed (1) or now shown (0).
    virtual int32_t OnQueueWaitForPrompt(int32_t waiting) = 0;
    // The queue has stopped: 0 when every item succeeded, else the last failure, or KMQ_E_CANCELLED
    // when an item was cancelled. The receiver may delete the queue inside this call.
    virtual void OnQueueComplete(uint32_t result) = 0;

  protected:
    ~IQueueSink() = default;
};
