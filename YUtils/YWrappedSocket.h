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
#include <vector>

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
    // Serves a read from the bytes that came behind the proxy's last answer (its completion is
    // posted); false when none wait.
    bool ReadEarlyData(uint32_t id, IBuffer* buffer);

    std::atomic<int32_t> references_{1};
    YRef<ISocket> inner_;
    uint32_t constructionError_ = 0;
    YRef<ISocketSink> sink_;
    // Bytes that came behind the proxy's last answer: the first data of the tunnel.
    std::vector<uint8_t> earlyData_;
    size_t earlyOffset_ = 0;

  private:
    class Notifier;
    void RunPosted();

    std::unique_ptr<Notifier> notifier_;
    std::deque<std::function<void()>> posted_;
};
