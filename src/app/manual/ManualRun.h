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
    // Ctrl-C: stops what can be stopped; the operation still reports its completion.
    virtual void Abort() = 0;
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
    // Aborts the running operation, if any; the run then goes on with the next source.
    void Cancel();
    // 0 while every start and completion succeeded, else the last failure.
    uint32_t GetStatus() const { return status_; }
    bool HasOperation() const { return operation_ != nullptr; }

    void OnOperationComplete(uint32_t status) override;
    void OnOperationMessage(std::string_view text) override;

  private:
    static constexpr uint32_t kOperationFinished = 0x8001;

    intptr_t onMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    bool StartNext();
    void Record(uint32_t status);

    size_t sourceCount_;
    ManualSourceStarter starter_;
    size_t nextSource_ = 0;
    uint32_t status_ = 0;
    std::unique_ptr<IManualSourceOperation> operation_;
    // Set by the running operation's completion until the posted message destroys it.
    bool completed_ = false;
};
