#pragma once
// Host-name lookup behind an interface, so that tests can answer for the system's resolver. The
// answer always arrives later, on the loop's thread: never inside the call that asked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ResolveAnswer {
    // 0, or a lookup error (11001 host not found, 11002 try again, 11003 no recovery, 11004 no
    // address) or another Winsock number.
    uint32_t error = 0;
    // The host's official name; empty when unknown.
    std::string officialName;
    // IPv4 addresses in network byte order, in the answer's order, without repeats.
    std::vector<uint32_t> addresses;
    std::vector<std::string> aliases;
};

class Resolver {
  public:
    using RequestId = uint64_t;
    using Callback = std::function<void(const ResolveAnswer& answer)>;

    virtual ~Resolver() = default;

    // Looks up the IPv4 addresses of a name (dotted addresses are answered as they stand).
    // Returns a non-zero request id, or 0 when the lookup cannot start (no callback then).
    virtual RequestId resolveName(const std::string& host, Callback done) = 0;
    // Looks up the name of an IPv4 address (network byte order); the answer lists the address.
    virtual RequestId resolveAddress(uint32_t address, Callback done) = 0;
    // The request's callback will not run. Unknown ids are ignored.
    virtual void cancel(RequestId id) = 0;
};

}  // namespace platform
