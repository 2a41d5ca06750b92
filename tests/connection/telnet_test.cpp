/*
 * Tests Telnet, which sends command lines over a network connection and passes connection events
 * on to its owner. Most tests use a ScriptedManager, which hands Telnet a ScriptedConnection that
 * records each accepted send and can shorten sends or fail urgent ones. Initialize has to come
 * first, as it creates the connection that sending, receiving and closing depend on. The last test
 * runs the same class over a real loopback socket with the built-in manager, a fake resolver and
 * an event loop.
 */
#include "src/connection/net/Telnet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "YUtils/YHostnameResolver.h"
#include "platform/ErrorNumbers.h"
#include "platform/FakeResolver.h"
#include "src/connection/net/TCPConnectionManager.h"
#include "src/util/ResultCodes.h"
#include "tests/connection/connection_test_owner.h"
#include "tests/platform/loopback_peer.h"

namespace {

// A connection whose Send takes at most `takeAtMost` bytes and can fail urgent sends.
class ScriptedConnection : public NetworkConnection {
  public:
    explicit ScriptedConnection(INetworkConnectionSink* owner) : NetworkConnection(owner) {}
    int32_t AddRef() override { return ++references; }
    // Only counts. The object belongs to the unique_ptr in ScriptedManager, so reaching 0 must not
    // delete it.
    int32_t Release() override { return --references; }
    bool IsConnected() override { return true; }
    ConnectionIdentity GetIdentity() override { return this; }
    uint32_t GetLastError() override { return 0; }
    uint32_t GetLocalAddress(sockaddr*, socklen_t*) override { return 0; }
    uint32_t GetPeerAddress(sockaddr*, socklen_t*) override { return 0; }
    bool Create() override { return createWorks; }
    bool ConnectByName(std::string_view, uint16_t) override { return false; }
    bool ConnectByAddress(const sockaddr*, socklen_t) override { return false; }
    bool Listen(int, std::string_view, uint16_t) override { return false; }
    uint32_t Close() override {
        ++closes;
        return 0;
    }
    int32_t Send(const void* data, int32_t length, bool urgent, uint32_t* error) override {
        // Only urgent sends fail, so the plain bytes ahead of the urgent mark still get through. A
        // failed send is not recorded in sends.
        if (urgent && urgentError != 0) {
            *error = urgentError;
            return -1;
        }
        // Taking fewer bytes than offered imitates a full socket buffer; the caller has to offer
        // the rest again.
        const int32_t taken = std::min(length, takeAtMost);
        sends.push_back({std::string(static_cast<const char*>(data), taken), urgent});
        *error = 0;
        return taken;
    }
    uint32_t Receive(void*, uint32_t* length) override {
        *length = 0;
        return 0;
    }
    bool Shutdown(int) override { return true; }
    bool SetBufferSize(int, int*) override { return true; }
    bool GetBufferSize(int, int*) override { return true; }
    bool SetNoDelay(bool on) override {
        noDelay = on;
        return false;  // ignored by Initialize
    }

