/*
 * Drives an event-loop socket against plain loopback peers and checks which notifications arrive,
 * in what order and how often. A test creates a socket, selects its events, starts a connect or
 * listen, and then runs the loop until the recorder has logged the expected entry. The rule behind
 * many of the tests is that a read, write or accept notification comes once and is armed again by
 * the matching call. Others cover resets, closing, destruction inside a notification and the
 * results of misuse.
 */
#include "platform/AsyncSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ErrorNumbers.h"
#include "tests/platform/loopback_peer.h"

namespace platform {
namespace {

using loopback::RawConnection;
using loopback::RawListener;
using loopback::runFor;
using loopback::runUntil;

// The events of a connected stream; Accept is left out because only the listening socket in the
// accept test needs it.
constexpr uint32_t kAllStream = SocketEvent::Read | SocketEvent::Write | SocketEvent::OutOfBand |
                                SocketEvent::Connect | SocketEvent::Close;

// Logs its notifications as "recv", "send", "oob", "accept", "connect:<err>", "close:<err>".
class Recorder : public AsyncSocket {
  public:
    explicit Recorder(EventLoop& loop) : AsyncSocket(loop) {}
    std::vector<std::string> log;
    // Runs after the entry is logged, so a hook that inspects the log already finds its own entry
    // there.
    std::function<void(const std::string&)> hook;

    size_t count(const std::string& entry) const {
        return static_cast<size_t>(std::count(log.begin(), log.end(), entry));
    }

  protected:
    void onReceive(uint32_t) override { note("recv"); }
    void onSend(uint32_t) override { note("send"); }
    void onOutOfBandData(uint32_t) override { note("oob"); }
    void onAccept(uint32_t) override { note("accept"); }
    void onConnect(uint32_t error) override { note("connect:" + std::to_string(error)); }
    void onClose(uint32_t error) override { note("close:" + std::to_string(error)); }

  private:
    // The log is written before the hook runs, because the hook may delete this object. The hook
    // is copied to the stack since destroying the socket also destroys the member, and a function
    // object must not vanish while it is executing. No member may be touched after the call.
    void note(const std::string& entry) {
        log.push_back(entry);
        if (hook) {
            auto h = hook;  // may destroy this socket
            h(entry);
        }
    }
};

class AsyncSocketTest : public ::testing::Test {
  protected:
    // Connects client to the raw listener through the loop and accepts the peer end.
    RawConnection connectClient(Recorder& client) {
        // Needs a socket that has not been created yet, because a second create fails. The connect
        // can finish before accept is called, as the kernel completes the handshake for a
        // listening socket by itself. On return "connect:0" is logged, but "send" may still be to
        // come, so tests that count write notifications wait for it first.
        EXPECT_EQ(client.create(), 0u);
        EXPECT_EQ(client.select(kAllStream), 0u);
        sockaddr_in to = loopback::address(listener.port());
        EXPECT_EQ(client.connect(reinterpret_cast<sockaddr*>(&to), sizeof to), kErrWouldBlock);
        EXPECT_TRUE(runUntil(loop, [&] { return client.count("connect:0") == 1; }));
        return listener.accept();
    }

    // Belongs to the fixture, so it outlives the sockets that test bodies declare as locals and
    // that refer to it.
    EventLoop loop;
    RawListener listener;
};

TEST_F(AsyncSocketTest, ConnectCompletesThroughTheLoopThenOneWriteNotification) {
    Recorder client(loop);
    ASSERT_EQ(client.create(), 0u);
    ASSERT_EQ(client.select(kAllStream), 0u);
    sockaddr_in to = loopback::address(listener.port());
    ASSERT_EQ(client.connect(reinterpret_cast<sockaddr*>(&to), sizeof to), kErrWouldBlock);
    EXPECT_TRUE(client.log.empty()) << "nothing is reported inside connect";
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("send") == 1; }));
    // Keeps the loop running after the expected entry, so that a surplus notification would have
    // time to appear in the log.
    runFor(loop, 50);
    EXPECT_EQ(client.log, (std::vector<std::string>{"connect:0", "send"}));
}

TEST_F(AsyncSocketTest, RefusedConnectIsReportedOnceAndGoesQuiet) {
    Recorder client(loop);
    ASSERT_EQ(client.create(), 0u);
    ASSERT_EQ(client.select(kAllStream), 0u);
    sockaddr_in to = loopback::address(loopback::unusedPort());
    ASSERT_EQ(client.connect(reinterpret_cast<sockaddr*>(&to), sizeof to), kErrWouldBlock);
    ASSERT_TRUE(runUntil(loop, [&] { return !client.log.empty(); }));
    runFor(loop, 50);
    // The whole log is compared: a failed connect must not be followed by a write or close
    // notification. 10061 is the Winsock number for a refused connection.
    EXPECT_EQ(client.log, (std::vector<std::string>{"connect:10061"}));
}

