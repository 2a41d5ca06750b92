/*
 * Forwards the posted close and the timer ticks to the engine for as long as one is attached.
 */
#include "src/connection/ftp/FTPHelperWnd.h"

#include "src/connection/ftp/FTP.h"

intptr_t FTPHelperWnd::onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // After Detach() a message that still arrives is answered with -1 and reaches no engine;
    // onTimer drops late ticks likewise.
    if (engine_ == nullptr) {
        return -1;
    }
    if (message == kDeferredClose) {
        engine_->OnDeferredClose(static_cast<uint32_t>(lparam));
    }
    return 0;
}

void FTPHelperWnd::onTimer(uint32_t id) {
    if (engine_ == nullptr) {
        return;
    }
    // One-shot timers: each handler decides whether its timer runs again.
    switch (id) {
        case FTP::kAbortTimer:
            engine_->OnAbortTimeout();
            break;
        case FTP::kLoginReportTimer:
            engine_->OnLoginReportTimer();
            break;
        case FTP::kReplyTimer:
            engine_->OnReplyTimer();
            break;
        default:
            break;
    }
}
