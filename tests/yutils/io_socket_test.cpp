/*
 * Drives the asynchronous socket over real loopback connections, with name lookups answered by a
 * scripted resolver. A test issues a request with an id, runs the event loop, and compares the
 * lines the sink logged, such as "read 1 0 5" for id, error and byte count. The raw listener and
 * raw connections play the other end, so the socket is not tested against itself. Two promises
 * recur: completions arrive after the request has returned, and Close ends queued requests and
 * lets go of the sinks. Nothing arrives unless the loop runs, except what Close delivers directly.
 */
#include "YUtils/YIoSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YBasicBuffer.h"
#include "YUtils/YHostnameResolver.h"
#include "platform/ErrorNumbers.h"
#include "platform/FakeResolver.h"
#include "tests/platform/loopback_peer.h"
#include "tests/yutils/socket_test_sink.h"

namespace {

using loopback::RawConnection;
using loopback::RawListener;
using loopback::runFor;
using loopback::runUntil;
using platform::kErrConnectionRefused;
using platform::kErrHostNotFound;
using platform::kErrIoPending;
using platform::kErrOperationAborted;

// Adopt takes over the reference the new object starts with, so the buffer is freed when its last
// holder lets go.
YRef<IBuffer> NewBuffer(uint32_t capacity) {
    return YRef<IBuffer>::Adopt(new YBasicBuffer(capacity, false));
}

YRef<IBuffer> BufferOf(const std::string& text) {
    return YRef<IBuffer>::Adopt(
        new YBasicBuffer(text.data(), static_cast<uint32_t>(text.size()), false));
}

YRef<IInternetAddress> Loopback(uint16_t port) {
    return YRef<IInternetAddress>::Adopt(CreateAddressFromTextAndPort("127.0.0.1", port));
}

class IoSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto fake = std::make_unique<platform::FakeResolver>(loop);
        resolver = fake.get();
        auto own = YRef<IHostnameResolver>::Adopt(new YHostnameResolver(std::move(fake)));
        // The local reference ends with SetUp; from then on the installed one keeps the resolver
        // alive, and with it the fake behind the raw pointer.
        YSetHostnameResolver(own.Get());
    }
    void TearDown() override {
        // The socket goes first, while the resolver it may be using is still installed. Only then
        // can the count show whether a reference to the sink was left behind.
        socket.Reset();
        YSetHostnameResolver(nullptr);
        EXPECT_EQ(sink.references.load(), 0) << "the socket let go of its sink";
    }

    // A created socket with the test sink.
    YRef<YIoSocket> NewSocket() {
        auto s = YRef<YIoSocket>::Adopt(new YIoSocket());
        EXPECT_EQ(s->Create(AF_INET, false), 0u);
        s->SetSink(&sink);
        s->SetListenSink(&sink);
        return s;
    }

    // Connects `socket` to the raw listener and returns the peer end.
    RawConnection ConnectSocket() {
        socket = NewSocket();
        // The kernel completes the connection from the listener's queue, so accept can wait until
        // the socket has reported success.
        socket->Connect(7, Loopback(listener.port()).Get());
        EXPECT_TRUE(runUntil(loop, [&] { return sink.Count("connect 7 0") == 1; }));
        // The first write notification opens the socket for writes.
        runFor(loop, 20);
        return listener.accept();
    }

    platform::EventLoop loop;
    RawListener listener;
    TestSocketSink sink;
    platform::FakeResolver* resolver = nullptr;
    YRef<YIoSocket> socket;
};

TEST_F(IoSocketTest, ReadBeforeDataCompletesFromTheNotification) {
    RawConnection peer = ConnectSocket();
    // The request is queued before there is data, so the arrival of the bytes has to complete it.
    socket->Read(1, NewBuffer(64).Get());
    runFor(loop, 20);
    EXPECT_EQ(sink.Count("read"), 0u);
    ASSERT_TRUE(peer.sendAll("hello"));
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("read 1 0 5") == 1; }));
    EXPECT_EQ(sink.data, "hello");
}

TEST_F(IoSocketTest, ReadAfterDataArrivedCompletesByPostedMessageNeverInsideRead) {
    RawConnection peer = ConnectSocket();
    ASSERT_TRUE(peer.sendAll("ready"));
    // The notification is used up here without a request. The later Read must therefore look for
    // data itself; if it waited for a new notification, it would hang.
    runFor(loop, 50);  // the read notification comes and finds no request
    sink.inCall = true;
    socket->Read(2, NewBuffer(64).Get());
    sink.inCall = false;
    EXPECT_FALSE(sink.calledInsideRequest);
    // The data was already there, yet the completion must wait for the loop, so that an owner's
    // callback does not run in the middle of its own Read.
    EXPECT_EQ(sink.Count("read"), 0u);
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("read 2 0 5") == 1; }));
}

