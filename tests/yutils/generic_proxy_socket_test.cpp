// The command-template proxy socket against a scripted fake proxy: the inner socket records every
// byte the socket sends and hands it the proxy's output in the pieces a test chooses.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "YUtils/YBasicBuffer.h"
#include "YUtils/YGenericProxyCommand.h"
#include "YUtils/YGenericProxySocket.h"
#include "YUtils/YSocketResults.h"
#include "YUtils/YSocksSocket.h"
#include "tests/platform/loopback_peer.h"
#include "tests/yutils/socket_test_sink.h"

namespace {

// The inner socket: the proxy's end of the wire.
class FakeProxy : public ISocket {
  public:
    // The count is only kept, and nothing is deleted at zero, because the proxy is a member of the
    // fixture.
    int32_t AddRef() override { return ++references; }
    int32_t Release() override { return --references; }

    // Holds the buffer and reports the read as pending; it stays queued until the test calls Say.
    uint32_t Read(uint32_t id, IBuffer* buffer) override {
        reads.emplace_back(buffer);
        return 997;
    }
    // The bytes are recorded at once but the completion waits for WritesDone, so a test can look
    // at the state between sending and completion.
    uint32_t Write(uint32_t id, IBuffer* buffer) override {
        sent.append(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetLength());
        writes.emplace_back(buffer);
        return 997;
    }
    uint32_t Close() override {
        closed = true;
        // Lets go of the socket under test. After this Accepted and Say have no sink to call, so a
        // test needs a new socket first.
        sink.Reset();
        return 0;
    }
    void SetSink(ISocketSink* s) override { sink = YRef<ISocketSink>(s); }
    void SetListenSink(IListenSocketSink*) override {}
    uint32_t Create(int, bool) override { return 0; }
    uint32_t Bind(uint32_t, const sockaddr*, socklen_t) override { return 10045; }
    uint32_t Listen(int) override { return 10045; }
    uint32_t Accept(uint32_t, ISocket*) override { return 10045; }
    uint32_t ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                           IHostnameResolverSink*) override {
        // Records the destination, which lets a test see that the socket dials the proxy and not
        // the target host.
        connects.push_back(std::string(host) + ":" + std::to_string(port));
        return 997;
    }
    uint32_t Connect(uint32_t, IInternetAddress*) override { return 10045; }
    uint32_t Shutdown(int) override { return 0; }
    uint32_t SetInheritable(bool) override { return 0; }
    uint32_t SetOption(int, const void*, socklen_t, int) override { return 0; }
    uint32_t GetOption(int, void*, socklen_t*, int) override { return 0; }
    uint32_t GetPeerAddress(IInternetAddress**) override { return 10057; }
    uint32_t GetLocalAddress(IInternetAddress**) override { return 10057; }
    uint32_t WriteOutOfBand(uint32_t, IBuffer*) override { return 10045; }

    // Completions carry id 0 whatever id the request had, so the 7 that appears in the sink's log
    // must come from the socket's own record of the owner's request.
    void Accepted(uint32_t error = 0) { sink->OnConnectComplete(0, error); }
    // The proxy sends bytes: they complete the oldest read.
    void Say(std::string_view text) {
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_FALSE(reads.empty()) << "no read outstanding";
        // The buffer leaves the queue before the callback, because the callback may queue the next
        // read. The local reference keeps it alive meanwhile.
        YRef<IBuffer> buffer = std::move(reads.front());
        reads.pop_front();
        ASSERT_LE(text.size(), buffer->GetCapacity());
        std::copy(text.begin(), text.end(), buffer->GetData());
        // An empty text gives a read of zero bytes, which is how a test plays the proxy closing
        // its end.
        buffer->SetLength(static_cast<uint32_t>(text.size()));
        sink->OnReadComplete(0, 0, buffer.Get());
    }
    void WritesDone(uint32_t error = 0) {
        // The queue is tested afresh on each round, so a write issued inside a completion is
        // finished here as well. A failed write reports zero bytes.
        while (!writes.empty()) {
            YRef<IBuffer> buffer = std::move(writes.front());
            writes.pop_front();
            sink->OnWriteComplete(0, error, buffer.Get(), error == 0 ? buffer->GetLength() : 0);
        }
    }
    // Empties the record, so each check sees only what was sent since the one before.
    std::string TakeSent() { return std::exchange(sent, {}); }

    int32_t references = 0;
    YRef<ISocketSink> sink;
    std::deque<YRef<IBuffer>> reads;
    std::deque<YRef<IBuffer>> writes;
    std::vector<std::string> connects;
    std::string sent;
    bool closed = false;
};

