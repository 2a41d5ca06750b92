#pragma once
// The process's resolver: hands each lookup to a platform resolver (the system's, or one a test
// injects) and reports the answer to the request's sink as a message to its own window, with
// the request's handle as wparam.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "YUtils/IHostnameResolver.h"
#include "YUtils/YNotificationSink.h"
#include "platform/Resolver.h"

class YHostnameResolver : public IHostnameResolver, public YNotificationSink {
  public:
    // Over the system's resolver on the current thread's loop.
    YHostnameResolver();
    explicit YHostnameResolver(std::unique_ptr<platform::Resolver> resolver);
    YHostnameResolver(const YHostnameResolver&) = delete;
    YHostnameResolver& operator=(const YHostnameResolver&) = delete;

    int32_t AddRef() override;
    int32_t Release() override;
    uint64_t ResolveName(IHostnameResolverSink* sink, uint32_t id, std::string_view host,
                         uint16_t port) override;
    uint64_t ResolveAddress(IHostnameResolverSink* sink, uint32_t id,
                            const IInternetAddress* address) override;
    void CancelResolve(IHostnameResolverSink* sink, uint32_t id) override;

    // kWmUser + 1 with a request handle: delivers that request's answer. Other messages, and
    // handles of no pending request, change nothing.
    intptr_t OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

    size_t PendingCount() const { return pending_.size(); }

  protected:
    ~YHostnameResolver() override;

  private:
    struct Request {
        uint64_t handle = 0;
        YString host;  // empty for address lookups
        uint16_t port = 0;
        YRef<IHostnameResolverSink> sink;
        uint32_t id = 0;
        platform::Resolver::RequestId lookup = 0;
        std::optional<platform::ResolveAnswer> answer;
    };

    uint64_t Start(IHostnameResolverSink* sink, uint32_t id, YString host, uint16_t port,
                   std::optional<uint32_t> address);
    void OnAnswer(uint64_t handle, const platform::ResolveAnswer& answer);

    std::atomic<int32_t> references_{1};
    std::unique_ptr<platform::Resolver> resolver_;
    std::list<Request> pending_;
    uint64_t nextHandle_ = 1;
};

// Builds the result of an answer (addresses with the port; 0xE104003D when an answer without
// error has no address) and hands it to the sink.
void YDeliverResolveAnswer(IHostnameResolverSink* sink, uint32_t id,
                           const platform::ResolveAnswer& answer, uint16_t port);
// The same for an address-info chain: one address per IPv4 entry, in chain order, with the
// entry's port, socket type and protocol; no name and no aliases. 0xE104003D when an answer
// without error has no IPv4 entry.
void YDeliverAddrInfoResult(IHostnameResolverSink* sink, uint32_t id, uint32_t error,
                            const addrinfo* chain);
