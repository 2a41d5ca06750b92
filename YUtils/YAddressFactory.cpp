/*
 * Each CreateAddressFrom function makes an empty address for the family its input names, lets one
 * setter of that object check and fill it, and returns it only if the setter agreed. The tests
 * made here cover little more than what must be read to pick the family; the setters do the rest.
 */
#include "YUtils/YAddressFactory.h"

#include <new>

#include "YUtils/YAddressIPv4.h"

namespace {

// Keeps the new address when the setter accepted it; otherwise releases it.
template <class Setter>
IInternetAddress* MakeIf(int family, Setter set) {
    IInternetAddress* address = CreateAddressForFamily(family);
    if (address != nullptr && !set(*address)) {
        // The new object holds a single reference, so this Release destroys it.
        address->Release();
        return nullptr;
    }
    return address;
}

}  // namespace

IInternetAddress* CreateAddressForFamily(int family) {
    return family == AF_INET ? new (std::nothrow) YAddressIPv4() : nullptr;
}

IInternetAddress* CreateAddressFromSockAddr(const sockaddr* address, socklen_t length) {
    // Only the family field has to be readable here, because it picks the class; SetFromSockAddr
    // itself asks for a whole sockaddr_in.
    if (address == nullptr || length < static_cast<socklen_t>(sizeof(sa_family_t))) {
        return nullptr;
    }
    return MakeIf(address->sa_family,
                  [&](IInternetAddress& a) { return a.SetFromSockAddr(address, length); });
}

IInternetAddress* CreateAddressFromAddrInfo(const addrinfo* entry) {
    if (entry == nullptr) {
        return nullptr;
    }
    return MakeIf(entry->ai_family, [&](IInternetAddress& a) { return a.SetFromAddrInfo(entry); });
}

IInternetAddress* CreateAddressFromHostent(const hostent* entry, int index, uint16_t port) {
    if (entry == nullptr) {
        return nullptr;
    }
    return MakeIf(entry->h_addrtype,
                  [&](IInternetAddress& a) { return a.SetFromHostent(entry, index, port); });
}

IInternetAddress* CreateAddressFromText(std::string_view text) {
    return MakeIf(AF_INET, [&](IInternetAddress& a) { return a.Parse(text); });
}

IInternetAddress* CreateAddressFromTextAndPort(std::string_view text, uint16_t port) {
    if (text.find(':') != std::string_view::npos) {
        return nullptr;
    }
    return MakeIf(AF_INET, [&](IInternetAddress& a) { return a.Set(text, port); });
}