    struct Sent {
        std::string bytes;
        bool urgent;
        bool operator==(const Sent&) const = default;
    };
    int references = 1;
    int closes = 0;
    bool createWorks = true;
    bool noDelay = false;
    // Larger than any line sent here, so sends are whole unless a test lowers it.
    int32_t takeAtMost = 1 << 20;
    uint32_t urgentError = 0;
    std::vector<Sent> sends;
};

class ScriptedManager : public NetworkConnectionManager {
  public:
    ScriptedManager() : NetworkConnectionManager(nullptr) {}
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    bool CanListen() override { return true; }
    bool Poll() override { return false; }
    bool SetFirewallUI(IFirewallUI*) override { return true; }
    void SetLogSink(ILogSink*) override {}
    NetworkConnection* CreateConnection(INetworkConnectionSink* owner) override {
        // The manager keeps ownership and Telnet gets a bare pointer, so tests can read what was
        // sent. Another call would destroy the previous connection.
        connection = std::make_unique<ScriptedConnection>(owner);
        return connection.get();
    }
    // Closes and releases but does not free: the object stays readable until the manager goes or
    // creates another one.
    void DestroyConnection(NetworkConnection* c) override {
        c->Close();
        c->Release();
        ++destroyed;
    }
    std::unique_ptr<ScriptedConnection> connection;
    int destroyed = 0;
};

using Sent = ScriptedConnection::Sent;

class TelnetTest : public ::testing::Test {
  protected:
    TestConnectionOwner owner;
    ScriptedManager manager;
    // Declared last so that it is destroyed first, while the owner and manager it points to still
    // exist.
    Telnet telnet{&owner, &manager};
};

TEST_F(TelnetTest, InitializeMakesTheConnectionWithNoDelay) {
    ASSERT_TRUE(telnet.Initialize());
    EXPECT_TRUE(manager.connection->noDelay);
    EXPECT_EQ(telnet.GetConnectionIdentity(), manager.connection.get());
    Telnet ownerless(nullptr, &manager);
    EXPECT_FALSE(ownerless.Initialize());
}

TEST_F(TelnetTest, SendLineContinuesAfterPartialSends) {
    ASSERT_TRUE(telnet.Initialize());
    manager.connection->takeAtMost = 3;
    EXPECT_EQ(telnet.SendLine("USER anonymous"), 0u);
    std::string all;
    for (const Sent& s : manager.connection->sends) {
        all += s.bytes;
    }
    EXPECT_EQ(all, "USER anonymous\r\n");
    // The line has 14 bytes and CR LF makes 16: five sends of 3 bytes and one of 1.
    EXPECT_EQ(manager.connection->sends.size(), 6u);
}

TEST_F(TelnetTest, SendLineDoublesIac) {
    // Byte 0xFF is Telnet's IAC: sent alone, the server reads it and what follows as a command.
    ASSERT_TRUE(telnet.Initialize());
    const struct {
        std::string line;
        std::string sent;
    } cases[] = {
        {"DELE ab\xff\xfexcd", "DELE ab\xff\xff\xfexcd\r\n"},
        {"STOR \xff\xff", "STOR \xff\xff\xff\xff\r\n"},
        {"PASS \xff", "PASS \xff\xff\r\n"},
    };
    for (const auto& c : cases) {
        manager.connection->sends.clear();
        EXPECT_EQ(telnet.SendLine(c.line), 0u);
        // The doubled bytes and the CR LF must go out together in one send that is not urgent.
        EXPECT_EQ(manager.connection->sends, (std::vector<Sent>{{c.sent, false}}));
    }
}

TEST_F(TelnetTest, UrgentLineSendsInterruptThenUrgentMarkThenTheLine) {
    ASSERT_TRUE(telnet.Initialize());
    EXPECT_EQ(telnet.SendUrgentLine("ABOR"), 0u);
    // IAC IP goes as normal data, IAC DM as urgent data and the command as normal data again.
    // These are three sends because the urgent flag applies to a whole Send call.
    EXPECT_EQ(manager.connection->sends,
              (std::vector<Sent>{{"\xFF\xF4", false}, {"\xFF\xF2", true}, {"ABOR\r\n", false}}));
}

TEST_F(TelnetTest, FailedUrgentMarkStopsTheLine) {
    ASSERT_TRUE(telnet.Initialize());
    manager.connection->urgentError = platform::kErrConnectionReset;
    EXPECT_EQ(telnet.SendUrgentLine("ABOR"), platform::kErrConnectionReset);
    // Only the interrupt went out. ABOR must not follow a failed mark, and the caller gets the
    // connection's error unchanged.
    EXPECT_EQ(manager.connection->sends, (std::vector<Sent>{{"\xFF\xF4", false}}));
}

TEST_F(TelnetTest, LinesHoldingLineEndsAndMissingConnectionsAreRefused) {
    // Before Initialize there is no connection, so sending, receiving and closing all have to
    // report failure.
    EXPECT_EQ(telnet.SendLine("NOOP"), KMQ_E_FAILED);
    uint32_t length = 4;
    char buf[4];
    EXPECT_EQ(telnet.Receive(buf, &length), KMQ_E_FAILED);
    EXPECT_FALSE(telnet.Close());
    ASSERT_TRUE(telnet.Initialize());
    // An embedded line end would make the server see a second command, here DELE y.
    EXPECT_EQ(telnet.SendLine("CWD x\r\nDELE y"), KMQ_E_FAILED);
    // Even a trailing LF is refused, and before the interrupt is sent, as the empty sends below
    // show.
    EXPECT_EQ(telnet.SendUrgentLine("ABOR\n"), KMQ_E_FAILED);
    EXPECT_TRUE(manager.connection->sends.empty());
}

TEST_F(TelnetTest, EventsPassToTheOwnerAndCloseDestroysTheConnection) {
    ASSERT_TRUE(telnet.Initialize());
    ConnectionIdentity id = telnet.GetConnectionIdentity();
    telnet.OnConnected(id, 0);
    telnet.OnDataReceived(id, 0);
    telnet.OnReadyToSend(id, 0);
    // The error code must reach the owner as it is. The two calls after this one must add nothing
    // to the owner's log.
    telnet.OnClosed(id, 10054);
    telnet.OnListening(id, 0);
    telnet.OnAccepted(id, 0, nullptr);
    EXPECT_EQ(owner.log,
              (std::vector<std::string>{"connected 0", "data 0", "ready 0", "closed 10054"}));
    EXPECT_TRUE(telnet.Close());
    EXPECT_EQ(manager.destroyed, 1);
    EXPECT_EQ(telnet.GetConnectionIdentity(), nullptr);
    EXPECT_FALSE(telnet.IsConnected());
}

TEST(TelnetOverLoopback, ConnectsByNameAndSendsTheUrgentSequenceInOrder) {
    platform::EventLoop loop;
    auto fake = std::make_unique<platform::FakeResolver>(loop);
    platform::ResolveAnswer answer;
    answer.addresses = {htonl(INADDR_LOOPBACK)};
    fake->setAnswer("ftp.test", answer);
    auto resolver = YRef<IHostnameResolver>::Adopt(new YHostnameResolver(std::move(fake)));
    // The resolver is set globally, so the test puts it back to null at its end; otherwise later
    // tests would resolve names through this fake.
    YSetHostnameResolver(resolver.Get());
    loopback::RawListener listener;
    TestConnectionOwner owner;
    int session = 0;
    NetworkConnectionManager* manager =
        CreateBuiltinConnectionManager(reinterpret_cast<Session*>(&session));
    {
        // The inner scope destroys telnet before the manager it uses is released.
        Telnet telnet(&owner, manager);
        ASSERT_TRUE(telnet.Initialize());
        // False is no failure here: the connection is completed by the event loop, which reports
        // it as "ready 0".
        EXPECT_FALSE(telnet.Connect("ftp.test", listener.port()));
        ASSERT_TRUE(loopback::runUntil(loop, [&] { return owner.Count("ready 0") == 1; }));
        EXPECT_TRUE(telnet.IsConnected());
        loopback::runFor(loop, 10);
        loopback::RawConnection server = listener.accept();
        ASSERT_TRUE(server.valid());
        const int on = 1;
        // By default TCP keeps the urgent byte out of the normal stream, and the read below would
        // miss the \xF2. Inline, all 10 bytes arrive in order: 2 for the interrupt, 2 for the mark
        // and 6 for ABOR with CR LF.
        setsockopt(server.fd(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
        EXPECT_EQ(telnet.SendUrgentLine("ABOR"), 0u);
        EXPECT_EQ(server.read(10),
                  "\xFF\xF4\xFF\xF2"
                  "ABOR\r\n");
        ASSERT_TRUE(server.sendAll("226 Aborted\r\n"));
        ASSERT_TRUE(loopback::runUntil(loop, [&] { return owner.Count("data 0") == 1; }));
        char buf[64];
        // Holds the buffer's capacity going in and the number of bytes received coming out.
        uint32_t length = sizeof buf;
        EXPECT_EQ(telnet.Receive(buf, &length), 0u);
        EXPECT_EQ(std::string(buf, length), "226 Aborted\r\n");
    }
    // Lets the loop run once more after telnet is gone and before the manager is released.
    loopback::runFor(loop, 10);
    ReleaseBuiltinConnectionManager(manager);
    YSetHostnameResolver(nullptr);
}

}  // namespace
