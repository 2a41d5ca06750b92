#include "src/connection/net/TCPSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "YUtils/YHostnameResolver.h"
#include "platform/ErrorNumbers.h"
#include "platform/FakeClock.h"
#include "platform/FakeResolver.h"
#include "src/connection/net/TCPConnectionManager.h"
#include "tests/connection/connection_test_owner.h"
#include "tests/platform/loopback_peer.h"

namespace {

using loopback::RawConnection;
using loopback::RawListener;
using loopback::runFor;
using loopback::runUntil;

class TCPSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto fake = std::make_unique<platform::FakeResolver>(loop);
        resolver = fake.get();
        auto own = YRef<IHostnameResolver>::Adopt(new YHostnameResolver(std::move(fake)));
        YSetHostnameResolver(own.Get());
        manager = new TCPConnectionManager(reinterpret_cast<Session*>(this));
    }
    void TearDown() override {
        for (NetworkConnection* c : owner.accepted) {
            manager->DestroyConnection(c);
        }
        if (connection != nullptr) {
            manager->DestroyConnection(connection);
        }
        runFor(loop, 10);
        ReleaseBuiltinConnectionManager(manager);
        YSetHostnameResolver(nullptr);
    }

    NetworkConnection* NewConnection() {
        NetworkConnection* c = manager->CreateConnection(&owner);
        EXPECT_NE(c, nullptr);
        EXPECT_TRUE(c->Create());
        return c;
    }

    // A connected `connection` and the peer's end.
    RawConnection Connect() {
        connection = NewConnection();
        sockaddr_in to = loopback::address(listener.port());
        EXPECT_FALSE(connection->ConnectByAddress(reinterpret_cast<sockaddr*>(&to), sizeof to));
        EXPECT_EQ(connection->GetLastError(), platform::kErrWouldBlock);
        EXPECT_TRUE(runUntil(loop, [&] { return owner.Count("ready 0") == 1; }));
        EXPECT_EQ(owner.log, (std::vector<std::string>{"connected 0", "ready 0"}));
        EXPECT_TRUE(connection->IsConnected());
        runFor(loop, 10);  // the socket's first write notification
        return listener.accept();
    }

    std::string ReceiveAll(uint32_t room) {
        std::string out(room, '\0');
        uint32_t length = room;
        EXPECT_EQ(connection->Receive(out.data(), &length), 0u);
        out.resize(length);
        return out;
    }

    platform::EventLoop loop;
    platform::FakeResolver* resolver = nullptr;
    RawListener listener;
    TestConnectionOwner owner;
    TCPConnectionManager* manager = nullptr;
    NetworkConnection* connection = nullptr;
};

TEST_F(TCPSocketTest, FifthSendWaitsSixthIsRefusedAndReadyToSendComesOnce) {
    RawConnection peer = Connect();
    uint32_t error = 1;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(connection->Send("abcd", 4, false, &error), 4);
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(connection->Send("efgh", 4, false, &error), -1);
    EXPECT_EQ(error, platform::kErrWouldBlock);
    EXPECT_EQ(connection->Send("efgh", 4, false, &error), -1);
    EXPECT_EQ(error, 10036u);
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("ready 0") == 2; }));
    runFor(loop, 20);
    EXPECT_EQ(owner.Count("ready 0"), 2u) << "one more after the connect's, not one per write";
    EXPECT_EQ(connection->Send("ijkl", 4, false, &error), 4);
    EXPECT_EQ(peer.read(20), "abcdabcdabcdabcdijkl");
}

TEST_F(TCPSocketTest, DeferredCloseFlushesOutstandingWritesAndTellsTheOwnerNothing) {
    RawConnection peer = Connect();
    const std::string big(3 << 20, 'q');
    uint32_t error = 0;
    ASSERT_EQ(connection->Send(big.data(), static_cast<int32_t>(big.size()), false, &error),
              static_cast<int32_t>(big.size()));
    ASSERT_EQ(connection->Send("tail", 4, false, &error), 4);
    const size_t events = owner.log.size();
    manager->DestroyConnection(connection);
    connection = nullptr;
    std::string received;
    ASSERT_TRUE(runUntil(loop, [&] {
        received += peer.read(big.size() + 4 - received.size(), 5);
        return received.size() == big.size() + 4;
    }));
    EXPECT_EQ(received.substr(received.size() - 4), "tail");
    ASSERT_TRUE(runUntil(loop, [&] { return peer.readsEnd(5); }))
        << "the socket closes once the writes are out";
    EXPECT_EQ(owner.log.size(), events);
}