class FakeFirewall : public IFirewallUI {
  public:
    // The getters read the fields at the time of the call, so a test changes the settings by
    // assigning them before Make.
    YString GetType() override { return YString(std::string_view(type)); }
    YString GetHost() override { return YString(std::string_view(host)); }
    uint16_t GetPort() override { return port; }
    bool GetUser(IString&) override { return false; }
    bool GetPassword(IString&) override { return false; }
    YString GetPrompt() override { return YString(std::string_view(prompt)); }
    YString GetCommand() override { return YString(std::string_view(command)); }

    std::string type = "Generic Proxy";
    std::string host = "proxy.example.com";
    uint16_t port = 8021;
    std::string prompt;
    // The doubled backslashes put the characters \r\n into the setting as text; the socket turns
    // them into a real line end before sending.
    std::string command = "connect %h %p\\r\\n";
};

class GenericProxyTest : public ::testing::Test {
  protected:
    // The proxy may hold a reference back to the socket as its sink. Close breaks that circle
    // before the members are destroyed.
    ~GenericProxyTest() override {
        if (socket) {
            socket->Close();
        }
    }
    // Replaces the socket of an earlier round and returns the result of Create unchecked, since
    // some tests expect it to fail.
    uint32_t Make() {
        socket = YRef<YGenericProxySocket>::Adopt(new YGenericProxySocket(firewall, &proxy));
        socket->SetSink(&sink);
        socket->SetListenSink(&sink);
        return socket->Create(AF_INET, false);
    }
    // A request call; no callback may arrive inside it.
    template <class Call>
    void Request(Call call) {
        // While this flag is set, the sink notes a callback as having come inside the request.
        // Owners rely on requests returning before their completion arrives.
        sink.inCall = true;
        call();
        sink.inCall = false;
        EXPECT_FALSE(sink.calledInsideRequest);
    }
    void ConnectTo(std::string_view host, uint16_t port = 21) {
        // The id is fixed at 7, which is why the expected log lines read "connect 7".
        Request([&] { socket->ConnectByName(7, host, port, nullptr); });
    }
    // Runs the loop briefly so that posted completions arrive, or show that none was posted.
    void Settle() { loopback::runFor(loop, 20); }

    platform::EventLoop loop;
    FakeProxy proxy;
    FakeFirewall firewall;
    TestSocketSink sink;
    YRef<YGenericProxySocket> socket;
};

// ---- The command template ----

TEST(ProxyCommandTest, ExpandsPlaceholders) {
    struct Case {
        const char* command;
        const char* host;
        const char* expect;  // null: refused
    } cases[] = {
        {"%h %p %%", "ftp.example.com", "ftp.example.com 21 %"},
        {"open %H:%P\r\n", "10.1.2.3", "open 10.1.2.3:21\r\n"},
        {"trailing %", "h", "trailing %"},
        {"%%h", "h", "%h"},
        {"%h", "a%pb", "a%pb"},  // inserted text is not scanned again
        {"go %x", "h", nullptr},
        {"%", "h", "%"},
    };
    // In "%%h" the pair becomes one percent sign and the h after it is plain text, giving "%h". A
    // lone percent sign at the end is kept, while an unknown letter such as %x refuses the whole
    // command.
    for (const Case& c : cases) {
        const std::optional<std::string> out = ExpandProxyCommand(c.command, c.host, 21);
        if (c.expect == nullptr) {
            EXPECT_FALSE(out) << c.command;
        } else {
            // value_or turns an unexpected refusal into a readable mismatch instead of reading an
            // empty optional.
            EXPECT_EQ(out.value_or("<refused>"), c.expect) << c.command;
        }
    }
}

TEST(ProxyCommandTest, RefusesHostsThatCouldBreakOutOfTheCommand) {
    for (const char* host : {"ftp.example.com", "10.0.0.1", "my_host-1", "xn--bcher-kva"}) {
        EXPECT_TRUE(IsSafeProxyTarget(host)) << host;
    }
    // The host goes into a command as text, so line ends, blanks, quotes and shell characters are
    // refused. The explicit length of 3 keeps the NUL inside the string, where a plain literal
    // would stop at "a".
    for (const std::string& host :
         {std::string("a\r\nQUIT"), std::string("a\nb"), std::string("a\rb"),
          std::string("a\0b", 3), std::string("a b"), std::string("a\tb"), std::string("a;rm"),
          std::string("$(id)"), std::string("`id`"), std::string("a|b"), std::string("a&b"),
          std::string("a>b"), std::string("a'b"), std::string("a\"b"), std::string("a\\b"),
          std::string("a\x7f")}) {
        EXPECT_FALSE(IsSafeProxyTarget(host)) << host;
    }
}

