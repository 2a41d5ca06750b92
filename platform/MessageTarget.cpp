/*
 * Passes posts, sends and timer calls to the event loop, adding the handle the loop gave at
 * construction. With a null loop these calls return false, or 0 for a send.
 */
#include "platform/MessageTarget.h"

namespace platform {

MessageTarget::MessageTarget(EventLoop& loop) : loop_(&loop) {
    handle_ = loop.registerTarget(this);
}

MessageTarget::MessageTarget() : loop_(EventLoop::current()) {
    if (loop_ != nullptr) {
        handle_ = loop_->registerTarget(this);
    }
}

// The derived part is already gone here, so onMessage and onTimer no longer reach its overrides.
MessageTarget::~MessageTarget() {
    if (loop_ != nullptr) {
        loop_->unregisterTarget(handle_);
    }
}

bool MessageTarget::post(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return loop_ != nullptr && loop_->post(handle_, msg, wparam, lparam);
}

// The default onMessage returns 0 too, so 0 does not prove that the loop was missing.
intptr_t MessageTarget::send(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return loop_ != nullptr ? loop_->send(handle_, msg, wparam, lparam) : 0;
}

bool MessageTarget::setTimer(uint32_t id, uint32_t intervalMs) {
    return loop_ != nullptr && loop_->setTimer(handle_, id, intervalMs);
}

bool MessageTarget::setOneShotTimer(uint32_t id, uint32_t delayMs) {
    return loop_ != nullptr && loop_->setOneShotTimer(handle_, id, delayMs);
}

bool MessageTarget::hasTimer(uint32_t id) const {
    return loop_ != nullptr && loop_->hasTimer(handle_, id);
}

bool MessageTarget::killTimer(uint32_t id) {
    return loop_ != nullptr && loop_->killTimer(handle_, id);
}

}  // namespace platform
