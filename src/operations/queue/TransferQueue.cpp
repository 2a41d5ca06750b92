#include "src/operations/queue/TransferQueue.h"

#include <string>
#include <utility>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/connection/session/SessionCache.h"
#include "src/operations/queue/QueueHelperWnd.h"
#include "src/operations/transfer/TransferOperation.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferOperation.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"

namespace {

std::unique_ptr<TransferOperation> MakeOperation(const TransferEnvironment& environment,
                                                 bool serverToServer) {
    if (serverToServer) {
        return std::make_unique<ServerToServerTransferOperation>(environment);
    }
    return std::make_unique<SingleServerTransferOperation>(environment);
}

}  // namespace

TransferQueue::TransferQueue(SessionCache& cache, TransferEnvironment environment,
                             OperationFactory factory)
    : cache_(cache),
      factory_(factory ? std::move(factory) : OperationFactory([environment](bool serverToServer) {
          return MakeOperation(environment, serverToServer);
      })) {}

TransferQueue::~TransferQueue() {
    // The window first: no step may reach a queue being torn down.
    window_.reset();
    operation_.reset();
    retired_.reset();
}

bool TransferQueue::CreateHelperWindow() {
    auto window = std::make_unique<QueueHelperWnd>(*this);
    if (!window->registered()) {
        return false;
    }
    window_ = std::move(window);
    return true;
}

bool TransferQueue::Start() {
    if (step_ != Step::Idle || !window_ || !window_->post(QueueHelperWnd::kStartNext, 0, 0)) {
        return false;
    }
    SetStep(Step::Posted);
    return true;
}

bool TransferQueue::Cancel() {
    if (step_ == Step::Idle || step_ == Step::Cancelled) {
        return false;
    }
    const Step was = step_;
    SetStep(Step::Cancelled);
    OnStatus("Transfer operation canceled.  Closing connections...");
    if (was == Step::Running && operation_) {
        // The operation closes its connections and completes as cancelled, perhaps at once;
        // the owner may delete this queue in that completion, so nothing follows the call.
        operation_->Abort();
        return true;
    }
    // Between two items: the step already posted ends the queue.
    return true;
}

void TransferQueue::StartNext(int32_t) {
    retired_.reset();
    if (step_ == Step::Cancelled && !operation_) {
        Stop(kTransferCancelled);
        return;
    }
    if (step_ != Step::Posted) {
        return;
    }
    if (items_.empty()) {
        Stop(lastError_);
        return;
    }
    if (!RunHead()) {
        EndHead(kQueueItemFailed, kTransferFailed);
    }
}

bool TransferQueue::RunHead() {
    const TransferQueueItem item = items_.front();
    SetStep(Step::Running);
    const int32_t side = item.targetSessionId != 0 ? 2 : 1;
    auto refuse = [this, side](const char* why) {
        const std::string text = std::string("The queued transfer could not be started: ") + why;
        const MessageString record = MessageOf(text, kLogError);
        OnLog(&record, 1, side);
        return false;
    };
    std::unique_ptr<TransferOperation> operation =
        factory_(item.sourceSessionId != 0 && item.targetSessionId != 0);
    if (!operation) {
        return refuse("no transfer operation.");
    }
    TransferOperationParameters params(std::vector<FileSystemObject*>{item.sourceObject},
                                       item.targetDirectory);
    if (item.sourceSessionId != 0) {
        params.sourceSession = cache_.FindSession(item.sourceSessionId);
        if (params.sourceSession == nullptr) {
            return refuse("unknown source session.");
        }
        // None parked: the operation connects by itself.
        params.sourceConnection = cache_.TakeConnection(item.sourceSessionId);
    }
    if (item.targetSessionId != 0) {
        params.targetSession = cache_.FindSession(item.targetSessionId);
        if (params.targetSession == nullptr) {
            ParkConnections(params);
            return refuse("unknown target session.");
        }
        params.targetConnection = cache_.TakeConnection(item.targetSessionId);
    }
    params.id = 0;
    params.saveRestartState = 0;
    params.transferType = item.transferType;
    params.defaultType = item.defaultType;
    params.overwriteMode = item.overwriteMode;
    params.rememberedType = item.rememberedType != -1 ? item.rememberedType : rememberedType_;
    params.mode = TransferRunMode::QueueItem;
    params.localRoot = item.localRoot;
    params.knownTarget = item.knownTarget;
    if (!operation->Initialize(params)) {
        ParkConnections(params);
        return refuse("the item was refused.");
    }
    operation_ = std::move(operation);
    operation_->SetSink(this);
    // The operation may complete inside Start; the owner may then delete this queue.
    operation_->Start();
    return true;
}

