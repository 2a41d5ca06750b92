#pragma once
// Makers of address objects. Each returns a new object holding one reference for the caller,
// or null.

#include <cstdint>
#include <string_view>

#include "YUtils/IInternetAddress.h"

// A new, invalid address of the family; null for any family but AF_INET.
IInternetAddress* CreateAddressForFamily(int family);
IInternetAddress* CreateAddressFromSockAddr(const sockaddr* address, socklen_t length);
IInternetAddress* CreateAddressFromAddrInfo(const addrinfo* entry);
IInternetAddress* CreateAddressFromHostent(const hostent* entry, int index, uint16_t port);
// "address" or "address:port".
IInternetAddress* CreateAddressFromText(std::string_view text);
// A dotted address without a port part; null when the text has a colon.
IInternetAddress* CreateAddressFromTextAndPort(std::string_view text, uint16_t port);