TEST_F(AsyncSocketTest, ReadNotificationWaitsForTheNextReceive) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(peer.sendAll("hello"));
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("recv") == 1; }));
    ASSERT_TRUE(peer.sendAll("more"));
    runFor(loop, 50);
    EXPECT_EQ(client.count("recv"), 1u) << "no second read notification before a receive";

    // Deliberately smaller than the 9 bytes waiting ("hello" and "more"). Receiving 3 leaves 6
    // behind, and the call arms the next notification, which then comes without any new data from
    // the peer.
    char buf[3];
    SocketIo io = client.receive(buf, sizeof buf, false);
    EXPECT_EQ(io.error, 0u);
    EXPECT_EQ(io.bytes, 3u);
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("recv") == 2; }))
        << "data left after a receive is announced again";
}

TEST_F(AsyncSocketTest, WriteNotificationOnlyAfterASendThatWouldBlock) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("send") == 1; }));
    const std::string block(1 << 16, 'x');
    SocketIo io;
    size_t sent = 0;
    // The bound only stops the test from running forever if send never reports a full socket;
    // 10000 blocks of 65536 bytes are about 655 MB.
    for (int i = 0; i < 10000; ++i) {
        io = client.send(block.data(), block.size(), false);
        if (io.error != 0) {
            break;
        }
        sent += io.bytes;
    }
    ASSERT_EQ(io.error, kErrWouldBlock);
    runFor(loop, 30);
    EXPECT_EQ(client.count("send"), 1u);
    // Reading exactly the bytes that send accepted shows that none were lost, and it makes the
    // room that triggers the second notification.
    EXPECT_EQ(peer.read(sent, 5000).size(), sent);
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("send") == 2; }));
    // The socket stays writable from here on, yet no third notification may come, because no send
    // has been refused since the second.
    runFor(loop, 30);
    EXPECT_EQ(client.count("send"), 2u);
}

// A handler that receives, or sends until the socket is full, asks for its notification again
// inside the notification: the loop's watch then stays as it is (no system call per block).
TEST_F(AsyncSocketTest, HandlersThatReenableTheirNotificationLeaveTheWatchAlone) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("send") == 1; }));
    // Lets the loop settle, so that late changes from connecting are not counted after the
    // snapshot below.
    runFor(loop, 20);
    size_t received = 0;
    size_t sent = 0;
    const std::string block(1 << 16, 'x');
    // Installed after the first write notification, so the hook does not start filling the socket
    // before the read half of the test is over.
    client.hook = [&](const std::string& entry) {
        if (entry == "recv") {
            char buf[1000];
            received += client.receive(buf, sizeof buf, false).bytes;
        } else if (entry == "send") {
            // Sends until the first error, normally the one for a full socket. That refused send
            // is what asks for the next write notification.
            for (SocketIo io; io.error == 0;) {
                io = client.send(block.data(), block.size(), false);
                sent += io.bytes;
            }
        }
    };
    const uint64_t before = loop.interestChanges();
    for (size_t i = 1; i <= 10; ++i) {
        ASSERT_TRUE(peer.sendAll(std::string(1000, 'r')));
        ASSERT_TRUE(runUntil(loop, [&] { return received == 1000 * i; }));
    }
    EXPECT_EQ(client.count("recv"), 10u);
    EXPECT_EQ(loop.interestChanges(), before) << "read notifications";

    // The first send fills the socket; each write notification fills it again.
    client.send("s", 1, false);
    ++sent;
    for (SocketIo io; io.error == 0;) {
        io = client.send(block.data(), block.size(), false);
        sent += io.bytes;
    }
    // Taken only after the socket is full, because asking for write notifications the first time
    // may itself change the watch. From here on the count must not move.
    const uint64_t armed = loop.interestChanges();
    size_t drained = 0;
    // Each round the peer frees some room, the loop reports it, and the hook fills the socket
    // again. Five entries include the one from connecting, so at least four refills have passed.
    ASSERT_TRUE(runUntil(
        loop,
        [&] {
            drained += peer.read(1 << 20, 5).size();
            return client.count("send") >= 5;
        },
        10000));
    EXPECT_EQ(loop.interestChanges(), armed) << "write notifications";
}

TEST_F(AsyncSocketTest, GracefulPeerCloseIsReportedOnceAndReceiveGivesEnd) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    peer.reset();
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("close:0") == 1; }));
    char buf[8];
    // Zero bytes without an error means the peer has ended the stream; zero bytes with
    // kErrWouldBlock would only mean that nothing is there yet.
    SocketIo io = client.receive(buf, sizeof buf, false);
    EXPECT_EQ(io.error, 0u);
    EXPECT_EQ(io.bytes, 0u);
    runFor(loop, 50);
    EXPECT_EQ(client.count("close:0"), 1u);
    // A stream whose peer has closed stays readable for good, so a loop that kept watching it for
    // reading would find an event here each time.
    EXPECT_EQ(loop.runOnce(0), 0u) << "the loop is quiet, not spinning on the closed stream";
}