TEST(ProxyCommandTest, FindsThePromptInTheStream) {
    struct Case {
        const char* prompt;
        std::vector<std::string> pieces;
        size_t piece;  // the piece that completes the prompt
        size_t used;   // bytes of it up to the prompt's end
    } cases[] = {
        {"proxy> ", {"proxy> "}, 0, 7}, {"proxy> ", {"hello\r\npro", "xy> rest"}, 1, 4},
        {"aab", {"aaab"}, 0, 4},  // a broken match starts again inside itself
        {"abab", {"abaabab"}, 0, 7},    {"> ", {">", ">", " x"}, 2, 1},
    };
    for (const Case& c : cases) {
        // The matcher keeps its progress between pieces, so each case needs a new one. For "aab"
        // in "aaab" the third a breaks the match, but the last two still form a valid start, so
        // the b completes it after 4 bytes. A matcher that restarted from nothing would miss it.
        ProxyPromptMatcher matcher(c.prompt);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const std::optional<size_t> used = matcher.Feed(c.pieces[i]);
            if (i == c.piece) {
                // The result counts bytes of the current piece only: after "pro", the piece "xy>
                // rest" gives 4, and "rest" belongs to the owner. The fallback 999 equals no
                // expected count.
                EXPECT_EQ(used.value_or(999), c.used) << c.prompt;
            } else {
                EXPECT_FALSE(used) << c.prompt << " piece " << i;
            }
        }
    }
}

// ---- The socket against the fake proxy ----

TEST_F(GenericProxyTest, WritesTheCommandAtOnceWithoutAPrompt) {
    ASSERT_EQ(Make(), 0u);
    ConnectTo("ftp.example.com", 21);
    EXPECT_EQ(proxy.connects, std::vector<std::string>{"proxy.example.com:8021"});
    // The connection to the proxy is only requested so far; the command must wait until it is
    // accepted.
    EXPECT_EQ(proxy.TakeSent(), "");
    proxy.Accepted();
    EXPECT_EQ(proxy.TakeSent(), "connect ftp.example.com 21\r\n");
    EXPECT_TRUE(proxy.reads.empty()) << "the proxy's answer is the owner's to read";
    EXPECT_TRUE(sink.log.empty()) << "not connected before the command is written";
    proxy.WritesDone();
    // The owner hears of the connection only once the command is written, as its own data would
    // otherwise mix with the command.
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 0"});
    EXPECT_TRUE(socket->IsEstablished());
}

TEST_F(GenericProxyTest, PromptOverTwoReadsThenEarlyDataReachesTheFirstRead) {
    firewall.prompt = "proxy> ";
    ASSERT_EQ(Make(), 0u);
    ConnectTo("ftp.example.com", 2121);
    proxy.Accepted();
    ASSERT_EQ(proxy.reads.size(), 1u);
    EXPECT_EQ(proxy.reads.front()->GetCapacity(), 1024u);
    proxy.Say("welcome\r\npro");
    EXPECT_EQ(proxy.TakeSent(), "") << "half a prompt";
    // The first 4 bytes complete the prompt. The other 11 were read too early and must be kept for
    // the owner, because the proxy will not send them again.
    proxy.Say("xy> 220 ready\r\n");
    EXPECT_EQ(proxy.TakeSent(), "connect ftp.example.com 2121\r\n");
    proxy.WritesDone();
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 0"});

    // With room for 4 bytes, the 11 kept bytes need three reads: 4, 4 and 3. The same buffer
    // serves each time, so the loop must deliver one completion before the next read.
    YRef<IBuffer> buffer = YRef<IBuffer>::Adopt(new YBasicBuffer(4, false));
    Request([&] { socket->Read(1, buffer.Get()); });
    Settle();
    Request([&] { socket->Read(1, buffer.Get()); });
    Settle();
    Request([&] { socket->Read(1, buffer.Get()); });
    Settle();
    EXPECT_EQ(sink.data, "220 ready\r\n");
    // No read may go to the proxy while kept bytes remain, or later data could overtake them.
    EXPECT_TRUE(proxy.reads.empty());
    socket->Read(1, buffer.Get());
    EXPECT_EQ(proxy.reads.size(), 1u) << "then reads go to the proxy's connection";
}

