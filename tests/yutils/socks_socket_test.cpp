// The SOCKS socket against a scripted fake firewall: the inner socket records every byte the
// socket sends and hands it the firewall's replies in the pieces a test chooses.

#include "YUtils/YSocksSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YBasicBuffer.h"
#include "YUtils/YHostnameResolver.h"
#include "YUtils/YSocksMessages.h"
#include "platform/FakeResolver.h"
#include "tests/platform/loopback_peer.h"
#include "tests/yutils/socket_test_sink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints because a braced list of uint8_t would reject non-constant values as narrowing, and
// Code5 passes its parameters through here.
Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The inner socket: the firewall's end of the wire.
class FakeInner : public ISocket {
  public:
    // Counts without deleting, since the object is a member of the fixture and not on the heap.
    int32_t AddRef() override { return ++references; }
    int32_t Release() override { return --references; }

    uint32_t Read(uint32_t id, IBuffer* buffer) override {
        // The read stays queued until Reply completes it. Returning 997 tells the socket that the
        // result comes later through the sink.
        reads.emplace_back(buffer);
        return 997;
    }
    uint32_t Write(uint32_t id, IBuffer* buffer) override {
        // The bytes are copied at the time of the call, so TakeSent still shows them after the
        // socket has wiped the buffer. The buffer itself waits in writes for WritesDone.
        sent.insert(sent.end(), buffer->GetData(), buffer->GetData() + buffer->GetLength());
        writes.emplace_back(buffer);
        return 997;
    }
    uint32_t Close() override {
        closed = true;
        // Drops the reference to the sink. Accepted and Reply call through it, so a test must use
        // neither after the socket has closed this one.
        sink.Reset();
        return 0;
    }
    void SetSink(ISocketSink* s) override { sink = YRef<ISocketSink>(s); }
    void SetListenSink(IListenSocketSink*) override {}
    uint32_t Create(int, bool) override { return 0; }
    // The calls that answer 10045 are ones the SOCKS socket has no need to make on its inner
    // socket. If it did, the error would surface in the test.
    uint32_t Bind(uint32_t, const sockaddr*, socklen_t) override { return 10045; }
    uint32_t Listen(int) override { return 10045; }
    uint32_t Accept(uint32_t, ISocket*) override { return 10045; }
    uint32_t ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                           IHostnameResolverSink*) override {
        // Records the target, so a test can see that the connection goes to the firewall and not
        // to the host that was asked for.
        connects.push_back(std::string(host) + ":" + std::to_string(port));
        return 997;
    }
    uint32_t Connect(uint32_t, IInternetAddress*) override { return 10045; }
    uint32_t Shutdown(int) override { return 0; }
    uint32_t SetInheritable(bool) override { return 0; }
    uint32_t SetOption(int, const void*, socklen_t, int) override { return 0; }
    uint32_t GetOption(int, void*, socklen_t*, int) override { return 0; }
    uint32_t GetPeerAddress(IInternetAddress** address) override {
        *address = CreateAddressFromTextAndPort(peer, 1080);
        return 0;
    }
    uint32_t GetLocalAddress(IInternetAddress** address) override { return 10057; }
    uint32_t WriteOutOfBand(uint32_t, IBuffer*) override { return 10045; }

    // The firewall accepts the connection.
    void Accepted(uint32_t error = 0) { sink->OnConnectComplete(0, error); }
    // The firewall sends bytes: they complete the oldest read.
    void Reply(const Bytes& bytes) {
        // The socket must have asked for data before the firewall can send any. A failed assertion
        // leaves only this function, so the test itself runs on.
        ASSERT_FALSE(reads.empty()) << "no read outstanding";
        // The read leaves the queue before the callback runs, because the callback may issue the
        // next read, which then lands in the queue as a new entry.
        YRef<IBuffer> buffer = std::move(reads.front());
        reads.pop_front();
        // The whole piece goes into one buffer, so a test's piece must not exceed the capacity the
        // socket chose for that read.
        ASSERT_LE(bytes.size(), buffer->GetCapacity());
        std::copy(bytes.begin(), bytes.end(), buffer->GetData());
        buffer->SetLength(static_cast<uint32_t>(bytes.size()));
        sink->OnReadComplete(0, 0, buffer.Get());
    }
    void WritesDone() {
        // Runs until the queue is empty, which includes writes that a completion starts. Finished
        // buffers move to done, where they stay alive for a test to examine.
        while (!writes.empty()) {
            YRef<IBuffer> buffer = std::move(writes.front());
            writes.pop_front();
            done.push_back(buffer);
            sink->OnWriteComplete(0, 0, buffer.Get(), buffer->GetLength());
        }
    }
    // Empties sent as it returns it, so each check sees only the bytes written since the last one.
    Bytes TakeSent() { return std::exchange(sent, {}); }

    int32_t references = 0;
    YRef<ISocketSink> sink;
    std::deque<YRef<IBuffer>> reads;
    std::deque<YRef<IBuffer>> writes;
    std::vector<YRef<IBuffer>> done;
    std::vector<std::string> connects;
    Bytes sent;
    bool closed = false;
    std::string peer = "192.0.2.7";
};

