/*
 * Carries the behaviour that wrapping sockets share. CreateWrapped prepares the inner socket and
 * then the notifier, which has to exist before Post can queue anything. Each posted step is paired
 * with one message, and that message's arrival runs the step at the front of the queue.
 */
#include "YUtils/YWrappedSocket.h"

#include <algorithm>
#include <cstring>

#include "YUtils/YNotificationSink.h"
#include "YUtils/YSocketResults.h"
#include "platform/ErrorNumbers.h"

// Message number and parameters are ignored, since a message only means that one step is due. The
// owner holds this object, so a plain reference back is enough.
class YWrappedSocket::Notifier final : public YNotificationSink {
  public:
    explicit Notifier(YWrappedSocket& owner) : owner_(owner) {}
    intptr_t OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        owner_.RunPosted();
        return 0;
    }

  private:
    YWrappedSocket& owner_;
};

YWrappedSocket::YWrappedSocket(ISocket* inner) : inner_(inner) {}

YWrappedSocket::~YWrappedSocket() = default;

uint32_t YWrappedSocket::CreateWrapped(int family, bool outOfBandInline) {
    if (constructionError_ != 0) {
        return constructionError_;
    }
    if (!inner_) {
        return platform::kErrNotSocket;
    }
    if (const uint32_t error = inner_->Create(family, outOfBandInline); error != 0) {
        return error;
    }
    if (!notifier_) {
        notifier_ = std::make_unique<Notifier>(*this);
    }
    return notifier_->Create() ? 0 : YERR_NO_NOTIFICATION_WINDOW;
}

void YWrappedSocket::Post(std::function<void()> step) {
    if (!notifier_) {
        return;
    }
    posted_.push_back(std::move(step));
    // The step is queued before its message is sent, so the message finds it. If sending fails,
    // the step just added is removed again, which keeps steps and messages paired.
    if (!notifier_->PostMessage(kWmUser + 1, 0, 0)) {
        posted_.pop_back();
    }
}

void YWrappedSocket::DropPosted() {
    posted_.clear();
    notifier_.reset();
}

bool YWrappedSocket::ReadEarlyData(uint32_t id, IBuffer* buffer) {
    if (earlyOffset_ >= earlyData_.size() || buffer == nullptr) {
        return false;
    }
    // A small buffer takes only part: with 10 bytes waiting and room for 4, successive reads get
    // 4, 4 and 2, and the last one empties the store.
    const size_t count = std::min<size_t>(buffer->GetCapacity(), earlyData_.size() - earlyOffset_);
    std::memcpy(buffer->GetData(), earlyData_.data() + earlyOffset_, count);
    buffer->SetLength(static_cast<uint32_t>(count));
    earlyOffset_ += count;
    if (earlyOffset_ == earlyData_.size()) {
        earlyData_.clear();
        earlyOffset_ = 0;
    }
    // The captured reference keeps the buffer alive until the step runs. The sink is looked up
    // only then, so one that was cleared in the meantime is not called.
    Post([this, id, held = YRef<IBuffer>(buffer)] {
        if (YRef<ISocketSink> sink = sink_) {
            sink->OnReadComplete(id, 0, held.Get());
        }
    });
    return true;
}

void YWrappedSocket::RunPosted() {
    // The step may give up the last other reference to this socket, so one is held until the step
    // has run and been destroyed.
    YKeepAlive<ISocket> keep(this);
    if (posted_.empty()) {
        return;
    }
    // Taken out of the queue before it runs, so that a step calling DropPosted does not destroy
    // itself in mid-call.
    std::function<void()> step = std::move(posted_.front());
    posted_.pop_front();
    step();
}

uint32_t YWrappedSocket::Shutdown(int how) {
    return inner_ ? inner_->Shutdown(how) : platform::kErrNotSocket;
}

uint32_t YWrappedSocket::SetInheritable(bool inheritable) {
    return inner_ ? inner_->SetInheritable(inheritable) : platform::kErrNotSocket;
}

uint32_t YWrappedSocket::SetOption(int option, const void* value, socklen_t length, int level) {
    return inner_ ? inner_->SetOption(option, value, length, level) : platform::kErrNotSocket;
}

uint32_t YWrappedSocket::GetOption(int option, void* value, socklen_t* length, int level) {
    return inner_ ? inner_->GetOption(option, value, length, level) : platform::kErrNotSocket;
}
