#pragma once
// Name lookup without blocking: a resolver answers each request later, on the main thread,
// through the sink named in the request.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "YUtils/IInternetAddress.h"
#include "YUtils/YString.h"
#include "YUtils/YUnknown.h"

// Valid only during the sink's call; a sink that keeps an address takes its own reference.
struct YResolveResult {
    // The host's official name; empty for failed lookups.
    YString hostName;
    // One per IPv4 address of the answer, in its order, each with the requested port.
    std::vector<YRef<IInternetAddress>> addresses;
    std::vector<std::string> aliases;
};

class IHostnameResolverSink : public IYUnknown {
  public:
    virtual void OnResolveComplete(uint32_t id, uint32_t error, const YResolveResult& result) = 0;

  protected:
    ~IHostnameResolverSink() = default;
};

class IHostnameResolver : public IYUnknown {
  public:
    // Looks the host up; the sink (held with a reference until then) gets the answer with the
    // id. Returns a non-zero request handle; 0 when the lookup could not start, in which case
    // the sink has already been told, inside this call.
    virtual uint64_t ResolveName(IHostnameResolverSink* sink, uint32_t id, std::string_view host,
                                 uint16_t port) = 0;
    // Looks up the name of an address; the port of the result is the address's.
    virtual uint64_t ResolveAddress(IHostnameResolverSink* sink, uint32_t id,
                                    const IInternetAddress* address) = 0;
    // Drops the sink's pending requests with that id: no callback follows and the resolver's
    // references to the sink are released now.
    virtual void CancelResolve(IHostnameResolverSink* sink, uint32_t id) = 0;

  protected:
    ~IHostnameResolver() = default;
};

// The process's resolver, made on first use (a YHostnameResolver on the calling thread's loop).
// Null when none can be made. No reference is added for the caller.
IHostnameResolver* YGetHostnameResolver();
// Replaces the process's resolver: takes a reference on the new one (which may be null) and
// releases the old one. A resolver that a socket still holds after its loop went away gets no
// more answers: lookups that finish later are dropped.
void YSetHostnameResolver(IHostnameResolver* resolver);