class FakeFirewall : public IFirewallUI {
  public:
    YString GetType() override { return YString(std::string_view(type)); }
    YString GetHost() override { return YString("fw.example.com"); }
    uint16_t GetPort() override { return 1080; }
    bool GetUser(IString& out) override {
        // The fields are public and read at the time of the call, so a test can change the login
        // before it calls Make.
        out.Assign(user.data(), static_cast<int>(user.size()), false);
        return true;
    }
    bool GetPassword(IString& out) override {
        out.Assign(password.data(), static_cast<int>(password.size()), true);
        return true;
    }
    YString GetPrompt() override { return {}; }
    YString GetCommand() override { return {}; }

    std::string type = "SOCKSv5";
    std::string user = "alice";
    std::string password = "s3cret";
};

std::string Text(IInternetAddress* address) {
    // Keeps a call that succeeds without giving an address apart from one that fails, which Local
    // and Remote show as a number.
    if (address == nullptr) {
        return "none";
    }
    YString text;
    address->ToString(text, true);
    return std::string(text, text.GetLength());
}

class SocksSocketTest : public ::testing::Test {
  protected:
    SocksSocketTest() {
        auto fake = std::make_unique<platform::FakeResolver>(loop);
        // The raw pointer is taken before ownership moves to the resolver, so tests can still set
        // answers. It is valid as long as resolver holds the object.
        names = fake.get();
        resolver = YRef<YHostnameResolver>::Adopt(new YHostnameResolver(std::move(fake)));
    }
    ~SocksSocketTest() override {
        // Closes the socket while the loop, the inner socket and the sink still exist. A test that
        // stops at a failed assertion passes through here too.
        if (socket) {
            socket->Close();
        }
    }

    // Makes the socket; the result of Create.
    uint32_t Make(const std::string& type) {
        // The type must be in place before the socket is made from the firewall. The returned
        // value matters, as Create is where an unusable login is refused.
        firewall.type = type;
        socket = YRef<YSocksSocket>::Adopt(new YSocksSocket(firewall, &inner, resolver.Get()));
        socket->SetSink(&sink);
        socket->SetListenSink(&sink);
        return socket->Create(AF_INET, false);
    }
    void ConnectTo(const std::string& host, uint16_t port) {
        // The fixed id 7 is the one seen in expected entries such as "connect 7 0".
        socket->ConnectByName(7, host, port, nullptr);
    }
    // Gives the address as text, or the error number as text when the call fails, so one
    // comparison covers both. The returned reference is adopted and released on either path.
    std::string Local() {
        IInternetAddress* raw = nullptr;
        const uint32_t error = socket->GetLocalAddress(&raw);
        YRef<IInternetAddress> own = YRef<IInternetAddress>::Adopt(raw);
        return error != 0 ? std::to_string(error) : Text(raw);
    }
    std::string Remote() {
        IInternetAddress* raw = nullptr;
        const uint32_t error = socket->GetPeerAddress(&raw);
        YRef<IInternetAddress> own = YRef<IInternetAddress>::Adopt(raw);
        return error != 0 ? std::to_string(error) : Text(raw);
    }
    // Some results are delivered through the event loop and not within the call, so a test lets
    // the loop run briefly before it checks the log.
    void Settle() { loopback::runFor(loop, 20); }

    platform::EventLoop loop;
    platform::FakeResolver* names = nullptr;
    YRef<YHostnameResolver> resolver;
    FakeInner inner;
    FakeFirewall firewall;
    TestSocketSink sink;
    YRef<YSocksSocket> socket;
};

// A SOCKS 4 reply is eight bytes with the port ahead of the address. SOCKS 5 puts the address
// first, so both constants carry the same values in a different order.
const Bytes kOk4 = B({0, 90, 0x04, 0x00, 10, 0, 0, 9});       // 10.0.0.9:1024
const Bytes kOk5 = B({5, 0, 0, 1, 10, 0, 0, 9, 0x04, 0x00});  // 10.0.0.9:1024
// Version 5, command 1 for connect, a reserved zero, address type 3 for a name, the name's length
// of 15, the name, and port 21.
const Bytes kHostReq = Cat({B({5, 1, 0, 3, 15}), Text("ftp.example.com"), B({0, 21})});