TEST_F(TCPSocketTest, PartialReceiveAnnouncesTheRestAndHoldsFurtherReadsBack) {
    RawConnection peer = Connect();
    ASSERT_TRUE(peer.sendAll(std::string(300, 'a')));
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("data 0") == 1; }));
    EXPECT_EQ(ReceiveAll(100), std::string(100, 'a'));
    EXPECT_EQ(ReceiveAll(10), std::string(10, 'a'));
    ASSERT_TRUE(peer.sendAll("more"));
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("data 0") == 2; }));
    runFor(loop, 30);
    EXPECT_EQ(owner.Count("data 0"), 2u) << "one announcement however often Receive ran";
    EXPECT_EQ(ReceiveAll(1000), std::string(190, 'a')) << "queued data only, no new read yet";
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("data 0") == 3; }));
    EXPECT_EQ(ReceiveAll(1000), "more");
    EXPECT_EQ(ReceiveAll(1000), "") << "an empty queue gives nothing";
}

TEST_F(TCPSocketTest, ReceiveViewPointsIntoTheQueueUntilTheNextCall) {
    RawConnection peer = Connect();
    ASSERT_TRUE(peer.sendAll(std::string(100, 'a') + std::string(200, 'b')));
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("data 0") == 1; }));
    const char* data = nullptr;
    uint32_t length = 100;
    EXPECT_EQ(connection->ReceiveView(data, length), 0u);
    EXPECT_EQ(std::string(data, length), std::string(100, 'a'));
    length = 1000;
    EXPECT_EQ(connection->ReceiveView(data, length), 0u);
    ASSERT_EQ(length, 200u);
    // The queue is empty and the next read is under way; what the view shows stays put while
    // more data arrives.
    ASSERT_TRUE(peer.sendAll(std::string(300, 'c')));
    // The first view's rest was announced (2), then the new data arrives (3).
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("data 0") == 3; }));
    EXPECT_EQ(std::string(data, length), std::string(200, 'b'));
    EXPECT_EQ(ReceiveAll(1000), std::string(300, 'c'));
    length = 1000;
    EXPECT_EQ(connection->ReceiveView(data, length), 0u);
    EXPECT_EQ(length, 0u) << "an empty queue gives nothing";
}

TEST_F(TCPSocketTest, SendDirectTakesWhatTheSocketTakesThenWaitsForReadyToSend) {
    RawConnection peer = Connect();
    const std::string block(1 << 20, 'd');
    uint32_t error = 0;
    size_t sent = 0;
    int32_t taken = 0;
    for (int i = 0; i < 1000 && taken >= 0; ++i) {
        taken = connection->SendDirect(block.data(), static_cast<int32_t>(block.size()), &error);
        sent += taken > 0 ? static_cast<size_t>(taken) : 0;
    }
    ASSERT_EQ(taken, -1);
    EXPECT_EQ(error, platform::kErrWouldBlock) << "the socket is full";
    EXPECT_EQ(connection->SendDirect("x", 1, &error), -1);
    EXPECT_EQ(error, 10036u) << "refused until the owner was told";
    EXPECT_EQ(peer.read(sent, 5000).size(), sent);
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("ready 0") == 2; }));
    EXPECT_EQ(connection->SendDirect("tail", 4, &error), 4);
    // The bytes are with the kernel: the close does not wait for anything.
    manager->DestroyConnection(connection);
    connection = nullptr;
    EXPECT_EQ(peer.read(4), "tail");
    EXPECT_TRUE(peer.readsEnd());
}

TEST_F(TCPSocketTest, PeerCloseGivesOnClosedWithZero) {
    RawConnection peer = Connect();
    peer.reset();
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("closed 0") == 1; }));
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_EQ(owner.identities.back(), connection->GetIdentity());
}