TEST_F(AsyncSocketTest, ResetIsReportedOnceAndStaysWithTheSocket) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    peer.abort();
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("close:10054") == 1; }));
    runFor(loop, 50);
    // A torn connection is no longer watched, so the loop does not spin on it.
    EXPECT_LE(client.log.size(), 4u);
    // Zero means that this pass over the loop had nothing to deliver.
    EXPECT_EQ(loop.runOnce(0), 0u);
    char buf[8];
    EXPECT_EQ(client.receive(buf, sizeof buf, false).error, kErrConnectionReset);
    EXPECT_EQ(client.send("x", 1, false).error, kErrConnectionReset);
}

// Receives until the first error or end; returns the byte count and that error.
SocketIo drain(AsyncSocket& socket) {
    // The byte count includes what arrived before the error. A socket that is merely out of data
    // also ends the loop, with kErrWouldBlock as the error, so callers must check which error they
    // got.
    SocketIo total;
    std::vector<char> buf(4096);
    for (;;) {
        const SocketIo io = socket.receive(buf.data(), buf.size(), false);
        total.bytes += io.bytes;
        if (io.error != 0 || io.bytes == 0) {
            total.error = io.error;
            return total;
        }
    }
}

TEST_F(AsyncSocketTest, BytesThatArrivedBeforeAResetAreReceivedFirst) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    // Far more than the 4096 bytes drain takes at a time, so at least 13 successful receives must
    // come before the reset is reported.
    ASSERT_TRUE(peer.sendAll(std::string(50000, 'd')));
    peer.abort();
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("close:10054") == 1; }));
    const SocketIo got = drain(client);
    EXPECT_EQ(got.bytes, 50000u);
    EXPECT_EQ(got.error, kErrConnectionReset);
    char c;
    // The system hands out a pending socket error once and then clears it, so getting the same
    // answer again depends on the socket remembering it.
    EXPECT_EQ(client.receive(&c, 1, false).error, kErrConnectionReset) << "the error stays";
}

TEST_F(AsyncSocketTest, ResetBeforeTheConnectIsSeenStillDeliversConnectAndBytes) {
    Recorder client(loop);
    ASSERT_EQ(client.create(), 0u);
    ASSERT_EQ(client.select(kAllStream), 0u);
    sockaddr_in to = loopback::address(listener.port());
    ASSERT_EQ(client.connect(reinterpret_cast<sockaddr*>(&to), sizeof to), kErrWouldBlock);
    // The kernel connects, the peer sends and resets, all before the loop looks.
    RawConnection peer = listener.accept();
    ASSERT_TRUE(peer.sendAll(std::string(50000, 'd')));
    peer.abort();
    // Waits on the descriptor directly, without running the loop. When the loop first looks, the
    // completed connect, the data and the reset are all there together.
    ASSERT_TRUE(loopback::waitFor(client.fd(), POLLERR, loopback::kWaitMs));
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("close:10054") == 1; }));
    // The connect has to be reported as successful and first, although an error is already pending
    // on the descriptor by then.
    EXPECT_EQ(client.log.front(), "connect:0");
    const SocketIo got = drain(client);
    EXPECT_EQ(got.bytes, 50000u);
    EXPECT_EQ(got.error, kErrConnectionReset);
}

TEST_F(AsyncSocketTest, OutOfBandDataIsNotifiedApartFromNormalData) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    // TCP carries the last byte sent with MSG_OOB as urgent data. It is fetched by passing true as
    // the third argument of receive.
    ASSERT_TRUE(peer.sendAll("!", MSG_OOB));
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("oob") == 1; }));
    char c = 0;
    SocketIo io = client.receive(&c, 1, true);
    EXPECT_EQ(io.error, 0u);
    EXPECT_EQ(c, '!');
}