TEST_F(IoSocketTest, GracefulPeerCloseEndsThePendingReadWithOnClose) {
    RawConnection peer = ConnectSocket();
    socket->Read(3, NewBuffer(64).Get());
    peer.reset();
    // The close carries the id of the read it ends, which tells the owner that request 3 is
    // finished.
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("close 3 0") == 1; }));
    EXPECT_EQ(sink.Count("read"), 0u) << "no zero-length read";
}

TEST_F(IoSocketTest, CloseCompletesQueuedReadsAndWritesWithAborted) {
    socket = NewSocket();
    // Not connected: nothing can be read, and writes wait for the first write notification.
    for (uint32_t id : {1u, 2u, 3u}) {
        socket->Read(id, NewBuffer(16).Get());
    }
    for (uint32_t id : {4u, 5u}) {
        socket->Write(id, BufferOf("data").Get());
    }
    // The completions arrive during this call, without the loop: reads first, then writes, each in
    // the order they were queued.
    socket->Close();
    EXPECT_EQ(sink.log, (std::vector<std::string>{"read 1 995", "read 2 995", "read 3 995",
                                                  "write 4 995 0", "write 5 995 0"}));
    EXPECT_EQ(sink.references.load(), 0) << "close detaches the sinks";
}

TEST_F(IoSocketTest, OneMebibyteWriteCompletesOnceWithItsWholeCount) {
    RawConnection peer = ConnectSocket();
    std::string payload(1 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        // Adding the block number shifts the pattern in each 4096-byte block. There are 256
        // blocks, so each gets its own shift, and a lost or swapped block changes the comparison.
        payload[i] = static_cast<char>(i * 7 + i / 4096);
    }
    socket->Write(9, BufferOf(payload).Get());
    std::string received;
    ASSERT_TRUE(runUntil(loop, [&] {
        // The peer has to drain the connection while the loop runs. A payload of this size can
        // fill the socket buffers, and the write then goes on only as space appears.
        received += peer.read(payload.size() - received.size(), 5);
        return sink.Count("write") == 1 && received.size() == payload.size();
    }));
    EXPECT_EQ(sink.log.back(), "write 9 0 1048576");
    // Compared as a plain condition, so that a failure does not print a megabyte of binary data.
    EXPECT_TRUE(received == payload);
}

TEST_F(IoSocketTest, LocalNameAsTextAndPort) {
    // Stale values show that a failed call clears both outputs instead of leaving them untouched.
    std::string text = "stale";
    uint16_t port = 1;
    socket = YRef<YIoSocket>::Adopt(new YIoSocket());
    EXPECT_EQ(socket->GetLocalName(text, port), platform::kErrNotSocket);
    EXPECT_EQ(text, "");
    EXPECT_EQ(port, 0u);

    RawConnection peer = ConnectSocket();
    ASSERT_TRUE(peer.valid());
    sockaddr_in seen{};
    socklen_t length = sizeof seen;
    // What the peer sees as the remote port is the socket's own local port, which gives an
    // independent value to compare with.
    ASSERT_EQ(getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&seen), &length), 0);
    EXPECT_EQ(socket->GetLocalName(text, port), 0u);
    EXPECT_EQ(text, "127.0.0.1");
    EXPECT_EQ(port, ntohs(seen.sin_port));
}

TEST_F(IoSocketTest, RefusedConnectGives10061) {
    socket = NewSocket();
    socket->Connect(4, Loopback(loopback::unusedPort()).Get());
    ASSERT_TRUE(runUntil(loop, [&] { return !sink.log.empty(); }));
    EXPECT_EQ(sink.log,
              (std::vector<std::string>{"connect 4 " + std::to_string(kErrConnectionRefused)}));
}

TEST_F(IoSocketTest, SecondConnectWhileTheFirstIsPendingIsIgnored) {
    socket = NewSocket();
    socket->Connect(1, Loopback(listener.port()).Get());
    // This port would refuse the connection, so a second attempt that did run would leave a trace
    // in the log.
    socket->Connect(2, Loopback(loopback::unusedPort()).Get());
    ASSERT_TRUE(runUntil(loop, [&] { return !sink.log.empty(); }));
    runFor(loop, 20);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"connect 1 0"}));
}

