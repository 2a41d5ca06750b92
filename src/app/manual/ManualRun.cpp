#include "src/app/manual/ManualRun.h"

#include <string>
#include <utility>

#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

ManualRun::ManualRun(size_t sourceCount, ManualSourceStarter starter)
    : sourceCount_(sourceCount), starter_(std::move(starter)) {}

ManualRun::~ManualRun() = default;

bool ManualRun::Start() {
    nextSource_ = 0;
    if (!registered()) {
        // Without a loop nothing could ever finish.
        Record(KMQ_E_FAILED);
        return false;
    }
    return StartNext();
}

bool ManualRun::StartNext() {
    while (nextSource_ < sourceCount_) {
        const size_t index = nextSource_++;
        completed_ = false;
        std::unique_ptr<IManualSourceOperation> operation;
        const uint32_t result = starter_(index, *this, operation);
        if (result == 0 && operation) {
            operation_ = std::move(operation);
            return true;
        }
        // A completion reported during a failed start is not waited for.
        completed_ = false;
        Record(result != 0 ? result : KMQ_E_FAILED);
    }
    return false;
}

void ManualRun::Record(uint32_t status) {
    // A later success leaves an earlier failure in place; an ended run stays cancelled, whatever
    // its aborted operation ends with.
    if (status != 0 && !ending_) {
        status_ = status;
    }
}

void ManualRun::Cancel() {
    StopOperation();
}

void ManualRun::End() {
    if (ending_) {
        return;
    }
    ending_ = true;
    status_ = KMQ_E_CANCELLED;
    StopOperation();
}

void ManualRun::StopOperation() {
    if (completed_) {
        return;  // the completion already posted goes on (and ends an ended run)
    }
    if (operation_ && operation_->Abort()) {
        return;  // its completion follows
    }
    if (ending_) {
        Quit();
    }
}

void ManualRun::Quit() {
    if (platform::EventLoop* owner = loop()) {
        owner->quit(static_cast<int>(status_));
    }
}

void ManualRun::OnOperationComplete(uint32_t status) {
    if (completed_) {
        return;
    }
    completed_ = true;
    Record(status);
    // The operation is still in the call that reports; it goes once that call has returned.
    post(kOperationFinished, 0, 0);
}

void ManualRun::OnOperationMessage(std::string_view text) {
    ReportCode(kTopicInformation, KMQ_I_TEXT, {text});
}

intptr_t ManualRun::onMessage(uint32_t msg, uintptr_t, intptr_t) {
    if (msg != kOperationFinished || !completed_) {
        return 0;
    }
    operation_.reset();
    completed_ = false;
    if (ending_ || !StartNext()) {
        Quit();
    }
    return 0;
}
