#pragma once
// The run of a transfer command line: one manual operation per source endpoint, in turn. A
// finished operation reports from inside its own call chain, so it is destroyed later, from a
// message posted to the loop, which then starts the next source; after the last one the loop
// ends with the status word. A source that cannot be started is recorded and skipped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/MessageTarget.h"
#include "src/app/manual/ManualOperationSink.h"

// The running source's operation as the run sees it.
class IManualSourceOperation {
  public:
    virtual ~IManualSourceOperation() = default;
    // Ctrl-C, SIGTERM or SIGHUP: whatever the operation is doing stops. True when its completion
    // (as cancelled) follows or has come; false when it has nothing left to stop.
    virtual bool Abort() = 0;
};

// Starts the operation of source `index` with `sink`: 0 with `operation` set (it may have
// reported its completion already), or the failure, whose message has been given.
using ManualSourceStarter = std::function<uint32_t(
    size_t index, IManualOperationSink& sink, std::unique_ptr<IManualSourceOperation>& operation)>;

class ManualRun final : public IManualOperationSink, private platform::MessageTarget {
  public:
    // Registers with the calling thread's current loop.
    ManualRun(size_t sourceCount, ManualSourceStarter starter);
    ~ManualRun() override;

    // Starts the first source that starts; false when none did (the status word says why).
    bool Start();
    // Ctrl-C: the running operation stops, whatever it is doing, and completes cancelled; the
    // run then goes on with the next source.
    void Cancel();
    // A request to end (the terminal went away, the system is stopping): the running operation
    // stops as for Cancel and the loop ends once it has completed; no later source starts and
    // the status is "cancelled".
    void End();
    // 0 while every start and completion succeeded, else the last failure.
    uint32_t GetStatus() const { return status_; }
    bool HasOperation() const { return operation_ != nullptr; }

    void OnOperationComplete(uint32_t status) override;
    void OnOperationMessage(std::string_view text) override;

  private:
    static constexpr uint32_t kOperationFinished = 0x8001;

    intptr_t onMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    bool StartNext();
    // Ends the loop with the status word.
    void Quit();
    void Record(uint32_t status);
    // What Cancel and End share: the running operation is told to stop.
    void StopOperation();

    size_t sourceCount_;
    ManualSourceStarter starter_;
    size_t nextSource_ = 0;
    uint32_t status_ = 0;
    std::unique_ptr<IManualSourceOperation> operation_;
    // Set by the running operation's completion until the posted message destroys it.
    bool completed_ = false;
    bool ending_ = false;
};