// ---- Requests, byte for byte, and the step each reply leads to ----

struct Exchange {
    // Empty when the previous reply was only part of one: the socket must then send nothing and
    // wait for more.
    Bytes expectSent;
    Bytes reply;
};
struct ScriptCase {
    const char* name;
    const char* type;
    const char* host;
    std::vector<Exchange> script;
};

class SocksScriptTest : public SocksSocketTest, public ::testing::WithParamInterface<ScriptCase> {};

// Accepting the connection triggers the first request, and each reply triggers the next, so the
// sent bytes are checked before the reply goes in. After the last reply nothing more may be sent,
// and the owner hears of the connect exactly once.
TEST_P(SocksScriptTest, SendsExactlyTheseBytesAndConnects) {
    const ScriptCase& c = GetParam();
    ASSERT_EQ(Make(c.type), 0u);
    ConnectTo(c.host, 21);
    EXPECT_EQ(inner.connects, std::vector<std::string>{"fw.example.com:1080"});
    inner.Accepted();
    for (const Exchange& step : c.script) {
        EXPECT_EQ(inner.TakeSent(), step.expectSent);
        inner.Reply(step.reply);
    }
    EXPECT_EQ(inner.TakeSent(), Bytes{});
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 0"});
    EXPECT_FALSE(socket->IsNegotiating());
    EXPECT_EQ(Local(), "10.0.0.9:1024");
}

