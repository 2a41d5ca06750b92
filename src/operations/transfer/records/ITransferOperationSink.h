#pragma once
// The owner of a transfer operation: progress, the item being processed and the outcome.

#include <cstdint>

#include "src/operations/transfer/records/IOperationSink.h"

struct TransferOperationParameters;

class ITransferOperationSink : public IOperationSink {
  public:
    // The full source and target paths of the item now processed; after an overwrite prompt
    // once more with a null source and the (possibly edited) target.
    virtual void OnFiles(const char* source, const char* target) = 0;
    // -1 when a new item begins, then 1 (ASCII) or 2 (binary) when the file is opened.
    virtual void OnTransferType(int32_t type) = 0;
    // Server-to-server only: both ends of a file are open; 1 when data passes through here.
    virtual void OnDataPath(int32_t relayed) = 0;
    // Once, at the end: result 0, KMQ_E_OPERATION_FAILED or KMQ_E_CANCELLED. The receiver takes
    // the connections back from params and may delete the operation inside this call.
    virtual void OnTransferComplete(TransferOperationParameters* params, uint32_t result) = 0;

  protected:
    ~ITransferOperationSink() = default;
};