TEST_F(GenericProxyTest, RefusedRequestsSendNothing) {
    // A bad template and a bad host fail differently: the first ends in a close with the command
    // error, the second in a failed connect. In both cases not even the proxy is dialled.
    struct Case {
        const char* name;
        std::string command;
        std::string host;
        std::string expect;
    } cases[] = {
        {"UnknownPlaceholder", "connect %h %x", "ftp.example.com",
         "close 7 " + std::to_string(YERR_PROXY_COMMAND)},
        {"HostWithLineEnd", "connect %h %p\\r\\n", "ftp.example.com\r\nconnect evil 22",
         "connect 7 11001"},
        {"HostWithNul", "connect %h %p\\r\\n", std::string("ftp\0x", 5), "connect 7 11001"},
        {"HostWithShellText", "connect %h %p\\r\\n", "x;nc -e sh", "connect 7 11001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        firewall.command = c.command;
        // Clears the recorded connects and bytes of the previous case. That case closed its socket
        // first, so no live request is lost.
        proxy = {};
        sink.log.clear();
        ASSERT_EQ(Make(), 0u);
        ConnectTo(c.host);
        Settle();
        EXPECT_TRUE(proxy.connects.empty());
        EXPECT_EQ(proxy.TakeSent(), "");
        EXPECT_EQ(sink.log, std::vector<std::string>{c.expect});
        socket->Close();
    }
}

TEST_F(GenericProxyTest, CreateNeedsHostPortAndCommand) {
    struct Case {
        std::string host;
        uint16_t port;
        std::string command;
        uint32_t expect;
    } cases[] = {
        {"proxy.example.com", 8021, "c %h", 0},
        {"", 8021, "c %h", YERR_PROXY_NOT_CONFIGURED},
        {"proxy.example.com", 0, "c %h", YERR_PROXY_NOT_CONFIGURED},
        {"proxy.example.com", 8021, "", YERR_PROXY_NOT_CONFIGURED},
    };
    // Each failing row lacks exactly one of host, port and command, and the first row shows that
    // the three together are enough.
    for (const Case& c : cases) {
        firewall.host = c.host;
        firewall.port = c.port;
        firewall.command = c.command;
        EXPECT_EQ(Make(), c.expect) << c.host << ":" << c.port << " " << c.command;
        socket->Close();
    }
}

TEST_F(GenericProxyTest, FailuresOnTheWayEndTheConnect) {
    // The proxy refuses the connection.
    ASSERT_EQ(Make(), 0u);
    ConnectTo("ftp.example.com");
    // The inner error reaches the owner unchanged, under the owner's id.
    proxy.Accepted(10061);
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 10061"});

    // The command cannot be written: the socket closes itself.
    socket->Close();
    sink.log.clear();
    proxy = {};
    ASSERT_EQ(Make(), 0u);
    ConnectTo("ftp.example.com");
    proxy.Accepted();
    // The failed write must both report the connect error and close the connection to the proxy,
    // since no tunnel can follow.
    proxy.WritesDone(10054);
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 10054"});
    EXPECT_TRUE(proxy.closed);

    // The proxy closes before its prompt is complete: no endless re-reading.
    socket->Close();
    sink.log.clear();
    proxy = {};
    firewall.prompt = "proxy> ";
    ASSERT_EQ(Make(), 0u);
    ConnectTo("ftp.example.com");
    proxy.Accepted();
    proxy.Say("prox");
    // The zero-length read means the proxy has closed. It has to end the connect, because another
    // read would return nothing again, without end.
    proxy.Say("");
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 10054"});
    EXPECT_TRUE(proxy.reads.empty());
    EXPECT_EQ(proxy.TakeSent(), "");
}

TEST_F(GenericProxyTest, NoTrafficBeforeTheTunnelAndNoListening) {
    ASSERT_EQ(Make(), 0u);
    const sockaddr_in any{};
    // Bind gives its refusal as the return value, whereas the three requests below answer through
    // the sink after they return.
    EXPECT_EQ(socket->Bind(1, reinterpret_cast<const sockaddr*>(&any), sizeof any), 10045u);
    YRef<IBuffer> buffer = YRef<IBuffer>::Adopt(new YBasicBuffer(16, false));
    Request([&] {
        socket->Read(2, buffer.Get());
        socket->Write(3, buffer.Get());
        socket->Accept(4, nullptr);
    });
    Settle();
    EXPECT_EQ(sink.log,
              (std::vector<std::string>{"read 2 10057", "write 3 10057 0", "accept 4 10045"}));
    // The inner socket must not see these requests; before the tunnel stands, the owner's bytes
    // would go to the proxy itself.
    EXPECT_TRUE(proxy.reads.empty());
    EXPECT_TRUE(proxy.writes.empty());
}

TEST_F(GenericProxyTest, FactoryOffersTheGenericProxy) {
    // The type is matched without regard to letter case.
    for (const char* type : {"Generic Proxy", "generic proxy"}) {
        firewall.type = type;
        YRef<ISocket> made = YRef<ISocket>::Adopt(CreateFirewallSocket(&firewall, &proxy));
        // dynamic_cast of a null pointer gives null, so a factory that makes nothing fails this
        // check without a crash; the test below then skips Close.
        EXPECT_NE(dynamic_cast<YGenericProxySocket*>(made.Get()), nullptr) << type;
        if (made) {
            made->Close();
        }
    }
}

}  // namespace
