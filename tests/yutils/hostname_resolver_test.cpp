/*
 * Checks how host names become IPv4 addresses with ports, using a scripted lookup in place of the
 * network. ResolveName takes a reference to the sink and starts a lookup; the answer comes back
 * through the event loop, the sink records it as text, and the reference is dropped. The sink's
 * reference count therefore shows whether a request is still alive. Tests must script the fake
 * before they resolve, and run the loop before they look for an answer. The last test feeds
 * hand-built address chains straight to the delivery function, without a resolver or loop.
 */
#include "YUtils/YHostnameResolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "YUtils/YSocketResults.h"
#include "platform/ErrorNumbers.h"
#include "platform/FakeResolver.h"
#include "tests/platform/loopback_peer.h"

namespace {

using loopback::runFor;
using loopback::runUntil;

// Keeps what it was told, copying the addresses as text.
class Sink : public IHostnameResolverSink {
  public:
    // Counts without deleting, as the sinks live in the fixture or on the stack; the tests read
    // the count to see who still holds on.
    int32_t AddRef() override { return ++references; }
    int32_t Release() override { return --references; }
    void OnResolveComplete(uint32_t id, uint32_t error, const YResolveResult& result) override {
        ++calls;
        lastId = id;
        lastError = error;
        name = std::string(result.hostName, result.hostName.GetLength());
        addresses.clear();
        for (const auto& address : result.addresses) {
            YString text;
            address->ToString(text, true);
            addresses.emplace_back(text, text.GetLength());
        }
    }
    int references = 0;
    int calls = 0;
    uint32_t lastId = 0;
    uint32_t lastError = 0;
    std::string name;
    std::vector<std::string> addresses;
};

class HostnameResolverTest : public ::testing::Test {
  protected:
    HostnameResolverTest() {
        auto fake = std::make_unique<platform::FakeResolver>(loop);
        // The raw pointer is taken before ownership moves into the resolver. It is valid only as
        // long as the resolver lives, so a test must not use it after Reset.
        platform = fake.get();
        resolver = YRef<YHostnameResolver>::Adopt(new YHostnameResolver(std::move(fake)));
    }

    ::platform::EventLoop loop;
    ::platform::FakeResolver* platform = nullptr;
    YRef<YHostnameResolver> resolver;
    Sink sink;
};

TEST_F(HostnameResolverTest, ThreeAddressesInAnswerOrderEachWithThePort) {
    ::platform::ResolveAnswer answer;
    answer.officialName = "ftp.example.org";
    // The addresses are deliberately out of numeric order, which would reveal sorting. htonl gives
    // the network order that the answer carries, so 0x0A000003 reads as 10.0.0.3.
    answer.addresses = {htonl(0x0A000003), htonl(0x0A000001), htonl(0x0A000002)};
    platform->setAnswer("ftp.example.org", answer);
    EXPECT_NE(resolver->ResolveName(&sink, 42, "ftp.example.org", 2121), 0u);
    EXPECT_EQ(sink.references, 1) << "the request holds the sink";
    ASSERT_TRUE(runUntil(loop, [&] { return sink.calls == 1; }));
    EXPECT_EQ(sink.lastId, 42u);
    EXPECT_EQ(sink.lastError, 0u);
    EXPECT_EQ(sink.name, "ftp.example.org");
    EXPECT_EQ(sink.addresses,
              (std::vector<std::string>{"10.0.0.3:2121", "10.0.0.1:2121", "10.0.0.2:2121"}));
    EXPECT_EQ(sink.references, 0);
    EXPECT_EQ(resolver->PendingCount(), 0u);
}

TEST_F(HostnameResolverTest, AnswerWithoutAnIPv4AddressIsAnAddressTypeError) {
    // An answer without error but also without addresses must still reach the sink as a failure,
    // so that a caller does not look for a first address in an empty list.
    platform->setAnswer("v6only", ::platform::ResolveAnswer{});
    resolver->ResolveName(&sink, 1, "v6only", 21);
    ASSERT_TRUE(runUntil(loop, [&] { return sink.calls == 1; }));
    EXPECT_EQ(sink.lastError, 0xE104003Du);
}

TEST_F(HostnameResolverTest, LookupErrorsReachTheSink) {
    // No answer was set for this name, so the fake reports it as not found.
    resolver->ResolveName(&sink, 1, "unknown", 21);
    ASSERT_TRUE(runUntil(loop, [&] { return sink.calls == 1; }));
    EXPECT_EQ(sink.lastError, ::platform::kErrHostNotFound);
    EXPECT_TRUE(sink.addresses.empty());
}

TEST_F(HostnameResolverTest, LookupThatCannotStartIsReportedInsideTheCall) {
    platform->setFailToStart(true);
    // A return of 0 means there is no request to wait for or cancel: the sink has already been
    // told, inside this call, and released. A caller must be ready for that before it calls.
    EXPECT_EQ(resolver->ResolveName(&sink, 5, "any", 21), 0u);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_NE(sink.lastError, 0u);
    EXPECT_EQ(sink.references, 0);
}

TEST_F(HostnameResolverTest, CompletionWithAnUnknownHandleChangesNothing) {
    platform->setHeld(true);
    const uint64_t handle = resolver->ResolveName(&sink, 1, "unknown", 21);
    // One message names a handle that does not exist, the other a real one whose lookup is
    // unfinished. Both must be ignored, and the request must stay pending for its real answer.
    resolver->SendMessage(kWmUser + 1, static_cast<uintptr_t>(handle + 100), 0);
    resolver->SendMessage(kWmUser + 1, static_cast<uintptr_t>(handle), 0);  // no answer yet
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(resolver->PendingCount(), 1u);
    platform->releaseAll();
    ASSERT_TRUE(runUntil(loop, [&] { return sink.calls == 1; }));
}

TEST_F(HostnameResolverTest, CancelReleasesTheSinkAndNoAnswerFollows) {
    platform->setHeld(true);
    resolver->ResolveName(&sink, 3, "unknown", 21);
    resolver->ResolveName(&sink, 4, "unknown", 21);
    // A request is identified by sink and id together, so cancelling 3 drops one of two references
    // and leaves 4 waiting.
    resolver->CancelResolve(&sink, 3);
    EXPECT_EQ(sink.references, 1);
    platform->releaseAll();
    ASSERT_TRUE(runUntil(loop, [&] { return sink.calls == 1; }));
    // Runs on after the first answer to catch a late one for the cancelled request.
    runFor(loop, 20);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.lastId, 4u);
}

