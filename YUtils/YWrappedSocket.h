#pragma once
// What the proxy sockets share: the inner socket they wrap (options and shutdown go straight to
// it), the error their construction found, and steps posted to a notification target of their own
// that run one per message, in order, so that a completion is never told inside the call that
// started it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "YUtils/ISocket.h"

class YWrappedSocket : public ISocket, public ISocketSink {
  public:
    uint32_t Shutdown(int how) override;
    uint32_t SetInheritable(bool inheritable) override;
    uint32_t SetOption(int option, const void* value, socklen_t length, int level) override;
    uint32_t GetOption(int option, void* value, socklen_t* length, int level) override;

  protected:
    explicit YWrappedSocket(ISocket* inner);
    ~YWrappedSocket();

    // The construction error, else the inner socket's Create, then the notification target.
    uint32_t CreateWrapped(int family, bool outOfBandInline);
    // Runs the step from the loop; dropped without a notification target.
    void Post(std::function<void()> step);
    // Forgets the steps not run yet and the notification target.
    void DropPosted();

    std::atomic<int32_t> references_{1};
    YRef<ISocket> inner_;
    uint32_t constructionError_ = 0;

  private:
    class Notifier;
    void RunPosted();

    std::unique_ptr<Notifier> notifier_;
    std::deque<std::function<void()>> posted_;
};