void TransferQueue::ParkConnections(TransferOperationParameters& params) {
    if (items_.empty()) {
        return;
    }
    const TransferQueueItem& item = items_.front();
    // A connection the cache does not take (none, or an unknown id) goes with params.
    if (item.sourceSessionId != 0 && params.sourceConnection) {
        cache_.ParkConnection(item.sourceSessionId, params.sourceConnection);
    }
    if (item.targetSessionId != 0 && params.targetConnection) {
        cache_.ParkConnection(item.targetSessionId, params.targetConnection);
    }
}

void TransferQueue::OnTransferComplete(TransferOperationParameters* params, uint32_t result) {
    if (!operation_ || items_.empty()) {
        return;
    }
    if (params != nullptr) {
        ParkConnections(*params);
        // A type chosen for all undefined file types during this item holds for the rest.
        if (rememberedType_ == -1) {
            rememberedType_ = params->rememberedType;
        }
    }
    int32_t itemResult = kQueueItemFailed;
    if (result == 0) {
        itemResult = items_.front().direction == kQueueSourceToTarget
                         ? kQueueItemDoneSourceToTarget
                         : kQueueItemDoneTargetToSource;
    } else if (result == kTransferCancelled) {
        itemResult = kQueueItemCancelled;
    }
    // The operation is still inside this call; it is deleted at the next step.
    retired_ = std::move(operation_);
    EndHead(itemResult, result);
}

void TransferQueue::EndHead(int32_t itemResult, uint32_t result) {
    if (result != 0) {
        lastError_ = result;
    }
    const uintptr_t id = items_.front().itemId;
    if (step_ != Step::Cancelled) {
        SetStep(Step::Posted);
    }
    const int32_t goOn = sink_ != nullptr ? sink_->OnItemComplete(id, itemResult) : 1;
    items_.pop_front();
    if (result == kTransferCancelled || step_ == Step::Cancelled) {
        Stop(kTransferCancelled);
    } else if (result == KMQ_E_OUTOFMEMORY) {
        // The run's bound on memory was reached: no further item gets the chance to reach it.
        Stop(result);
    } else if (goOn == 0) {
        SetStep(Step::Idle);
    } else if (!window_ || !window_->post(QueueHelperWnd::kStartNext, 0, 0)) {
        // Without the next step nothing could ever end the queue.
        Stop(lastError_);
    }
}

void TransferQueue::Stop(uint32_t result) {
    SetStep(Step::Idle);
    if (result == kTransferCancelled) {
        OnStatus("Transfer operation stopped.");
    }
    // The owner may delete this queue inside the call.
    if (sink_ != nullptr) {
        sink_->OnQueueComplete(result);
    }
}

void TransferQueue::OnStatus(const char* text) {
    if (sink_ != nullptr) {
        sink_->OnQueueStatus(text);
    }
}

void TransferQueue::OnLog(const MessageString* lines, int32_t count, int32_t side) {
    if (sink_ != nullptr) {
        sink_->OnQueueLog(lines, count, side);
    }
}

void TransferQueue::OnProgress(int32_t active) {
    if (sink_ != nullptr && operation_ && !items_.empty()) {
        sink_->OnItemProgress(items_.front().itemId, active);
    }
}

int32_t TransferQueue::OnWaitForPrompt(int32_t waiting) {
    return sink_ != nullptr ? sink_->OnQueueWaitForPrompt(waiting) : 0;
}
