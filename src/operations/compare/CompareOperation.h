#pragma once
// The base of the compare operations: a message-driven walk that builds a ComparisonCache of
// pairs and reports them to an ICompareOperationSink. It holds what every compare shares: the
// session cache that supplies sessions and parked connections, the sink, the "Compare Sink"
// helper target and the result.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/TargetTimer.h"
#include "src/operations/compare/CompareHelperWnd.h"
#include "src/operations/compare/ICompareOperationSink.h"
#include "src/operations/transfer/records/TransferEnums.h"
#include "src/util/ResultCodes.h"

class SessionCache;

// Results of a compare.
inline constexpr uint32_t kCompareSkipped = KMQ_E_OPERATION_FAILED;
inline constexpr uint32_t kCompareCancelled = KMQ_E_CANCELLED;

class CompareOperation {
  public:
    static constexpr uint32_t kTickTimer = 1;
    static constexpr uint32_t kPromptTimer = 3;
    static constexpr uint32_t kTickMs = 500;

    explicit CompareOperation(SessionCache* sessionCache) : sessionCache_(sessionCache) {}
    virtual ~CompareOperation() = default;
    CompareOperation(const CompareOperation&) = delete;
    CompareOperation& operator=(const CompareOperation&) = delete;

    // Days since Start.
    virtual double GetElapsedTime() const = 0;
    virtual const char* GetSessionName() const = 0;
    // False when the helper target cannot be made.
    virtual bool CreateHelperWindow();
    virtual void Start() = 0;
    // 0 when nothing runs or the cancel is done; 1 while one is under way.
    virtual int32_t Cancel() = 0;
    virtual void SetSink(ICompareOperationSink* sink) { sink_ = sink; }

    // The steps, each run from a message of the helper target.
    virtual void ProcessNextTask() = 0;
    virtual void ProcessNextPair(int32_t retry) = 0;
    virtual void RetrieveNextSize(int32_t retry) = 0;
    virtual void ReadDirectories(int32_t ok) = 0;
    virtual void Finish(int32_t notify) = 0;
    virtual void OnTimer(uint32_t id) = 0;

    uint32_t GetResult() const { return result_; }

  protected:
    CompareHelperWnd* Helper() const { return helper_.get(); }

    SessionCache* sessionCache_;
    ICompareOperationSink* sink_ = nullptr;
    std::unique_ptr<CompareHelperWnd> helper_;
    // Ticks on helper_ while a compare runs; stopped before helper_ goes.
    platform::TargetTimer tickTimer_{kTickTimer};
    // Ticks while a question waits for the application to allow prompts again.
    platform::TargetTimer promptTimer_{kPromptTimer};
    uint32_t result_ = 0;
    int32_t defaultTransferType_ = -1;
    std::optional<OverwriteMode> overwriteMode_;
};