TEST_F(IoSocketTest, ConnectByNameUsesTheFirstAddressAndTellsTheObserver) {
    platform::ResolveAnswer answer;
    // The listener is reached through the first address. The observer is told of both, but only
    // one connect result is logged.
    answer.addresses = {htonl(INADDR_LOOPBACK), htonl(0x7F000002)};
    resolver->setAnswer("ftp.test", answer);
    TestSocketSink observer;
    socket = NewSocket();
    EXPECT_EQ(socket->ConnectByName(5, "ftp.test", listener.port(), &observer), kErrIoPending);
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("connect 5 0") == 1; }));
    EXPECT_EQ(observer.log, (std::vector<std::string>{"resolved 0 2"}));
    EXPECT_EQ(observer.references.load(), 0);
    EXPECT_TRUE(listener.accept().valid());
}

TEST_F(IoSocketTest, LookupErrorEndsTheConnectWith11001) {
    socket = NewSocket();
    socket->ConnectByName(6, "no.such.host", 21, nullptr);
    ASSERT_TRUE(runUntil(loop, [&] { return !sink.log.empty(); }));
    EXPECT_EQ(sink.log,
              (std::vector<std::string>{"connect 6 " + std::to_string(kErrHostNotFound)}));
}

TEST_F(IoSocketTest, LookupThatCannotStartIsPostedNotDeliveredInside) {
    resolver->setFailToStart(true);
    socket = NewSocket();
    sink.inCall = true;
    // The resolver reports such a failure inside its own call. The socket must hold it back and
    // post it, because its owner does not expect a callback before ConnectByName returns.
    EXPECT_EQ(socket->ConnectByName(6, "ftp.test", 21, nullptr), 0u);
    sink.inCall = false;
    EXPECT_FALSE(sink.calledInsideRequest);
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("connect 6") == 1; }));
}

TEST_F(IoSocketTest, CloseDuringLookupDetachesEverythingAndNothingArrivesLater) {
    platform::ResolveAnswer answer;
    answer.addresses = {htonl(INADDR_LOOPBACK)};
    resolver->setAnswer("ftp.test", answer);
    // Holding the answer keeps the lookup open, so Close meets it half done.
    resolver->setHeld(true);
    TestSocketSink observer;
    socket = NewSocket();
    socket->ConnectByName(8, "ftp.test", listener.port(), &observer);
    EXPECT_GT(sink.references.load(), 0);
    socket->Close();
    EXPECT_EQ(sink.references.load(), 0);
    EXPECT_EQ(observer.references.load(), 0);
    EXPECT_EQ(resolver->pendingCount(), 0u) << "the lookup was called off";
    // Releases the answers after the close, which would bring out a late delivery to the detached
    // sinks.
    resolver->releaseAll();
    runFor(loop, 50);
    EXPECT_TRUE(sink.log.empty());
    EXPECT_TRUE(observer.log.empty());
}

TEST_F(IoSocketTest, UrgentByteDoesNotTakeTheQueuedRead) {
    RawConnection peer = ConnectSocket();
    socket->Read(1, NewBuffer(64).Get());
    // The urgent byte is delivered by its own callback. Read 1 has to stay queued, or it would
    // complete with a byte that is not part of the normal stream.
    ASSERT_TRUE(peer.sendAll("!", MSG_OOB));
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("oobread") == 1; }));
    EXPECT_EQ(sink.Count("read 1"), 0u);
    ASSERT_TRUE(peer.sendAll("after"));
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("read 1 0") == 1; }));
    EXPECT_EQ(sink.data, "after");
    EXPECT_EQ(sink.Count("oobread 0 !"), 1u);
}

TEST_F(IoSocketTest, AfterAWriteErrorEveryQueuedAndLaterWriteFails) {
    RawConnection peer = ConnectSocket();
    peer.abort();
    // This read serves to wait until the socket has noticed the abort. It may end as a failed read
    // or as a close, so the two counts are added.
    socket->Read(1, NewBuffer(16).Get());
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("read 1") + sink.Count("close 1") == 1; }));
    for (uint32_t id : {2u, 3u, 4u}) {
        socket->Write(id, BufferOf("lost").Get());
    }
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("write") == 3; }));
    const std::string reset = std::to_string(platform::kErrConnectionReset);
    EXPECT_EQ(std::vector<std::string>(sink.log.end() - 3, sink.log.end()),
              (std::vector<std::string>{"write 2 " + reset + " 0", "write 3 " + reset + " 0",
                                        "write 4 " + reset + " 0"}));
    // The error stays with the socket: a write issued after the failure gets the same result as
    // those queued together.
    socket->Write(5, BufferOf("later").Get());
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("write 5 " + reset) == 1; }));
}

