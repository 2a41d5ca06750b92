/*
 * Runs name and address lookups in three steps joined by pending_: Start files a request and
 * begins the lookup, OnAnswer stores the answer and posts the handle, and OnMessage takes the
 * request out and calls its sink. A handle travels between the steps instead of a pointer, so a
 * request cancelled on the way is simply not found. The free functions turn an answer or an
 * address-info chain into a YResolveResult and keep the resolver that the process shares.
 */
#include "YUtils/YHostnameResolver.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YSocketResults.h"
#include "platform/ErrorNumbers.h"
#include "platform/ThreadResolver.h"

namespace {

constexpr uint32_t kResolveDone = kWmUser + 1;

// The process's resolver; see YGetHostnameResolver.
IHostnameResolver* g_resolver = nullptr;

std::unique_ptr<platform::Resolver> SystemResolver() {
    platform::EventLoop* loop = platform::EventLoop::current();
    // Without an event loop the resolver stays null, and Start then reports each lookup as failed.
    if (loop == nullptr) {
        return nullptr;
    }
    return std::make_unique<platform::ThreadResolver>(*loop);
}

}  // namespace

YHostnameResolver::YHostnameResolver() : YHostnameResolver(SystemResolver()) {}

YHostnameResolver::YHostnameResolver(std::unique_ptr<platform::Resolver> resolver)
    : resolver_(std::move(resolver)) {
    // The result is not looked at here; Start tests GetWindow before it begins a lookup.
    Create();
}

// Pending requests are dropped without a callback.
YHostnameResolver::~YHostnameResolver() = default;

int32_t YHostnameResolver::AddRef() {
    return ++references_;
}

int32_t YHostnameResolver::Release() {
    const int32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

uint64_t YHostnameResolver::ResolveName(IHostnameResolverSink* sink, uint32_t id,
                                        std::string_view host, uint16_t port) {
    return Start(sink, id, YString(host), port, std::nullopt);
}

uint64_t YHostnameResolver::ResolveAddress(IHostnameResolverSink* sink, uint32_t id,
                                           const IInternetAddress* address) {
    const uint8_t* raw = nullptr;
    uint32_t length = 0;
    // Only four-byte (IPv4) addresses can be looked up; for others the sink is called before this
    // returns.
    if (address == nullptr || !address->GetRawAddress(&raw, &length) || length != 4) {
        if (sink != nullptr) {
            sink->OnResolveComplete(id, YERR_ADDRESS_TYPE, YResolveResult{});
        }
        return 0;
    }
    uint32_t value;
    // memcpy keeps the address's byte order and asks no alignment of raw.
    memcpy(&value, raw, sizeof value);
    return Start(sink, id, YString(), address->GetPort(), value);
}

uint64_t YHostnameResolver::Start(IHostnameResolverSink* sink, uint32_t id, YString host,
                                  uint16_t port, std::optional<uint32_t> address) {
    if (sink == nullptr) {
        return 0;
    }
    // Filed before the lookup starts, so that an answer given from inside the start call already
    // finds its request. OnAnswer leaves the list's entries in place, so this reference stays
    // good.
    Request& request = pending_.emplace_back();
    request.handle = nextHandle_++;
    request.host = host;
    request.port = port;
    request.sink = YRef<IHostnameResolverSink>(sink);
    request.id = id;
    const uint64_t handle = request.handle;
    if (resolver_ && GetWindow() != platform::kNoTarget) {
        auto done = [this, handle](const platform::ResolveAnswer& answer) {
            OnAnswer(handle, answer);
        };
        request.lookup = address
                             ? resolver_->resolveAddress(*address, done)
                             : resolver_->resolveName(std::string(host, host.GetLength()), done);
    }
    if (request.lookup != 0) {
        return handle;
    }
    // The lookup did not start: the sink hears of it now.
    YRef<IHostnameResolverSink> keep = request.sink;
    // The entry goes before the callback, so the sink can start another lookup from inside it;
    // keep holds the sink because pop_back destroys the request's own reference.
    pending_.pop_back();
    keep->OnResolveComplete(id, platform::kErrNoBufferSpace, YResolveResult{});
    return 0;
}

// Goes through the whole list, since a sink may have used an id more than once. A request that has
// its answer but not yet its message is dropped too, and the message then finds no handle.
void YHostnameResolver::CancelResolve(IHostnameResolverSink* sink, uint32_t id) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->sink.Get() == sink && it->id == id) {
            if (resolver_ && it->lookup != 0) {
                resolver_->cancel(it->lookup);
            }
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void YHostnameResolver::OnAnswer(uint64_t handle, const platform::ResolveAnswer& answer) {
    for (Request& request : pending_) {
        if (request.handle == handle) {
            // The answer is copied because it is delivered later, from the message, and not from
            // inside the platform resolver's callback.
            request.answer = answer;
            PostMessage(kResolveDone, static_cast<uintptr_t>(handle), 0);
            return;
        }
    }
}

intptr_t YHostnameResolver::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message != kResolveDone) {
        return 0;
    }
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->handle == wparam && it->answer) {
            // Taken off the list first, because the callback may change pending_ and make the
            // iterator invalid.
            Request request = std::move(*it);
            pending_.erase(it);
            // The sink may cancel or start requests, or release this resolver's last user.
            AddRef();
            YDeliverResolveAnswer(request.sink.Get(), request.id, *request.answer, request.port);
            // The sink's reference goes while the resolver is still held. Release may delete this
            // object, so no member is touched after it.
            request.sink.Reset();
            Release();
            return 0;
        }
    }
    return 0;
}

