#pragma once
// A TCP NetworkConnection over an ISocket. One read is outstanding at a time and received
// buffers wait in a queue until the owner takes them with Receive, so unread data holds further
// reads back; at most four writes are outstanding, and the owner is told when it may send again.
// After Close the owner hears nothing more from the connection.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "YUtils/ISocket.h"
#include "YUtils/YBasicBuffer.h"
#include "YUtils/YUnknown.h"
#include "platform/TargetTimer.h"
#include "src/connection/net/NetworkConnection.h"

class SocketHelperWnd;

class TCPSocket : public NetworkConnection,
                  public ISocketSink,
                  public IBindSocketSink,
                  public IListenSocketSink {
  public:
    // Count 1. Takes a reference on the socket and becomes its sink. closeStallSeconds: the
    // global "Timeout"; kDefaultCloseStallSeconds stands in when it is not above 0.
    TCPSocket(INetworkConnectionSink* owner, ISocket* socket, int32_t closeStallSeconds = 0);

    int32_t AddRef() override;
    int32_t Release() override;

    bool IsConnected() override { return connected_; }
    ConnectionIdentity GetIdentity() override { return this; }
    uint32_t GetLastError() override { return lastError_; }
    uint32_t GetLocalAddress(sockaddr* address, socklen_t* length) override;
    uint32_t GetPeerAddress(sockaddr* address, socklen_t* length) override;
    bool Create() override;
    bool ConnectByName(std::string_view host, uint16_t port) override;
    bool ConnectByAddress(const sockaddr* address, socklen_t length) override;
    bool Listen(int backlog, std::string_view host, uint16_t port) override;
    // Deferred while writes are outstanding: the socket closes once they completed, or when
    // none completed for the stall time-out (the global "Timeout", 180 s by default), so a
    // peer that stops reading cannot keep the connection alive.
    uint32_t Close() override;
    int32_t Send(const void* data, int32_t length, bool urgent, uint32_t* error) override;
    uint32_t Receive(void* buffer, uint32_t* length) override;
    uint32_t ReceiveView(const char*& data, uint32_t& length) override;
    int32_t SendDirect(const void* data, int32_t length, uint32_t* error) override;
    bool Shutdown(int how) override;
    bool SetBufferSize(int which, int* size) override;
    bool GetBufferSize(int which, int* size) override;
    bool SetNoDelay(bool on) override;

    void OnReadComplete(uint32_t id, uint32_t error, IBuffer* buffer) override;
    void OnWriteComplete(uint32_t id, uint32_t error, IBuffer* buffer, uint32_t bytes) override;
    void OnReadOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer) override;
    void OnWriteOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer,
                                  uint32_t bytes) override;
    void OnConnectComplete(uint32_t id, uint32_t error) override;
    void OnClose(uint32_t id, uint32_t error) override;
    void OnBindComplete(uint32_t id, uint32_t error) override;
    void OnAcceptComplete(uint32_t id, uint32_t error, ISocket* socket, IInternetAddress* local,
                          IInternetAddress* remote) override;

    // The helper window's message: queued data is announced again.
    void AnnounceQueuedData();
    // The helper window's timer: the deferred close gives up on the outstanding writes.
    void AbandonOutstandingWrites();

    // Writes that may be outstanding before Send refuses with 10035.
    static constexpr int kMaxOutstandingWrites = 4;
    // The stall time-out of a deferred close when the global "Timeout" is missing or not above 0.
    static constexpr int32_t kDefaultCloseStallSeconds = 180;

  protected:
    ~TCPSocket() override;

  private:
    // Why a send cannot go out now (an earlier write error, no socket, bad arguments); 0 when
    // it can.
    uint32_t SendRefusal(const void* data, int32_t length) const;
    struct QueuedRead {
        uint32_t id = 0;
        YRef<IBuffer> buffer;
        uint32_t offset = 0;  // bytes already handed to the owner
    };

    using KeepAlive = YKeepAlive<TCPSocket>;

    // The connection was dropped, or the request was ended by a close: no callback.
    static bool IsDroppedOrAborted(uint32_t error);
    // Reads the receive-buffer size and makes the helper window; false without the window.
    bool Prepare();
    void CompleteConnect(uint32_t error);
    void StartRead();
    // After bytes were taken from the queue: the rest is announced, or the next read starts.
    void AfterTake();
    // The buffer of the last view may be filled again.
    void ReleaseView();
    // An empty write whose completion tells the owner that the socket takes data again.
    bool QueueWakeWrite();
    // (Re)starts the stall timer of a deferred close.
    void WatchDeferredClose();
    // The owner while it may still be told things: not after Close.
    INetworkConnectionSink* Owner() const { return closing_ ? nullptr : owner_; }
    template <class NameOf>
    uint32_t CopyAddress(sockaddr* address, socklen_t* length, NameOf nameOf);

    std::atomic<int32_t> references_{1};
    const int32_t closeStallSeconds_;
    uint32_t lastError_ = 0;
    bool connected_ = false;
    YRef<ISocket> socket_;
    uint32_t requestId_ = 0;
    int outstandingWrites_ = 0;
    int blockedSends_ = 0;
    bool closePending_ = false;
    // Set by Close: the owner has let go of the connection.
    bool closing_ = false;
    int32_t receiveBufferSize_ = 8192;
    std::deque<QueuedRead> queue_;
    std::unique_ptr<SocketHelperWnd> helper_;
    // Ticks on helper_: stopped before helper_ goes.
    platform::TargetTimer closeStallTimer_;
    bool readOutstanding_ = false;
    bool announcePending_ = false;
    // A received buffer whose bytes were all taken, filled again by the next read.
    YRef<YBasicBuffer> spare_;
    // The buffer that the last ReceiveView pointed into, kept until the next call.
    YRef<IBuffer> viewed_;
    // The empty write of SendDirect; while it is outstanding a close need not wait for it.
    YRef<IBuffer> wakeWrite_;
    bool wakeOutstanding_ = false;
    // After a failed write the stream has a hole: later sends fail with this error.
    uint32_t writeError_ = 0;
    // Accepted connections report their completion as OnAccepted of the listening connection.
    bool accepted_ = false;
    ConnectionIdentity listening_ = nullptr;
};
