/*
 * Turns posted messages and timer ticks into calls on one transfer operation, so its steps run
 * from the message loop rather than nested in each other. The operation is held by plain pointer
 * and must outlive each dispatch.
 */
#include "src/operations/transfer/TransferHelperWnd.h"

#include <new>

#include "src/operations/transfer/TransferOperation.h"

std::unique_ptr<TransferHelperWnd> TransferHelperWnd::Create(TransferOperation* operation) {
    // With nothrow, a failed allocation gives null, so callers see one kind of failure, shared
    // with a window that did not register.
    std::unique_ptr<TransferHelperWnd> window(new (std::nothrow) TransferHelperWnd(operation));
    if (!window || !window->registered()) {
        return nullptr;
    }
    return window;
}

intptr_t TransferHelperWnd::onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case kNextItem:
            // The retry value travels in lparam, while kReconnect carries its side in wparam.
            operation_->ProcessNextItem(static_cast<int32_t>(lparam));
            break;
        case kFinish:
            operation_->Finish();
            break;
        case kCloseStep:
            // The step may end the operation; the repeat timer belongs to this target and dies
            // with it, so no tick ever reaches a deleted operation.
            if (!setOneShotTimer(kCloseStepRepeatTimer, kCloseStepRepeatMs)) {
                break;
            }
            operation_->CloseStep();
            break;
        case kOpenFiles:
            operation_->OpenFiles();
            break;
        case kDirectory:
            operation_->ProcessDirectory(static_cast<int32_t>(lparam));
            break;
        case kReconnect:
            operation_->Reconnect(static_cast<int32_t>(wparam));
            break;
        case kCutUploadsRemoved:
            operation_->CutUploadsRemoved();
            break;
        default:
            break;
    }
    return 0;
}

void TransferHelperWnd::onTimer(uint32_t id) {
    if (id == kCloseStepRepeatTimer) {
        killTimer(id);
        // Posting sends the repeat through onMessage, which sets the timer again before the step
        // runs.
        post(kCloseStep, 0, 0);
        return;
    }
    operation_->OnTimer(id);
}