TEST_F(AsyncSocketTest, AcceptNotificationWaitsForTheNextAccept) {
    Recorder server(loop);
    ASSERT_EQ(server.create(), 0u);
    // Port 0 lets the system choose a free port, which is why localName has to be asked before
    // anyone can connect.
    sockaddr_in any = loopback::address(0);
    ASSERT_EQ(server.bind(reinterpret_cast<sockaddr*>(&any), sizeof any), 0u);
    ASSERT_EQ(server.select(SocketEvent::Accept | SocketEvent::Close), 0u);
    ASSERT_EQ(server.listen(4), 0u);
    sockaddr_storage local{};
    socklen_t length = 0;
    ASSERT_EQ(server.localName(local, length), 0u);
    const uint16_t port = ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);

    RawConnection a = RawConnection::connectTo(port);
    RawConnection b = RawConnection::connectTo(port);
    ASSERT_TRUE(runUntil(loop, [&] { return server.count("accept") == 1; }));
    runFor(loop, 30);
    // Two connections are waiting, but the second is not announced until the first has been
    // accepted.
    EXPECT_EQ(server.count("accept"), 1u);

    Recorder first(loop);
    sockaddr_storage peer{};
    socklen_t peerLength = 0;
    // The socket passed in must not have been created; accept gives it its descriptor. The call
    // also arms the notification for the second connection.
    ASSERT_EQ(server.accept(first, &peer, &peerLength), 0u);
    EXPECT_EQ(reinterpret_cast<sockaddr_in&>(peer).sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(runUntil(loop, [&] { return server.count("accept") == 2; }));
    Recorder second(loop);
    ASSERT_EQ(server.accept(second, nullptr, nullptr), 0u);

    // Nothing waits any more: the accept says so instead of blocking.
    Recorder third(loop);
    EXPECT_EQ(server.accept(third, nullptr, nullptr), kErrWouldBlock);

    // An accepted socket reports its first write notification once it selects.
    ASSERT_EQ(first.select(kAllStream), 0u);
    ASSERT_TRUE(runUntil(loop, [&] { return first.count("send") == 1; }));
}

TEST_F(AsyncSocketTest, SocketDestroyedInsideItsNotificationIsSafe) {
    // Held by pointer so that the hook can delete it in the middle of a notification. The hook
    // being destroyed along with it is why the recorder calls a copy.
    auto client = std::make_unique<Recorder>(loop);
    RawConnection peer = connectClient(*client);
    bool destroyed = false;
    client->hook = [&](const std::string& entry) {
        if (entry == "recv") {
            client.reset();
            destroyed = true;
        }
    };
    // Data and a close arrive together: the notification after the first must not run.
    ASSERT_TRUE(peer.sendAll("bye"));
    peer.reset();
    ASSERT_TRUE(runUntil(loop, [&] { return destroyed; }));
    // Gives the loop time to reach anything still queued for the deleted socket, such as the
    // close; delivering that would touch freed memory.
    runFor(loop, 30);
}

TEST_F(AsyncSocketTest, ShutdownOfSendingMakesSendFailWithoutBreakingReceive) {
    Recorder client(loop);
    RawConnection peer = connectClient(client);
    // 1 closes the sending half only: the peer reads the end of the stream, while data from the
    // peer still arrives here.
    ASSERT_EQ(client.shutdown(1), 0u);
    EXPECT_TRUE(peer.readsEnd());
    EXPECT_EQ(client.send("x", 1, false).error, kErrSocketShutDown);
    ASSERT_TRUE(peer.sendAll("ok"));
    ASSERT_TRUE(runUntil(loop, [&] { return client.count("recv") == 1; }));
    char buf[4];
    SocketIo io = client.receive(buf, sizeof buf, false);
    EXPECT_EQ(io.error, 0u);
    EXPECT_EQ(io.bytes, 2u);
}

TEST(AsyncSocketBasics, OptionsInheritanceAndMisuse) {
    EventLoop loop;
    AsyncSocket socket(loop);
    char c;
    // Before create there is no descriptor, so calls answer with an error code.
    EXPECT_EQ(socket.receive(&c, 1, false).error, kErrNotSocket);
    EXPECT_EQ(socket.select(SocketEvent::Read), kErrNotSocket);
    ASSERT_EQ(socket.create(), 0u);
    // A second create is refused, which keeps the open descriptor from being replaced and leaked.
    EXPECT_EQ(socket.create(), kErrInvalidArgument);
    int flags = fcntl(socket.fd(), F_GETFD);
    // By default the descriptor is closed when the process runs another program;
    // setInheritable(true) removes just that flag. Non-blocking mode is set from the start, and it
    // is what makes calls return kErrWouldBlock where they would otherwise wait.
    EXPECT_TRUE(flags & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(socket.fd(), F_GETFL) & O_NONBLOCK);
    ASSERT_EQ(socket.setInheritable(true), 0u);
    EXPECT_FALSE(fcntl(socket.fd(), F_GETFD) & FD_CLOEXEC);
    int size = 0;
    socklen_t length = sizeof size;
    EXPECT_EQ(socket.getOption(SOL_SOCKET, SO_RCVBUF, &size, &length), 0u);
    EXPECT_GT(size, 0);
    EXPECT_EQ(socket.setOption(SOL_SOCKET, 9999, &size, sizeof size), kErrBadProtocolOption);
}

}  // namespace
}  // namespace platform
