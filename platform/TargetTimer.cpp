/*
 * Runs one timer on a message target, repeating or one-shot; both starts kill the old timer first
 * and remember the target only once it has accepted the new one, so a failed start leaves nothing
 * to stop.
 */
#include "platform/TargetTimer.h"

namespace platform {

bool TargetTimer::start(MessageTarget* target, uint32_t intervalMs) {
    stop();
    if (target == nullptr || !target->setTimer(id_, intervalMs)) {
        return false;
    }
    target_ = target;
    return true;
}

bool TargetTimer::startOneShot(MessageTarget* target, uint32_t delayMs) {
    stop();
    if (target == nullptr || !target->setOneShotTimer(id_, delayMs)) {
        return false;
    }
    target_ = target;
    return true;
}

void TargetTimer::stop() {
    if (target_ != nullptr) {
        target_->killTimer(id_);
        target_ = nullptr;
    }
}

bool TargetTimer::running() const {
    return target_ != nullptr && target_->hasTimer(id_);
}

}  // namespace platform
