/*
 * Answers name and address lookups without blocking the loop. Each request stores its callback in
 * pending_ under a fresh id and starts a detached thread, which runs the lookup and posts the
 * answer back through the shared Channel; complete then runs on the loop's thread and calls the
 * callback. The worker holds the Channel and not the resolver itself, so the resolver can go while
 * a lookup still runs. pending_ has no lock, so requests, cancel and destruction belong on the
 * loop's thread.
 */
#include "platform/ThreadResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/ErrorNumbers.h"

namespace platform {

// Shared by the resolver and its workers. The poster is dropped (under the mutex) when the
// resolver goes, and stops posting by itself when the loop goes; owner is read and cleared on
// the loop's thread only.
struct ThreadResolver::Channel {
    // Held while a worker posts, so the destructor cannot drop the poster in the middle of a post.
    std::mutex mutex;
    std::shared_ptr<LoopPoster> poster;
    ThreadResolver* owner = nullptr;
};

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

ThreadResolver::ThreadResolver(EventLoop& loop)
    : ThreadResolver(loop, &ThreadResolver::lookupName, &ThreadResolver::lookupAddress) {}

ThreadResolver::ThreadResolver(EventLoop& loop, NameLookup name, AddressLookup address)
    : lookupName_(std::move(name)),
      lookupAddress_(std::move(address)),
      channel_(std::make_shared<Channel>()) {
    channel_->poster = loop.poster();
    channel_->owner = this;
}

// Workers are not waited for. One that finishes later finds no poster, and an answer already in
// the queue finds a null owner, so neither reaches the dead object.
ThreadResolver::~ThreadResolver() {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    channel_->poster.reset();
    channel_->owner = nullptr;
}

Resolver::RequestId ThreadResolver::resolveName(const std::string& host, Callback done) {
    return start([lookup = lookupName_, host] { return lookup(host); }, std::move(done));
}

Resolver::RequestId ThreadResolver::resolveAddress(uint32_t address, Callback done) {
    return start([lookup = lookupAddress_, address] { return lookup(address); }, std::move(done));
}

// The worker keeps running; its answer finds no entry in complete and is dropped without a call.
void ThreadResolver::cancel(RequestId id) {
    pending_.erase(id);
}

Resolver::RequestId ThreadResolver::start(std::function<ResolveAnswer()> lookup, Callback done) {
    // Ids start at 1, which leaves 0 to say that no thread could be started and the callback will
    // not come.
    const RequestId id = nextId_++;
    pending_.emplace(id, std::move(done));
    std::shared_ptr<Channel> channel = channel_;
    try {
        std::thread([channel, id, lookup = std::move(lookup)] {
            // A failed allocation must not end the process from this thread: the lookup fails.
            ResolveAnswer answer;
            try {
                answer = lookup();
            } catch (const std::bad_alloc&) {
                answer = ResolveAnswer{};
                answer.error = kErrNoBufferSpace;
            }
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (!channel->poster) {
                return;
            }
            try {
                channel->poster->post([channel, id, answer = std::move(answer)] {
                    if (channel->owner != nullptr) {
                        channel->owner->complete(id, answer);
                    }
                });
            } catch (const std::bad_alloc&) {
                // Not even the answer could be handed over: the wait for the greeting ends it.
            }
        }).detach();
    } catch (const std::system_error&) {
        pending_.erase(id);
        return 0;
    }
    return id;
}

void ThreadResolver::complete(RequestId id, const ResolveAnswer& answer) {
    auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;  // cancelled
    }
    // The entry goes before the call, so the callback may start or cancel requests, or destroy the
    // resolver, without pulling the map from under this method.
    Callback done = std::move(it->second);
    pending_.erase(it);
    done(answer);
}

ResolveAnswer ThreadResolver::lookupName(const std::string& host) {
    ResolveAnswer answer;
    // A name with a NUL in it would be looked up as its first part.
    if (host.empty() || host.find('\0') != std::string::npos) {
        answer.error = kErrHostNotFound;
        return answer;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With one socket type given, an address is not listed once each for stream, datagram and raw.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* raw = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    // Kept at once, since later calls may overwrite errno.
    const int savedErrno = errno;
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    if (rc != 0) {
        answer.error = lookupErrorFromGai(rc, savedErrno);
        return answer;
    }
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        if (answer.officialName.empty() && entry->ai_canonname != nullptr) {
            answer.officialName = entry->ai_canonname;
        }
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr ||
            entry->ai_addrlen < sizeof(sockaddr_in)) {
            continue;
        }
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        // Stays in network byte order, the form that lookupAddress takes back.
        const uint32_t address = in->sin_addr.s_addr;
        if (std::find(answer.addresses.begin(), answer.addresses.end(), address) ==
            answer.addresses.end()) {
            answer.addresses.push_back(address);
        }
    }
    if (answer.addresses.empty()) {
        answer.error = kErrNoData;
    }
    return answer;
}

ResolveAnswer ThreadResolver::lookupAddress(uint32_t address) {
    ResolveAnswer answer;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name an error; without it the digits would come back
    // as the name.
    const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, name, sizeof name,
                               nullptr, 0, NI_NAMEREQD);
    const int savedErrno = errno;
    if (rc != 0) {
        answer.error = lookupErrorFromGai(rc, savedErrno);
        return answer;
    }
    answer.officialName = name;
    answer.addresses.push_back(address);
    return answer;
}

}  // namespace platform
