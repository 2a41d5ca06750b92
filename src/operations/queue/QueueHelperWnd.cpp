/*
 * Hands a posted kStartNext to the queue's StartNext; any other message is ignored.
 */
#include "src/operations/queue/QueueHelperWnd.h"

#include "src/operations/queue/TransferQueue.h"

intptr_t QueueHelperWnd::onMessage(uint32_t message, uintptr_t, intptr_t lparam) {
    if (message == kStartNext) {
        queue_.StartNext(static_cast<int32_t>(lparam));
    }
    return 0;
}