void YDeliverResolveAnswer(IHostnameResolverSink* sink, uint32_t id,
                           const platform::ResolveAnswer& answer, uint16_t port) {
    if (sink == nullptr) {
        return;
    }
    YResolveResult result;
    uint32_t error = answer.error;
    if (error == 0) {
        result.hostName = YString(answer.officialName);
        for (uint32_t value : answer.addresses) {
            sockaddr_in in{};
            in.sin_family = AF_INET;
            // The port is turned into network order; the address goes in as the answer gives it.
            in.sin_port = htons(port);
            in.sin_addr.s_addr = value;
            IInternetAddress* address =
                CreateAddressFromSockAddr(reinterpret_cast<const sockaddr*>(&in), sizeof in);
            if (address != nullptr) {
                result.addresses.push_back(YRef<IInternetAddress>::Adopt(address));
            }
        }
        result.aliases = answer.aliases;
        if (result.addresses.empty()) {
            error = YERR_ADDRESS_TYPE;
        }
    }
    sink->OnResolveComplete(id, error, result);
}

void YDeliverAddrInfoResult(IHostnameResolverSink* sink, uint32_t id, uint32_t error,
                            const addrinfo* chain) {
    if (sink == nullptr) {
        return;
    }
    YResolveResult result;
    if (error == 0) {
        for (const addrinfo* entry = chain; entry != nullptr; entry = entry->ai_next) {
            // An entry that yields no address is skipped, and the others keep their order.
            if (IInternetAddress* address = CreateAddressFromAddrInfo(entry)) {
                result.addresses.push_back(YRef<IInternetAddress>::Adopt(address));
            }
        }
        if (result.addresses.empty()) {
            error = YERR_ADDRESS_TYPE;
        }
    }
    sink->OnResolveComplete(id, error, result);
}

// Made on first use, over the loop of the thread that asks first. The pointer comes without a
// reference of its own, so a caller that keeps it must take one, and it is null when the
// allocation fails.
IHostnameResolver* YGetHostnameResolver() {
    if (g_resolver == nullptr) {
        g_resolver = new (std::nothrow) YHostnameResolver();
    }
    return g_resolver;
}

void YSetHostnameResolver(IHostnameResolver* resolver) {
    // Taking the new reference before releasing the old one keeps the count above zero when the
    // same resolver is set again. Null empties the slot, and the next YGetHostnameResolver fills
    // it.
    if (resolver != nullptr) {
        resolver->AddRef();
    }
    IHostnameResolver* old = g_resolver;
    g_resolver = resolver;
    if (old != nullptr) {
        old->Release();
    }
}