// In SOCKS 4 the request is version 4, command 1, port 21, the four address bytes and a zero that
// ends an empty user id. SOCKS 5 first offers methods: {5, 2, 0, 2} offers two, none and password.
// If the firewall picks 2, the login follows with each field behind its length; if it picks 0, the
// login is skipped. Types are matched without regard to case, and a SOCKS 4 reply may start with 0
// or 4.
INSTANTIATE_TEST_SUITE_P(
    Requests, SocksScriptTest,
    ::testing::Values(
        ScriptCase{
            "Socks4Address", "SOCKSv4", "10.1.2.3", {{B({4, 1, 0, 21, 10, 1, 2, 3, 0}), kOk4}}},
        ScriptCase{"Socks4ReplyVersionFour",
                   "socksv4",
                   "10.1.2.3",
                   {{B({4, 1, 0, 21, 10, 1, 2, 3, 0}), B({4, 90, 4, 0, 10, 0, 0, 9})}}},
        ScriptCase{"Socks5Name",
                   "SOCKSv5",
                   "ftp.example.com",
                   {{B({5, 1, 0}), B({5, 0})}, {kHostReq, kOk5}}},
        ScriptCase{"Socks5Address",
                   "SOCKSv5",
                   "10.1.2.3",
                   {{B({5, 1, 0}), B({5, 0})}, {B({5, 1, 0, 1, 10, 1, 2, 3, 0, 21}), kOk5}}},
        ScriptCase{"UserPassword",
                   "SOCKSv5_USERPASS",
                   "ftp.example.com",
                   {{B({5, 2, 0, 2}), B({5, 2})},
                    {Cat({B({1, 5}), Text("alice"), B({6}), Text("s3cret")}), B({1, 0})},
                    {kHostReq, kOk5}}},
        ScriptCase{"UserPasswordSkippedWhenMethodNone",
                   "SOCKSv5_USERPASS",
                   "ftp.example.com",
                   {{B({5, 2, 0, 2}), B({5, 0})}, {kHostReq, kOk5}}},
        // Replies may come a byte at a time.
        ScriptCase{"SplitReply",
                   "SOCKSv5",
                   "ftp.example.com",
                   {{B({5, 1, 0}), B({5})},
                    {{}, B({0})},
                    {kHostReq, B({5, 0, 0})},
                    {{}, B({1, 10, 0, 0, 9, 0x04, 0x00})}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Every refusal ends the connect with its own result ----

struct RefusalCase {
    const char* name;
    const char* type;
    // An empty entry stands for the firewall closing the connection instead of replying.
    std::vector<Bytes> replies;  // the last one is refused
    uint32_t expected;
};

class SocksRefusalTest : public SocksSocketTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SocksRefusalTest, EndsTheConnectWithTheMappedResult) {
    const RefusalCase& c = GetParam();
    names->setAnswer("ftp.example.com", {0, "", {htonl(0x0A010203)}, {}});
    ASSERT_EQ(Make(c.type), 0u);
    ConnectTo("ftp.example.com", 21);
    inner.Accepted();
    if (std::string(c.type) == "SOCKSv4") {
        // The request goes out only after the lookup has run through the loop. A pending read
        // shows that the socket has got as far as waiting for the reply.
        ASSERT_TRUE(loopback::runUntil(loop, [&] { return !inner.reads.empty(); }));
    }
    for (const Bytes& reply : c.replies) {
        if (reply.empty()) {
            inner.sink->OnReadComplete(0, 0, inner.reads.front().Get());  // firewall closed
        } else {
            inner.Reply(reply);
        }
    }
    char expected[32];
    // The log holds results in decimal, so 0xE104001F appears as 3775135775.
    snprintf(expected, sizeof expected, "connect 7 %u", c.expected);
    EXPECT_EQ(sink.log, std::vector<std::string>{expected});
    EXPECT_FALSE(socket->IsNegotiating());
}

const Bytes kMethodNone = B({5, 0});
// A complete ten-byte reply with a zero address and port. It is whole only for type 1; another
// type changes the length the socket expects.
Bytes Code5(int code, int type = 1) {
    return B({5, code, 0, type, 0, 0, 0, 0, 0, 0});
}

// SOCKS 5 codes 1 to 8 map in order to 0xE1040022 plus the code, so code 5 gives 0xE1040027.
// Unassigned codes and a connection closed midway share 0xE1040022. A wrong version gives
// 0xE104001E at whichever step it appears. A method that was not offered is refused just like the
// firewall's 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Replies, SocksRefusalTest,
    ::testing::Values(
        RefusalCase{"Socks4Rejected", "SOCKSv4", {B({0, 91, 0, 0, 0, 0, 0, 0})}, 0xE104001F},
        RefusalCase{"Socks4NoIdentd", "SOCKSv4", {B({0, 92, 0, 0, 0, 0, 0, 0})}, 0xE1040020},
        RefusalCase{"Socks4UserIds", "SOCKSv4", {B({0, 93, 0, 0, 0, 0, 0, 0})}, 0xE1040021},
        RefusalCase{"Socks4Other", "SOCKSv4", {B({0, 94, 0, 0, 0, 0, 0, 0})}, 0xE1040022},
        RefusalCase{"Socks4Version", "SOCKSv4", {B({5, 90, 0, 0, 0, 0, 0, 0})}, 0xE104001E},
        RefusalCase{"Socks5General", "SOCKSv5", {kMethodNone, Code5(1)}, 0xE1040023},
        RefusalCase{"Socks5Ruleset", "SOCKSv5", {kMethodNone, Code5(2)}, 0xE1040024},
        RefusalCase{"Socks5Network", "SOCKSv5", {kMethodNone, Code5(3)}, 0xE1040025},
        RefusalCase{"Socks5Host", "SOCKSv5", {kMethodNone, Code5(4)}, 0xE1040026},
        RefusalCase{"Socks5Refused", "SOCKSv5", {kMethodNone, Code5(5)}, 0xE1040027},
        RefusalCase{"Socks5Ttl", "SOCKSv5", {kMethodNone, Code5(6)}, 0xE1040028},
        RefusalCase{"Socks5Command", "SOCKSv5", {kMethodNone, Code5(7)}, 0xE1040029},
        RefusalCase{"Socks5AddressType", "SOCKSv5", {kMethodNone, Code5(8)}, 0xE104002A},
        RefusalCase{"Socks5Unassigned", "SOCKSv5", {kMethodNone, Code5(9)}, 0xE1040022},
        RefusalCase{"Socks5Version",
                    "SOCKSv5",
                    {kMethodNone, B({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
                    0xE104001E},
        RefusalCase{"MethodVersion", "SOCKSv5", {B({4, 0})}, 0xE104001E},
        RefusalCase{"NoAcceptableMethod", "SOCKSv5_USERPASS", {B({5, 0xFF})}, 0xE104002B},
        RefusalCase{"MethodNotOffered", "SOCKSv5", {B({5, 2})}, 0xE104002B},
        RefusalCase{"WrongPassword", "SOCKSv5_USERPASS", {B({5, 2}), B({1, 1})}, 0xE104002D},
        // Name and IPv6 replies are framed by their own length, then refused.
        RefusalCase{"NameReply",
                    "SOCKSv5",
                    {kMethodNone, Cat({B({5, 0, 0, 3, 4}), Text("host"), B({0, 21})})},
                    0xE104002C},
        RefusalCase{"Ipv6Reply",
                    "SOCKSv5",
                    {kMethodNone, Cat({B({5, 0, 0, 4}), Bytes(16, 1), B({0, 21})})},
                    0xE104002C},
        RefusalCase{"UnknownAddressType", "SOCKSv5", {kMethodNone, Code5(0, 9)}, 0xE104002C},
        RefusalCase{"ClosedDuringNegotiation", "SOCKSv5", {kMethodNone, {}}, 0xE1040022}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A name or IPv6 reply ends exactly at its own length, not a byte sooner or later ----

TEST(Socks5ReplyLength, ByAddressType) {
    // A reply is four bytes, the address and a two-byte port: 4 + 4 + 2 = 10 for type 1 and 4 + 16
    // + 2 = 22 for type 4. A name adds its length byte, so 255 characters give 4 + 1 + 255 + 2 =
    // 262, and without that fifth byte the length is still unknown. An unknown type gives nullopt,
    // since waiting for more bytes would not help. The reply code has no influence.
    const struct {
        Bytes start;
        std::optional<size_t> length;  // 0: too few bytes to tell
    } cases[] = {
        {B({5, 0, 0}), 0},
        {B({5, 0, 0, 1}), 10},
        {B({5, 0, 0, 4}), 22},
        {B({5, 0, 0, 3}), 0},
        {B({5, 0, 0, 3, 0}), 7},
        {B({5, 0, 0, 3, 4}), 11},
        {B({5, 5, 0, 3, 255}), 262},
        {B({5, 0, 0, 2}), std::nullopt},
        {B({5, 0, 0, 5}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Socks5ReplyLength(c.start), c.length) << static_cast<int>(c.start.size());
    }
}

struct FramingCase {
    const char* name;
    Bytes reply;
    uint32_t expected;
};

class SocksFramingTest : public SocksSocketTest,
                         public ::testing::WithParamInterface<FramingCase> {};

TEST_P(SocksFramingTest, ReplyIsHandledAtItsLastByteOnly) {
    const FramingCase& c = GetParam();
    ASSERT_EQ(Make("SOCKSv5"), 0u);
    ConnectTo("ftp.example.com", 21);
    inner.Accepted();
    inner.Reply(B({5, 0}));
    // Everything but the last byte must leave the connect open. The socket may not decide early,
    // even though the code that refuses it has already arrived.
    inner.Reply(Bytes(c.reply.begin(), c.reply.end() - 1));
    EXPECT_EQ(sink.log, std::vector<std::string>{});
    EXPECT_TRUE(socket->IsNegotiating());
    // The same reply becomes complete with one more byte, and the result must follow within this
    // call, without the loop running.
    inner.Reply(Bytes(c.reply.end() - 1, c.reply.end()));
    char expected[32];
    snprintf(expected, sizeof expected, "connect 7 %u", c.expected);
    EXPECT_EQ(sink.log, std::vector<std::string>{expected});
    EXPECT_FALSE(socket->IsNegotiating());
}

// When the firewall refuses, its code wins over the unsupported address type: code 5 gives
// 0xE1040027, while a success with the same name gives 0xE104002C. The longest name makes a reply
// of 262 bytes, of which 261 arrive in a single read.
INSTANTIATE_TEST_SUITE_P(
    Replies, SocksFramingTest,
    ::testing::Values(
        FramingCase{"EmptyName", B({5, 0, 0, 3, 0, 0, 21}), 0xE104002C},
        FramingCase{"Name", Cat({B({5, 0, 0, 3, 4}), Text("host"), B({0, 21})}), 0xE104002C},
        FramingCase{"LongestName", Cat({B({5, 0, 0, 3, 255}), Bytes(255, 'h'), B({0, 21})}),
                    0xE104002C},
        FramingCase{"Ipv6", Cat({B({5, 0, 0, 4}), Bytes(16, 1), B({0, 21})}), 0xE104002C},
        FramingCase{"RefusedWithName", Cat({B({5, 5, 0, 3, 4}), Text("host"), B({0, 21})}),
                    0xE1040027},
        FramingCase{"RefusedWithIpv6", Cat({B({5, 5, 0, 4}), Bytes(16, 1), B({0, 21})}),
                    0xE1040027}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- BIND: two replies, framed exactly, whatever pieces they arrive in ----

struct BindCase {
    const char* name;
    const char* type;
    std::vector<Bytes> pieces;  // the firewall's bytes after the request
};

class SocksBindTest : public SocksSocketTest, public ::testing::WithParamInterface<BindCase> {};

// A bind gets two replies: the first gives the address the firewall listens on, the second the
// peer that connected. Their bytes may run together or break anywhere, and what follows the second
// belongs to the owner as data.
TEST_P(SocksBindTest, BindThenAcceptHandsOverTheTunnelWithTheDataBehindTheReplies) {
    const BindCase& c = GetParam();
    ASSERT_EQ(Make(c.type), 0u);
    EXPECT_EQ(socket->BindTo(3, "10.1.2.3", 2121), 997u);
    inner.Accepted();
    if (std::string(c.type) == "SOCKSv5") {
        EXPECT_EQ(inner.TakeSent(), B({5, 1, 0}));
        inner.Reply(B({5, 0}));
        // Port 2121 is 8 * 256 + 73, sent as 8 and 0x49. BindTo sends the address text as a name
        // of eight characters, unlike ConnectByName, which sends it as type 1.
        EXPECT_EQ(inner.TakeSent(), Cat({B({5, 2, 0, 3, 8}), Text("10.1.2.3"), B({8, 0x49})}));
    } else {
        EXPECT_EQ(inner.TakeSent(), B({4, 2, 8, 0x49, 10, 1, 2, 3, 0}));
    }
    for (const Bytes& piece : c.pieces) {
        // After the first reply the socket may have no read outstanding, and Reply needs one.
        // Calling Accept makes it read on for the second reply.
        if (sink.Count("bind") == 1 && sink.Count("accept") == 0 && inner.reads.empty()) {
            socket->Accept(3, nullptr);  // the owner asks once it heard of the bind
        }
        inner.Reply(piece);
    }
    // When both replies came in one piece, the loop had no chance to ask. The second reply then
    // waits in the socket until this call.
    if (sink.Count("accept") == 0) {
        socket->Accept(3, nullptr);
    }
    EXPECT_EQ(sink.log[0], "bind 3 0");
    // 0.0.0.0 in the first reply is the firewall's own address.
    EXPECT_EQ(Local(), "192.0.2.7:4660");
    // The accept result comes through the loop, so the log is complete only after it has run.
    Settle();
    ASSERT_EQ(sink.log.size(), 2u);
    EXPECT_EQ(sink.log[1], "accept 3 0 local remote");
    EXPECT_EQ(Remote(), "10.1.2.3:20");
    // The bytes behind the second reply are the first data, not a third reply.
    YRef<IBuffer> buffer = YRef<IBuffer>::Adopt(new YBasicBuffer(64, false));
    // Marks the span in which a callback would be wrong. The data is already in the socket, yet
    // Read must return 997 and deliver it later, so the owner is not called back inside its own
    // request.
    sink.inCall = true;
    EXPECT_EQ(socket->Read(4, buffer.Get()), 997u);
    sink.inCall = false;
    Settle();
    EXPECT_FALSE(sink.calledInsideRequest);
    EXPECT_EQ(sink.data, "DATA");
    EXPECT_TRUE(inner.reads.empty()) << "no read of the negotiation is left behind";
}

// The port bytes 0x12 and 0x34 are 4660. The zero address makes the socket use the firewall's own
// address in its place.
const Bytes kBind5First = B({5, 0, 0, 1, 0, 0, 0, 0, 0x12, 0x34});
const Bytes kBind5Second = B({5, 0, 0, 1, 10, 1, 2, 3, 0, 20});
const Bytes kBind4First = B({0, 90, 0x12, 0x34, 0, 0, 0, 0});
const Bytes kBind4Second = B({0, 90, 0, 20, 10, 1, 2, 3});

// The SOCKS 5 split falls after three bytes, before the address type, so the length of the second
// reply cannot be known yet. The SOCKS 4 split falls inside the address of an eight-byte reply.
INSTANTIATE_TEST_SUITE_P(
    Framing, SocksBindTest,
    ::testing::Values(
        BindCase{"Socks5AllInOne", "SOCKSv5", {Cat({kBind5First, kBind5Second, Text("DATA")})}},
        BindCase{"Socks5SecondSplit",
                 "SOCKSv5",
                 {Cat({kBind5First, Bytes(kBind5Second.begin(), kBind5Second.begin() + 3)}),
                  Cat({Bytes(kBind5Second.begin() + 3, kBind5Second.end()), Text("DATA")})}},
        BindCase{"Socks5Separate", "SOCKSv5", {kBind5First, Cat({kBind5Second, Text("DATA")})}},
        BindCase{"Socks4AllInOne", "SOCKSv4", {Cat({kBind4First, kBind4Second, Text("DATA")})}},
        BindCase{"Socks4SecondSplit",
                 "SOCKSv4",
                 {Cat({kBind4First, Bytes(kBind4Second.begin(), kBind4Second.begin() + 5)}),
                  Cat({Bytes(kBind4Second.begin() + 5, kBind4Second.end()), Text("DATA")})}}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection to the firewall is only a means here, so its error must reach the owner unchanged
// as the result of the bind, under the bind's id, and not as a connect.
TEST_F(SocksSocketTest, BindThatCannotReachTheFirewallIsABindFailure) {
    ASSERT_EQ(Make("SOCKSv5"), 0u);
    socket->BindTo(3, "10.1.2.3", 2121);
    inner.Accepted(10061);
    EXPECT_EQ(sink.log, std::vector<std::string>{"bind 3 10061"});
}

TEST_F(SocksSocketTest, SecondBindReplyRefusedFailsTheAcceptEvenWhenAskedLater) {
    ASSERT_EQ(Make("SOCKSv5"), 0u);
    socket->BindTo(3, "10.1.2.3", 2121);
    inner.Accepted();
    inner.Reply(B({5, 0}));
    // Both replies arrive at once: the bind succeeds, and the refusal is held until the owner
    // asks. Code 6 maps to 0xE1040028, which is 3775135784 in the log.
    inner.Reply(Cat({kBind5First, Code5(6)}));
    socket->Accept(3, nullptr);
    Settle();
    EXPECT_EQ(sink.log, (std::vector<std::string>{"bind 3 0", "accept 3 3775135784"}));
}

// ---- Lengths that do not fit a one-byte field are refused before anything is sent ----

struct LongCase {
    const char* name;
    size_t user;
    size_t password;
    size_t host;
    uint32_t create;
    // Left empty when Create already fails, since no event is expected then.
    std::string event;
};

class SocksLongFieldTest : public SocksSocketTest,
                           public ::testing::WithParamInterface<LongCase> {};

TEST_P(SocksLongFieldTest, RefusedBeforeConnecting) {
    const LongCase& c = GetParam();
    firewall.user.assign(c.user, 'u');
    firewall.password.assign(c.password, 'p');
    // User name and password are known when the socket is created, so their lengths are refused
    // there. The host comes later, so its length can only be refused through a connect event.
    ASSERT_EQ(Make("SOCKSv5_USERPASS"), c.create);
    if (c.create != 0) {
        EXPECT_TRUE(inner.connects.empty());
        return;
    }
    // The length includes the four characters of ".com", so host must be at least 4. For 255 this
    // gives 251 letters and the suffix.
    ConnectTo(std::string(c.host - 4, 'h') + ".com", 21);
    if (c.event != "connect 7 0") {
        Settle();
        EXPECT_TRUE(inner.connects.empty());
        EXPECT_EQ(sink.log, std::vector<std::string>{c.event});
        return;
    }
    inner.Accepted();
    inner.TakeSent();
    inner.Reply(B({5, 2}));
    const Bytes login = inner.TakeSent();
    // The three extra bytes are the version and the two length bytes. The password's length byte
    // comes right after the user name, at index 2 + user.
    ASSERT_EQ(login.size(), 3 + c.user + c.password);
    EXPECT_EQ(login[1], c.user);
    EXPECT_EQ(login[2 + c.user], c.password);
    inner.Reply(B({1, 0}));
    const Bytes request = inner.TakeSent();
    // Four fixed bytes, the length byte at index 4, the name and two port bytes, which makes 262
    // for a name of 255.
    ASSERT_EQ(request.size(), 7 + c.host);
    EXPECT_EQ(request[4], c.host);
    inner.Reply(kOk5);
    EXPECT_EQ(sink.log, std::vector<std::string>{c.event});
}

// 255 is the largest length one byte can hold, so it must pass and 256 must not. An empty password
// is refused as well, with a result of its own.
INSTANTIATE_TEST_SUITE_P(Lengths, SocksLongFieldTest,
                         ::testing::Values(LongCase{"AllAt255", 255, 255, 255, 0, "connect 7 0"},
                                           LongCase{"User256", 256, 5, 20, 0xE104002D, ""},
                                           LongCase{"Password256", 5, 256, 20, 0xE104002D, ""},
                                           LongCase{"Host256", 5, 5, 256, 0, "connect 7 11001"},
                                           LongCase{"NoPassword", 5, 0, 20, 0xE1040034, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Secrets do not stay in request buffers ----

TEST_F(SocksSocketTest, LoginBytesAreWipedOnceSent) {
    ASSERT_EQ(Make("SOCKSv5_USERPASS"), 0u);
    ConnectTo("ftp.example.com", 21);
    inner.Accepted();
    inner.Reply(B({5, 2}));
    // The wipe is tied to the completion of the write, so the buffers must be completed before
    // they are examined. The first is the method request, the second the login.
    inner.WritesDone();
    ASSERT_EQ(inner.done.size(), 2u);
    const IBuffer& login = *inner.done[1];
    EXPECT_EQ(login.GetLength(), 3u + 5 + 6);
    // The check covers the full capacity and not just the 14 bytes in use. The length itself is
    // left as it was.
    EXPECT_EQ(std::count(login.GetData(), login.GetData() + login.GetCapacity(), 0),
              static_cast<ptrdiff_t>(login.GetCapacity()));
    EXPECT_TRUE(sink.log.empty()) << "request completions do not reach the owner";
}

// ---- SOCKS 4 looks names up without blocking ----

TEST_F(SocksSocketTest, Socks4LooksTheNameUpAsynchronouslyBeforeTheRequest) {
    names->setAnswer("ftp.example.com", {0, "ftp.example.com", {htonl(0x0A010203)}, {}});
    ASSERT_EQ(Make("SOCKSv4"), 0u);
    ConnectTo("ftp.example.com", 21);
    inner.Accepted();
    // The firewall connection is up, but a SOCKS 4 request needs a numeric address, so it has to
    // wait for the lookup.
    EXPECT_TRUE(inner.TakeSent().empty()) << "nothing is sent while the name is looked up";
    ASSERT_TRUE(loopback::runUntil(loop, [&] { return !inner.sent.empty(); }));
    EXPECT_EQ(inner.TakeSent(), B({4, 1, 0, 21, 10, 1, 2, 3, 0}));
    inner.Reply(kOk4);
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 0"});
    // The remote address is the one the lookup returned, with the port the owner asked for; the
    // SOCKS 4 reply does not supply it.
    EXPECT_EQ(Remote(), "10.1.2.3:21");
}

TEST_F(SocksSocketTest, Socks4UnknownNameEndsTheConnect) {
    ASSERT_EQ(Make("SOCKSv4"), 0u);
    // No answer was set for this name, so the lookup fails with 11001. That error ends the connect
    // unchanged, and no request goes out.
    ConnectTo("nowhere.example", 21);
    inner.Accepted();
    ASSERT_TRUE(loopback::runUntil(loop, [&] { return !sink.log.empty(); }));
    EXPECT_EQ(sink.log, std::vector<std::string>{"connect 7 11001"});
    EXPECT_TRUE(inner.sent.empty());
}

// ---- Early data and addresses ----

TEST_F(SocksSocketTest, DataBehindTheConnectReplyIsTheFirstRead) {
    ASSERT_EQ(Make("SOCKSv5"), 0u);
    // The number is 0xE1040038 in decimal.
    EXPECT_EQ(Remote(), "3775135800");  // nothing known before any reply
    EXPECT_EQ(Local(), "10057");
    ConnectTo("10.1.2.3", 21);
    inner.Accepted();
    inner.Reply(B({5, 0}));
    // The reply and the first data share one read. Only the ten reply bytes may be used up, and
    // the rest has to be kept for the owner. The zero address is again replaced by the firewall's,
    // with port 99 from the reply.
    inner.Reply(Cat({B({5, 0, 0, 1, 0, 0, 0, 0, 0, 99}), Text("220 hi\r\n")}));
    EXPECT_EQ(Local(), "192.0.2.7:99");
    EXPECT_EQ(Remote(), "10.1.2.3:21");
    // The buffer holds four bytes and eight are waiting, so it takes two reads to empty the
    // socket's store, each delivered through the loop.
    YRef<IBuffer> buffer = YRef<IBuffer>::Adopt(new YBasicBuffer(4, false));
    socket->Read(1, buffer.Get());
    Settle();
    socket->Read(1, buffer.Get());
    Settle();
    EXPECT_EQ(sink.data, "220 hi\r\n");
    // With the kept bytes used up, this read must be passed to the inner socket, where it is the
    // only one in the queue.
    socket->Read(1, buffer.Get());
    EXPECT_EQ(inner.reads.size(), 1u) << "then reads go to the firewall's connection";
}

TEST_F(SocksSocketTest, FactoryMakesSocksSocketsOnlyForSocksTypes) {
    for (const auto& [type, made] :
         std::vector<std::pair<std::string, bool>>{{"SOCKSv4", true},
                                                   {"socksv5", true},
                                                   {"SOCKSv5_USERPASS", true},
                                                   {"None", false},
                                                   {"Generic Proxy", false}}) {
        firewall.type = type;
        // The factory's reference is adopted, so it is released at the end of each round. Closing
        // first makes the shared inner socket drop its sink before the next type is tried.
        YRef<ISocket> made_socket = YRef<ISocket>::Adopt(CreateFirewallSocket(&firewall, &inner));
        EXPECT_EQ(dynamic_cast<YSocksSocket*>(made_socket.Get()) != nullptr, made) << type;
        if (made_socket) {
            made_socket->Close();
        }
    }
}

}  // namespace