TEST_F(HostnameResolverTest, DestroyedResolverDropsItsRequests) {
    platform->setHeld(true);
    resolver->ResolveName(&sink, 1, "unknown", 21);
    // The answers are released before the resolver goes, so they are already on their way through
    // the loop when it is destroyed.
    platform->releaseAll();
    resolver.Reset();
    runFor(loop, 20);
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(sink.references, 0);
}

// Address-info chains: IPv4 entries in chain order with their own ports; other families are
// skipped; a chain without an IPv4 entry is an address-type error; a lookup error passes on.
TEST(DeliverAddrInfoResult, ChainsOfEntries) {
    sockaddr_in first{AF_INET, htons(21), {htonl(0x0A000002)}, {}};
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    sockaddr_in second{AF_INET, htons(990), {htonl(0x7F000001)}, {}};
    addrinfo third{0,           AF_INET,       SOCK_STREAM,
                   IPPROTO_TCP, sizeof second, reinterpret_cast<sockaddr*>(&second),
                   nullptr,     nullptr};
    addrinfo middle{0,           AF_INET6,   SOCK_STREAM,
                    IPPROTO_TCP, sizeof six, reinterpret_cast<sockaddr*>(&six),
                    nullptr,     &third};
    // A copy is cut off here because the full chain still needs middle linked to third.
    addrinfo lone = middle;
    lone.ai_next = nullptr;
    addrinfo head{0,           AF_INET,      SOCK_STREAM,
                  IPPROTO_TCP, sizeof first, reinterpret_cast<sockaddr*>(&first),
                  nullptr,     &middle};
    struct Case {
        const char* what;
        uint32_t error;
        const addrinfo* chain;
        uint32_t wantError;
        std::vector<std::string> wantAddresses;
    };
    const Case cases[] = {
        {"two IPv4 entries around an IPv6 one", 0, &head, 0, {"10.0.0.2:21", "127.0.0.1:990"}},
        {"only an IPv6 entry", 0, &lone, YERR_ADDRESS_TYPE, {}},
        {"an empty chain", 0, nullptr, YERR_ADDRESS_TYPE, {}},
        {"a lookup error", ::platform::kErrHostNotFound, &head, ::platform::kErrHostNotFound, {}},
    };
    // The last row pairs an error with a usable chain: the error wins and no address is passed on.
    for (const Case& c : cases) {
        Sink sink;
        YDeliverAddrInfoResult(&sink, 7, c.error, c.chain);
        EXPECT_EQ(sink.calls, 1) << c.what;
        EXPECT_EQ(sink.lastId, 7u) << c.what;
        EXPECT_EQ(sink.lastError, c.wantError) << c.what;
        EXPECT_EQ(sink.name, "") << c.what;
        EXPECT_EQ(sink.addresses, c.wantAddresses) << c.what;
    }
    YDeliverAddrInfoResult(nullptr, 7, 0, &head);  // no sink: nothing to tell
}

}  // namespace
