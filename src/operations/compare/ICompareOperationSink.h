#pragma once
// How a compare reports to its owner. Pairs handed over stay owned by the compare and live as
// long as it does.

#include <cstdint>

#include "src/operations/transfer/records/IOperationSink.h"

class ComparisonNode;

class ICompareOperationSink : public IOperationSink {
  public:
    // A pair is final: classify it with GetComparisonStatus.
    virtual void OnPairCompared(ComparisonNode* pair) = 0;
    virtual void OnPairRefreshed(ComparisonNode* pair) = 0;
    // The compare has ended; the owner may delete the operation inside this call. A cancelled
    // compare does not call it.
    virtual void OnCompareComplete(uint32_t result) = 0;
    virtual void OnRefreshComplete() = 0;
    virtual void OnCompareStarted() = 0;

  protected:
    ~ICompareOperationSink() = default;
};
