#pragma once
// The ISocket over the platform's asynchronous socket. Requests wait in first-in-first-out
// queues; readiness notifications serve them and deliver completions at once, while completions
// that arise inside a request call (Read, Write, Accept, Connect, Bind) are posted to the
// socket's own window, so a sink is never called back from inside its own request.
//
// Message numbers of the window (kWmUser + n): 1 read, 2 and 7 finished writes (normal,
// out-of-band), 3 connect failure, 4 finished accept, 5 peer closed, 6 out-of-band read,
// 8 bind result.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "YUtils/IHostnameResolver.h"
#include "YUtils/ISocket.h"
#include "YUtils/YNotificationSink.h"
#include "YUtils/YUnknown.h"
#include "platform/AsyncSocket.h"

class YIoSocket : public platform::AsyncSocket,
                  public ISocket,
                  public IHostnameResolverSink,
                  public YNotificationSink {
  public:
    // Count 1; no socket until Create.
    YIoSocket();
    YIoSocket(const YIoSocket&) = delete;
    YIoSocket& operator=(const YIoSocket&) = delete;

    int32_t AddRef() override;
    int32_t Release() override;

    uint32_t Read(uint32_t id, IBuffer* buffer) override;
    uint32_t Write(uint32_t id, IBuffer* buffer) override;
    uint32_t Close() override;
    void SetSink(ISocketSink* sink) override;
    void SetListenSink(IListenSocketSink* sink) override;
    uint32_t Create(int family, bool outOfBandInline) override;
    uint32_t Bind(uint32_t id, const sockaddr* address, socklen_t length) override;
    uint32_t Listen(int backlog) override;
    uint32_t Accept(uint32_t id, ISocket* target) override;
    uint32_t ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                           IHostnameResolverSink* observer) override;
    uint32_t Connect(uint32_t id, IInternetAddress* address) override;
    uint32_t Shutdown(int how) override;
    uint32_t SetInheritable(bool inheritable) override;
    uint32_t SetOption(int option, const void* value, socklen_t length, int level) override;
    uint32_t GetOption(int option, void* value, socklen_t* length, int level) override;
    uint32_t GetPeerAddress(IInternetAddress** address) override;
    uint32_t GetLocalAddress(IInternetAddress** address) override;
    uint32_t WriteOutOfBand(uint32_t id, IBuffer* buffer) override;
    uint32_t WriteNow(const void* data, uint32_t length, uint32_t* sent) override;

    // The local address in dotted form and its port (host order); 0, the Winsock error, or
    // 0xE104003D when it is not an IPv4 address.
    uint32_t GetLocalName(std::string& address, uint16_t& port) const;

    void OnResolveComplete(uint32_t id, uint32_t error, const YResolveResult& result) override;

    intptr_t OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

  protected:
    ~YIoSocket() override;

    void onReceive(uint32_t error) override;
    void onSend(uint32_t error) override;
    void onOutOfBandData(uint32_t error) override;
    void onAccept(uint32_t error) override;
    void onConnect(uint32_t error) override;
    void onClose(uint32_t error) override;

  private:
    // The window's Create, which the socket's own Create would hide; only the socket calls it.
    using YNotificationSink::Create;

    static constexpr uint32_t kReadDone = kWmUser + 1;
    static constexpr uint32_t kWritesDone = kWmUser + 2;
    static constexpr uint32_t kConnectFailed = kWmUser + 3;
    static constexpr uint32_t kAcceptDone = kWmUser + 4;
    static constexpr uint32_t kPeerClosed = kWmUser + 5;
    static constexpr uint32_t kOutOfBandReadDone = kWmUser + 6;
    static constexpr uint32_t kOutOfBandWritesDone = kWmUser + 7;
    static constexpr uint32_t kBindDone = kWmUser + 8;

    // A queued request; the object is the buffer, the target socket or the observer.
    struct Request {
        uint32_t id = 0;
        bool outOfBand = false;
        YRef<IBuffer> buffer;
        YRef<ISocket> socket;
        YRef<IHostnameResolverSink> observer;
    };
    // A completion waiting for its posted message.
    struct Completion {
        uint32_t message = 0;
        uint32_t id = 0;
        bool outOfBand = false;
        YRef<IBuffer> buffer;
        YRef<ISocket> socket;
        uint32_t error = 0;
        uint32_t bytes = 0;
        YRef<IInternetAddress> local;
        YRef<IInternetAddress> remote;
    };
    enum class Delivery { Now, Posted };

    using KeepAlive = YKeepAlive<YIoSocket>;

    uint32_t QueueWrite(uint32_t id, IBuffer* buffer, bool outOfBand);
    void ProcessReads(Delivery delivery, bool untilEmpty);
    void ProcessWrites(Delivery delivery);
    // The completion of a write request, which gives up its buffer.
    static Completion WriteDone(Request& request, uint32_t error, uint32_t bytes);
    void FailQueuedWrites(uint32_t error, Delivery delivery);
    // False when the head request must wait (no connection is waiting after all).
    bool AcceptOne(Delivery delivery);
    // Makes the accepted target ready to serve requests; 0 or the error.
    uint32_t PrepareAccepted();
    void ResetStreamState();
    void ReadOutOfBandByte();

    void Complete(Completion completion, Delivery delivery);
    void Post(Completion completion);
    void Deliver(Completion& completion);
    void DeliverFinishedWrites();
    void DeliverOneFinishedAccept();
    void CloseSocket();

    std::atomic<int32_t> references_{1};
    YRef<ISocketSink> sink_;
    YRef<IListenSocketSink> listenSink_;
    IBindSocketSink* bindSink_ = nullptr;  // one of the two sinks above
    uint32_t waitingConnections_ = 0;
    // Nothing is sent before the first write notification.
    bool writeBlocked_ = true;
    uint32_t sentOfHead_ = 0;
    bool readable_ = false;
    bool peerClosed_ = false;
    bool outOfBandInline_ = false;
    // After a failed write the stream has a hole: every later write fails with this error.
    uint32_t writeError_ = 0;
    // The resolver of a lookup in progress, so that a close can call it off.
    YRef<IHostnameResolver> lookupResolver_;
    std::deque<Request> connects_;
    std::deque<Request> accepts_;
    std::deque<Request> reads_;
    std::deque<Request> writes_;
    std::deque<Completion> finishedWrites_;
    std::deque<Completion> finishedAccepts_;
    // Completions of messages 1, 3, 5, 6 and 8, one per posted message, in posting order.
    std::deque<Completion> posted_;
};
