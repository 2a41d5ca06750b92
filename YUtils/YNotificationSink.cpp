/*
 * Gives an object a message target on the event loop of the thread that calls Create, and passes
 * its messages and timers on to the owner's virtual handlers. Before Create succeeds and after
 * Destroy, posting and timer calls return false and sending returns 0, so callers need not check
 * for a window first.
 */
#include "YUtils/YNotificationSink.h"

#include "platform/MessageTarget.h"

class YNotificationSink::Window final : public platform::MessageTarget {
  public:
    Window(platform::EventLoop& loop, YNotificationSink& owner)
        : MessageTarget(loop), owner_(owner) {}

  protected:
    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        // Numbers below 0x0400 are answered with 0 and do not reach the owner.
        return message >= kWmUser ? owner_.OnMessage(message, wparam, lparam) : 0;
    }
    void onTimer(uint32_t id) override { owner_.OnTimer(id); }

  private:
    // A plain reference is enough, as the owner holds the window and so outlives it.
    YNotificationSink& owner_;
};

YNotificationSink::YNotificationSink() = default;

YNotificationSink::~YNotificationSink() = default;

bool YNotificationSink::Create() {
    if (window_) {
        return true;
    }
    platform::EventLoop* loop = platform::EventLoop::current();
    if (loop == nullptr) {
        return false;
    }
    window_ = std::make_unique<Window>(*loop, *this);
    return true;
}

void YNotificationSink::Destroy() {
    window_.reset();
}

platform::TargetHandle YNotificationSink::GetWindow() const {
    // A window that exists but is not registered also gives kNoTarget.
    return window_ && window_->registered() ? window_->handle() : platform::kNoTarget;
}

bool YNotificationSink::PostMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return window_ && window_->post(message, wparam, lparam);
}

intptr_t YNotificationSink::SendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return window_ ? window_->send(message, wparam, lparam) : 0;
}

bool YNotificationSink::SetTimer(uint32_t id, uint32_t milliseconds) {
    return window_ && window_->setTimer(id, milliseconds);
}

bool YNotificationSink::KillTimer(uint32_t id) {
    return window_ && window_->killTimer(id);
}

bool RegisterNotificationWindowClass() {
    return true;
}