TEST_F(TCPSocketTest, BytesBeforeAResetReachTheOwnerBeforeOnClosed) {
    RawConnection peer = Connect();
    ASSERT_TRUE(peer.sendAll(std::string(50000, 'r')));
    peer.abort();
    std::string received;
    ASSERT_TRUE(runUntil(loop, [&] {
        received += ReceiveAll(4096);
        return owner.Count("closed 10054") == 1;
    }));
    received += ReceiveAll(65536);
    EXPECT_EQ(received, std::string(50000, 'r'));
}

TEST_F(TCPSocketTest, AfterAFailedWriteSendReportsTheBrokenStream) {
    RawConnection peer = Connect();
    peer.abort();
    ASSERT_TRUE(runUntil(loop, [&] { return owner.log.size() > 2; }));
    uint32_t error = 0;
    connection->Send("x", 1, false, &error);
    runFor(loop, 30);
    EXPECT_EQ(connection->Send("y", 1, false, &error), -1);
    EXPECT_EQ(error, platform::kErrConnectionReset);
}

TEST_F(TCPSocketTest, AddressesAndTheRoomForThem) {
    RawConnection peer = Connect();
    sockaddr_in local{};
    socklen_t length = 8;
    EXPECT_EQ(connection->GetLocalAddress(reinterpret_cast<sockaddr*>(&local), &length),
              platform::kErrBadAddress);
    length = sizeof local;
    ASSERT_EQ(connection->GetLocalAddress(reinterpret_cast<sockaddr*>(&local), &length), 0u);
    EXPECT_EQ(length, sizeof local);
    EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    sockaddr_in remote{};
    length = sizeof remote;
    ASSERT_EQ(connection->GetPeerAddress(reinterpret_cast<sockaddr*>(&remote), &length), 0u);
    EXPECT_EQ(ntohs(remote.sin_port), listener.port());
}

TEST_F(TCPSocketTest, BufferSizesAreReadBackNotAssumed) {
    RawConnection peer = Connect();
    int size = 16384;
    ASSERT_TRUE(connection->SetBufferSize(0, &size));
    EXPECT_GE(size, 16384) << "the kernel may keep more than it was asked for";
    int read = 0;
    ASSERT_TRUE(connection->GetBufferSize(0, &read));
    EXPECT_EQ(read, size);
    EXPECT_TRUE(connection->SetNoDelay(true));
    // Reads still work at the new size.
    ASSERT_TRUE(peer.sendAll("sized"));
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("data 0") == 1; }));
    EXPECT_EQ(ReceiveAll(100), "sized");
}

TEST_F(TCPSocketTest, ListenAcceptsOneConnectionBornConnected) {
    connection = NewConnection();
    EXPECT_FALSE(connection->Listen(1, "", 0));
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("listening 0") == 1; }));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(connection->GetLocalAddress(reinterpret_cast<sockaddr*>(&local), &length), 0u);
    RawConnection client = RawConnection::connectTo(ntohs(local.sin_port));
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("accepted 0") == 1; }));
    ASSERT_EQ(owner.accepted.size(), 1u);
    NetworkConnection* data = owner.accepted[0];
    const auto at = std::find(owner.log.begin(), owner.log.end(), "accepted 0") - owner.log.begin();
    EXPECT_EQ(owner.identities[static_cast<size_t>(at)], connection->GetIdentity())
        << "an accepted connection is reported by the listening one";
    EXPECT_TRUE(data->IsConnected());
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("ready 0") == 1; }));
    uint32_t error = 0;
    EXPECT_EQ(data->Send("150 data", 8, false, &error), 8);
    std::string got;
    EXPECT_TRUE(runUntil(loop, [&] {
        got += client.read(8 - got.size(), 5);
        return got.size() == 8;
    }));
    EXPECT_EQ(got, "150 data");
    ASSERT_TRUE(client.sendAll("back"));
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("data 0") == 1; }));
    char buf[8];
    uint32_t received = sizeof buf;
    data->Receive(buf, &received);
    EXPECT_EQ(std::string(buf, received), "back");
}

TEST_F(TCPSocketTest, ListenBindsTheAddressAskedFor) {
    connection = NewConnection();
    connection->SetListenAddress(htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(connection->Listen(1, "", 0));
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("listening 0") == 1; }));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(connection->GetLocalAddress(reinterpret_cast<sockaddr*>(&local), &length), 0u);
    EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_NE(local.sin_port, 0);
}