class IoSocketListenTest : public IoSocketTest {
  protected:
    // A listening socket on 127.0.0.1 with a free port.
    uint16_t Listen() {
        socket = NewSocket();
        // Port 0 lets the system choose a free port, which is read back from the descriptor at the
        // end.
        sockaddr_in any = loopback::address(0);
        // The fixture has set a sink, so the result is only pending here and follows through the
        // loop.
        EXPECT_EQ(socket->Bind(1, reinterpret_cast<sockaddr*>(&any), sizeof any), kErrIoPending);
        EXPECT_EQ(socket->Listen(4), 0u);
        return loopback::localPort(socket->fd());
    }
    YRef<IBuffer> unused_;
};

TEST_F(IoSocketListenTest, BindResultFollowsThroughTheBindSink) {
    Listen();
    // Listen does not run the loop, so the bind result cannot have been delivered yet.
    EXPECT_TRUE(sink.log.empty());
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("bind 1 0") == 1; }));

    auto plain = YRef<YIoSocket>::Adopt(new YIoSocket());
    ASSERT_EQ(plain->Create(AF_INET, false), 0u);
    sockaddr_in any = loopback::address(0);
    EXPECT_EQ(plain->Bind(1, reinterpret_cast<sockaddr*>(&any), sizeof any), 0u)
        << "without a bind sink the result comes back at once";
}

TEST_F(IoSocketListenTest, AcceptWithAConnectionAlreadyWaiting) {
    const uint16_t port = Listen();
    RawConnection client = RawConnection::connectTo(port);
    runFor(loop, 50);  // the accept notification finds no request
    // The target is not created beforehand; the accept gives it the new connection.
    auto target = YRef<YIoSocket>::Adopt(new YIoSocket());
    sink.inCall = true;
    socket->Accept(2, target.Get());
    sink.inCall = false;
    EXPECT_FALSE(sink.calledInsideRequest);
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("accept 2 0 local remote") == 1; }));
    IInternetAddress* peer = nullptr;
    // The address comes back with a reference that belongs to the caller, hence the Release at the
    // end.
    ASSERT_EQ(target->GetPeerAddress(&peer), 0u);
    YString text;
    peer->ToString(text, false);
    EXPECT_EQ(text, "127.0.0.1");
    peer->Release();
}

TEST_F(IoSocketListenTest, StaleAcceptReadinessKeepsTheRequestQueued) {
    const uint16_t port = Listen();
    RawConnection first = RawConnection::connectTo(port);
    runFor(loop, 50);
    // Someone else takes the waiting connection before the accept request comes.
    RawConnection stolen(accept4(socket->fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(stolen.valid());
    auto target = YRef<YIoSocket>::Adopt(new YIoSocket());
    socket->Accept(3, target.Get());
    runFor(loop, 50);
    EXPECT_EQ(sink.Count("accept"), 0u) << "no failure for a connection that went away";
    RawConnection second = RawConnection::connectTo(port);
    ASSERT_TRUE(runUntil(loop, [&] { return sink.Count("accept 3 0") == 1; }));
    EXPECT_EQ(sink.Count("accept"), 1u);
}

TEST(IoSocketCreate, OnlyIPv4StreamsAndBuffersKeepTheKernelSizes) {
    platform::EventLoop loop;
    auto socket = YRef<YIoSocket>::Adopt(new YIoSocket());
    // The refused family must leave the object usable, as the next line creates the same socket
    // again.
    EXPECT_EQ(socket->Create(AF_INET6, false), platform::kErrFamilyNotSupported);
    ASSERT_EQ(socket->Create(AF_INET, true), 0u);
    int inline_ = 0;
    socklen_t length = sizeof inline_;
    // The second argument of Create was true, and this shows its effect: urgent bytes stay in the
    // normal stream.
    ASSERT_EQ(socket->GetOption(SO_OOBINLINE, &inline_, &length, SOL_SOCKET), 0u);
    EXPECT_EQ(inline_, 1);
    int size = 0;
    length = sizeof size;
    ASSERT_EQ(socket->GetOption(SO_RCVBUF, &size, &length, SOL_SOCKET), 0u);
    // Linux reports twice the size that was set, so a buffer set to 16384 would read back as
    // 32768.
    EXPECT_NE(size, 16384 * 2) << "the receive buffer keeps the kernel's size";
}

}  // namespace
