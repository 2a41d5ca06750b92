#pragma once
// The base of the transfer engines: a message-driven state machine that moves files between
// two ends. It holds what every engine shares: the owner (ITransferOperationSink), the helper
// target, the byte and file counters, the run's timing and the per-file summary line.
//
// Calling order for an owner: construct; Initialize (false: delete it, nothing started);
// SetSink; Start; then only Abort; wait for OnTransferComplete, inside which the owner may
// delete the operation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "src/operations/transfer/ITransferOperationSink.h"
#include "src/operations/transfer/TransferHelperWnd.h"
#include "src/operations/transfer/TransferOperationParameters.h"
#include "src/util/ResultCodes.h"

// Results of a run.
inline constexpr uint32_t kTransferFailed = KMQ_E_OPERATION_FAILED;
inline constexpr uint32_t kTransferCancelled = KMQ_E_CANCELLED;

// Sides of a transfer, also the cookies registered with the connections.
inline constexpr int32_t kSideSource = 1;
inline constexpr int32_t kSideTarget = 2;

// Log line kinds.
inline constexpr int32_t kLogStatus = 4;
inline constexpr int32_t kLogWarning = 5;
inline constexpr int32_t kLogError = 6;

class Connection;

class TransferOperation {
  public:
    static constexpr uint32_t kTickTimer = 1;
    static constexpr uint32_t kCloseTimer = 2;
    static constexpr uint32_t kPromptTimer = 3;
    static constexpr uint32_t kTickMs = 500;

    // clock: the real-time source of the run's timing.
    explicit TransferOperation(const platform::Clock& clock = platform::systemClock());
    virtual ~TransferOperation();
    TransferOperation(const TransferOperation&) = delete;
    TransferOperation& operator=(const TransferOperation&) = delete;

    // 1 or 2: the servers exchange data directly; 3: data passes through this client.
    virtual int32_t GetDataPathMode() = 0;
    virtual const char* GetSessionName() = 0;
    // Engines take what they need from params and call the base, which creates the helper
    // target; false when it cannot.
    virtual bool Initialize(TransferOperationParameters& params);
    virtual void SetSink(ITransferOperationSink* sink) { sink_ = sink; }
    // Timing and counters reset; engines then connect.
    virtual void Start();
    // Begins the close ladder; the result becomes KMQ_E_CANCELLED.
    virtual void Abort() = 0;
    virtual void ProcessNextItem(int32_t retry) = 0;
    virtual int32_t ProcessDirectory(int32_t exists) = 0;
    virtual void CloseDirectory() = 0;
    virtual void OpenFiles() = 0;
    virtual void CloseFiles(int32_t deleteTarget) = 0;
    // Stops the timers and reports the result to the sink.
    virtual void Finish() = 0;
    virtual void CloseStep() = 0;
    virtual void Reconnect(int32_t side) = 0;
    virtual int32_t OnTimer(uint32_t timerId) = 0;
    // A null text does nothing; a negative length means the whole text.
    virtual void Log(int32_t side, const char* text, int32_t kind, int32_t length) = 0;

    int64_t GetTotalBytes() const { return totalBytes_; }
    int64_t GetDoneBytes() const { return doneBytes_ + fileBytes_; }
    int64_t GetFileSize() const { return fileSize_; }
    int64_t GetFileBytes() const { return fileBytes_; }
    int32_t GetFileNumber() const { return fileNumber_; }
    int32_t GetFileCount() const { return fileCount_; }
    int32_t GetSkippedCount() const { return skipped_; }
    uint32_t GetResult() const { return result_; }
    // Days since Start.
    double GetElapsedTime() const;
    // Finished segments plus the running one.
    double GetActiveSeconds() const;
    // Bytes per active second; 0 without active time.
    double GetRate() const;

  protected:
    void ResumeTiming();
    void PauseTiming();
    void FileCompleted();
    void LogTransferSummary(int32_t side);
    // The "Transfer(%08X): " line of Log: the prefix, then `length` bytes of text.
    std::string FormatLogLine(const char* prefix, const char* text, int32_t length) const;
    // Real time as 100-ns ticks since 1601.
    int64_t NowTicks() const;
    // What a lost connection is reported as: its code and that code's text; for a close by the
    // server, the server's reason when its last reply gave one.
    static std::string ConnectionLossText(uint32_t code, Connection* connection);
    // An upload's target, from the moment the server takes its data until it is whole: a file
    // given up in between (skipped, or the run ends) becomes a cut target.
    void UploadTargetOpened(const std::string& directory, const std::string& name);
    void UploadTargetWhole() { openUpload_.reset(); }
    void UploadTargetGivenUp();
    std::vector<CutTarget> TakeCutTargets();

    TransferHelperWnd* Helper() const { return helper_.get(); }
    const platform::Clock& clock_;
    ITransferOperationSink* sink_ = nullptr;
    int32_t id_ = -1;
    uint32_t result_ = 0;
    int32_t defaultType_ = -1;
    std::string lastErrorText_;
    int64_t fileBytes_ = 0;
    int64_t fileSize_ = 0;
    int32_t fileNumber_ = 0;
    int32_t fileCount_ = 0;
    int64_t doneBytes_ = 0;
    int64_t totalBytes_ = 0;
    int32_t skipped_ = 0;
    int64_t movedBytes_ = 0;
    int64_t startTime_ = 0;
    int64_t segmentStart_ = 0;
    int64_t activeTime_ = 0;
    bool timing_ = false;

  private:
    std::unique_ptr<TransferHelperWnd> helper_;
    std::optional<CutTarget> openUpload_;
    std::vector<CutTarget> cutTargets_;
};