TEST_F(TCPSocketTest, ConnectByNameGoesThroughTheResolver) {
    platform::ResolveAnswer answer;
    answer.addresses = {htonl(INADDR_LOOPBACK)};
    resolver->setAnswer("ftp.test", answer);
    connection = NewConnection();
    EXPECT_FALSE(connection->ConnectByName("ftp.test", listener.port()));
    EXPECT_EQ(connection->GetLastError(), platform::kErrWouldBlock);
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("ready 0") == 1; }));
    EXPECT_EQ(owner.log.front(), "connected 0");

    NetworkConnection* unknown = NewConnection();
    unknown->ConnectByName("nowhere.test", 21);
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("connected 11001") == 1; }));
    manager->DestroyConnection(unknown);
}

TEST_F(TCPSocketTest, DestroyedDuringLookupHearsNothingAndLeavesNothingBehind) {
    platform::ResolveAnswer answer;
    answer.addresses = {htonl(INADDR_LOOPBACK)};
    resolver->setAnswer("ftp.test", answer);
    resolver->setHeld(true);
    NetworkConnection* pending = NewConnection();
    pending->ConnectByName("ftp.test", listener.port());
    manager->DestroyConnection(pending);
    EXPECT_EQ(resolver->pendingCount(), 0u);
    resolver->releaseAll();
    runFor(loop, 50);
    EXPECT_TRUE(owner.log.empty());
    EXPECT_FALSE(listener.accept(50).valid()) << "no connect after the connection went";
}

// A peer that stops reading: the deferred close waits while writes complete, and gives up once
// none completed for the stall time-out, which ends the socket's reference cycle.
TEST(TCPSocketCloseTest, DeferredCloseGivesUpAfterTheStallTimeOut) {
    platform::FakeClock clock;
    platform::EventLoop loop(clock);
    RawListener listener;
    TestConnectionOwner owner;
    auto* manager = new TCPConnectionManager(nullptr);
    NetworkConnection* connection = manager->CreateConnection(&owner);
    ASSERT_TRUE(connection->Create());
    sockaddr_in to = loopback::address(listener.port());
    connection->ConnectByAddress(reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(runUntil(loop, [&] { return owner.Count("ready 0") == 1; }));
    RawConnection peer = listener.accept();
    ASSERT_TRUE(peer.valid());
    const std::string block(16 << 20, 'w');
    uint32_t error = 0;
    for (int i = 0; i < TCPSocket::kMaxOutstandingWrites; ++i) {
        ASSERT_EQ(connection->Send(block.data(), static_cast<int32_t>(block.size()), false, &error),
                  static_cast<int32_t>(block.size()));
    }
    runFor(loop, 50);
    connection->AddRef();  // to look at it after the owner let go
    manager->DestroyConnection(connection);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const auto socketHeld = [&] {
        length = sizeof local;
        return connection->GetLocalAddress(reinterpret_cast<sockaddr*>(&local), &length) == 0;
    };
    clock.advance((TCPSocket::kDefaultCloseStallSeconds - 1) * 1000);
    runFor(loop, 30);
    EXPECT_TRUE(socketHeld()) << "still waiting for the writes";
    clock.advance(2000);
    ASSERT_TRUE(runUntil(loop, [&] { return !socketHeld(); })) << "the close gave up";
    EXPECT_EQ(connection->GetLastError(), platform::kErrNotSocket);
    EXPECT_EQ(connection->Release(), 0) << "nothing else holds the connection";
    ReleaseBuiltinConnectionManager(manager);
}

TEST(TCPConnectionManagerTest, FactoryFunctionsAndCounts) {
    EXPECT_EQ(CreateBuiltinConnectionManager(nullptr), nullptr);
    int session = 0;
    NetworkConnectionManager* manager =
        CreateBuiltinConnectionManager(reinterpret_cast<Session*>(&session));
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->CanListen());
    EXPECT_FALSE(manager->Poll());
    EXPECT_TRUE(manager->SetFirewallUI(nullptr));
    ReleaseBuiltinConnectionManager(manager);
    ReleaseBuiltinConnectionManager(nullptr);
    // Released below zero from a fresh count: deleted (a leak would show under the sanitizers).
    (new TCPConnectionManager(reinterpret_cast<Session*>(&session)))->Release();
}

}  // namespace
