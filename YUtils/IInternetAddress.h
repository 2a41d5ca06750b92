#pragma once
// A counted network address: an IPv4 socket address with its socket type and protocol.

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <string_view>

#include "YUtils/YUnknown.h"

class YString;

class IInternetAddress : public IYUnknown {
  public:
    virtual bool IsValid() const = 0;
    // Same address, where a port of 0 on either side matches any port.
    virtual bool Equals(const IInternetAddress* other) const = 0;
    // Each setter first marks the address invalid; true when it became valid.
    virtual bool SetFromSockAddr(const sockaddr* address, socklen_t length) = 0;
    virtual bool SetFromAddrInfo(const addrinfo* entry) = 0;
    // The entry's address at index, with port (host order).
    virtual bool SetFromHostent(const hostent* entry, int index, uint16_t port) = 0;
    // A dotted IPv4 address (as inet_addr reads it; the all-ones address is refused).
    virtual bool Set(std::string_view dotted, uint16_t port) = 0;
    // "address" or "address:port" with a decimal port up to 65535.
    virtual bool Parse(std::string_view text) = 0;
    virtual void SetPort(uint16_t port) = 0;
    virtual void SetSocketType(int type) = 0;
    virtual void SetProtocol(int protocol) = 0;
    // Dotted form, with ":port" when asked; empty for an invalid address.
    virtual void ToString(YString& out, bool withPort) const = 0;
    // The 4 address bytes (network order); false when invalid.
    virtual bool GetRawAddress(const uint8_t** address, uint32_t* length) const = 0;
    // Host order.
    virtual uint16_t GetPort() const = 0;
    virtual bool GetSockAddr(const sockaddr** address, socklen_t* length) const = 0;
    virtual int GetFamily() const = 0;
    virtual int GetSocketType() const = 0;
    virtual int GetProtocol() const = 0;

  protected:
    ~IInternetAddress() = default;
};
