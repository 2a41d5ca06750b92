#pragma once
// The system's resolver: each lookup runs getaddrinfo (or getnameinfo) on a worker thread of its
// own, and the answer joins the loop's queue through the loop's poster. A worker that finishes
// after the resolver or the loop is gone drops its answer, whichever of the two goes first.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/EventLoop.h"
#include "platform/Resolver.h"

namespace platform {

class ThreadResolver final : public Resolver {
  public:
    using NameLookup = std::function<ResolveAnswer(const std::string& host)>;
    using AddressLookup = std::function<ResolveAnswer(uint32_t address)>;

    explicit ThreadResolver(EventLoop& loop);
    // With other blocking lookups in the workers (tests).
    ThreadResolver(EventLoop& loop, NameLookup name, AddressLookup address);
    ~ThreadResolver() override;
    ThreadResolver(const ThreadResolver&) = delete;
    ThreadResolver& operator=(const ThreadResolver&) = delete;

    RequestId resolveName(const std::string& host, Callback done) override;
    RequestId resolveAddress(uint32_t address, Callback done) override;
    void cancel(RequestId id) override;

    // The blocking lookups that the workers run; also usable on their own.
    static ResolveAnswer lookupName(const std::string& host);
    static ResolveAnswer lookupAddress(uint32_t address);

  private:
    struct Channel;

    RequestId start(std::function<ResolveAnswer()> lookup, Callback done);
    void complete(RequestId id, const ResolveAnswer& answer);

    NameLookup lookupName_;
    AddressLookup lookupAddress_;
    std::shared_ptr<Channel> channel_;
    std::unordered_map<RequestId, Callback> pending_;
    RequestId nextId_ = 1;
};

}  // namespace platform
