/*
 * Checks the promise both resolvers make to their callers: a request returns an id at once, and
 * its answer arrives later through the callback while the event loop runs. ThreadResolver does its
 * lookup on a worker thread, so its tests also cover answers that come after a cancel, after the
 * resolver is destroyed or after the loop is gone. FakeResolver answers from a table and can hold
 * answers back. The callbacks write to locals of the test, and runUntil or runFor drives the loop
 * until they do.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/ErrorNumbers.h"
#include "platform/FakeResolver.h"
#include "platform/ThreadResolver.h"
#include "tests/platform/loopback_peer.h"

namespace platform {
namespace {

using loopback::runFor;
using loopback::runUntil;

TEST(ThreadResolverTest, AnswersOnTheLoopNeverInsideTheCall) {
    EventLoop loop;
    ThreadResolver resolver(loop);
    std::optional<ResolveAnswer> answer;
    const auto id = resolver.resolveName("127.0.0.1", [&](const ResolveAnswer& a) { answer = a; });
    EXPECT_NE(id, 0u);
    // There is no race here even if the worker is already done, because the answer is delivered
    // only by the loop, which has not run yet.
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(runUntil(loop, [&] { return answer.has_value(); }));
    EXPECT_EQ(answer->error, 0u);
    ASSERT_EQ(answer->addresses.size(), 1u);
    // Addresses are in network byte order, hence htonl.
    EXPECT_EQ(answer->addresses[0], htonl(INADDR_LOOPBACK));
}

TEST(ThreadResolverTest, LocalhostFromTheHostsFile) {
    EventLoop loop;
    ThreadResolver resolver(loop);
    std::optional<ResolveAnswer> answer;
    resolver.resolveName("localhost", [&](const ResolveAnswer& a) { answer = a; });
    ASSERT_TRUE(runUntil(loop, [&] { return answer.has_value(); }));
    // Must stop the test on an error, since front() needs at least one address.
    ASSERT_EQ(answer->error, 0u);
    EXPECT_EQ(answer->addresses.front(), htonl(INADDR_LOOPBACK));
}

TEST(ThreadResolverTest, NamesThatCannotBeLookedUp) {
    EXPECT_EQ(ThreadResolver::lookupName("").error, kErrHostNotFound);
    EXPECT_EQ(ThreadResolver::lookupName(std::string("127.0.0.1\0evil", 14)).error,
              kErrHostNotFound);
}

TEST(ThreadResolverTest, CancelledOrOrphanedRequestsNeverCallBack) {
    EventLoop loop;
    int calls = 0;
    {
        ThreadResolver resolver(loop);
        const auto id = resolver.resolveName("127.0.0.1", [&](const ResolveAnswer&) { ++calls; });
        resolver.cancel(id);
        std::optional<ResolveAnswer> other;
        // The second request gives the loop something to wait for, and so gives the cancelled one
        // time to call back wrongly.
        resolver.resolveName("127.0.0.1", [&](const ResolveAnswer& a) { other = a; });
        ASSERT_TRUE(runUntil(loop, [&] { return other.has_value(); }));
        // Destroyed with a request in flight: the worker drops its answer.
        resolver.resolveName("127.0.0.1", [&](const ResolveAnswer&) { ++calls; });
    }
    runFor(loop, 100);
    EXPECT_EQ(calls, 0);
}

// A resolver kept after its loop, as by a socket that still holds it at exit: the worker that
// finishes later must not touch the loop.
TEST(ThreadResolverTest, WorkerFinishingAfterTheLoopIsGonePostsNothing) {
    // The first promise holds the worker inside its lookup until the loop is gone; the second
    // reports that the lookup is over.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::promise<void> looked;
    auto heldLookup = [released, &looked](const std::string&) {
        released.wait();
        looked.set_value();
        ResolveAnswer answer;
        answer.addresses = {htonl(INADDR_LOOPBACK)};
        return answer;
    };
    int calls = 0;
    auto loop = std::make_unique<EventLoop>();
    // Shared ownership keeps the poster usable after the loop is destroyed.
    const std::shared_ptr<LoopPoster> poster = loop->poster();
    EXPECT_TRUE(poster->post([] {}));
    ThreadResolver resolver(*loop, heldLookup, &ThreadResolver::lookupAddress);
    ASSERT_NE(resolver.resolveName("held", [&](const ResolveAnswer&) { ++calls; }), 0u);
    loop.reset();
    EXPECT_FALSE(poster->post([] {})) << "the loop's handle outlives it and refuses posts";
    go.set_value();
    ASSERT_EQ(looked.get_future().wait_for(std::chrono::seconds(3)), std::future_status::ready);
    // The worker posts right after its lookup returned; give it the time to do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
}

TEST(FakeResolverTest, TableAnswersHeldAnswersAndFailures) {
    EventLoop loop;
    FakeResolver resolver(loop);
    ResolveAnswer known;
    known.addresses = {htonl(0x0A000001), htonl(0x0A000002)};
    resolver.setAnswer("ftp.example", known);
    resolver.setHeld(true);

    std::optional<ResolveAnswer> a, b;
    resolver.resolveName("ftp.example", [&](const ResolveAnswer& r) { a = r; });
    const auto idB = resolver.resolveName("nowhere", [&](const ResolveAnswer& r) { b = r; });
    // The loop does run here, so the missing answers are due to the hold.
    runFor(loop, 20);
    EXPECT_FALSE(a || b);
    EXPECT_EQ(resolver.pendingCount(), 2u);
    // Cancelled while held, so the release must answer only the first request.
    resolver.cancel(idB);
    resolver.releaseAll();
    ASSERT_TRUE(runUntil(loop, [&] { return a.has_value(); }));
    EXPECT_EQ(a->addresses, known.addresses);
    runFor(loop, 20);
    EXPECT_FALSE(b.has_value());

    resolver.setHeld(false);
    resolver.resolveName("nowhere", [&](const ResolveAnswer& r) { b = r; });
    ASSERT_TRUE(runUntil(loop, [&] { return b.has_value(); }));
    EXPECT_EQ(b->error, kErrHostNotFound);

    resolver.setFailToStart(true);
    // An id of 0 means that the request was not started.
    EXPECT_EQ(resolver.resolveName("ftp.example", [](const ResolveAnswer&) {}), 0u);
}

}  // namespace
}  // namespace platform
