/*
 * Turns messages and timer ticks arriving at the target into calls on one compare operation,
 * passing lparam on as that step's flag. The operation is borrowed and must outlive the target,
 * which holds because CompareOperation owns the target it creates for itself.
 */
#include "src/operations/compare/CompareHelperWnd.h"

#include <new>

#include "src/operations/compare/CompareOperation.h"

std::unique_ptr<CompareHelperWnd> CompareHelperWnd::Create(CompareOperation* operation) {
    std::unique_ptr<CompareHelperWnd> window(new (std::nothrow) CompareHelperWnd(operation));
    // A target that was made but not registered is freed here as the pointer leaves scope.
    if (!window || !window->registered()) {
        return nullptr;
    }
    return window;
}

intptr_t CompareHelperWnd::onMessage(uint32_t message, uintptr_t, intptr_t lparam) {
    switch (message) {
        case kNextPair:
            operation_->ProcessNextPair(static_cast<int32_t>(lparam));
            break;
        case kFinish:
            operation_->Finish(static_cast<int32_t>(lparam));
            break;
        case kNextTask:
            operation_->ProcessNextTask();
            break;
        case kNextSize:
            operation_->RetrieveNextSize(static_cast<int32_t>(lparam));
            break;
        case kReadDirectories:
            operation_->ReadDirectories(static_cast<int32_t>(lparam));
            break;
        default:
            break;
    }
    return 0;
}

void CompareHelperWnd::onTimer(uint32_t id) {
    operation_->OnTimer(id);
}
