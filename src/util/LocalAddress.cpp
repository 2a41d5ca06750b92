/*
 * Resolves the machine's own host name to IPv4 and returns the first usable address, or the
 * no-address value at any failure.
 */
#include "src/util/LocalAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace {

constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

struct AddrInfoFree {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

}  // namespace

uint32_t GetLocalIPv4Address() {
    // The buffer starts zeroed and its last byte is not offered to gethostname, so the name stays
    // terminated even when it is cut.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return kNoAddress;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps the same address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (::getaddrinfo(name.data(), nullptr, &hints, &raw) != 0 || raw == nullptr) {
        return kNoAddress;
    }
    // Takes ownership at once, so every return below frees the list.
    std::unique_ptr<addrinfo, AddrInfoFree> result(raw);
    for (const addrinfo* entry = result.get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
            entry->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            // The number is copied out before the list is freed, and its bytes stay in network
            // order.
            return address->sin_addr.s_addr;
        }
    }
    return kNoAddress;
}
