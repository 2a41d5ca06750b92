#pragma once
// The addresses that a firewall reports for a connection through it: where it connects from or
// listens (local) and who is at the other end (remote). Each is null until reported.

#include <cstdint>

#include "YUtils/IInternetAddress.h"
#include "YUtils/YUnknown.h"

class YFirewallData {
  public:
    virtual ~YFirewallData() = default;

    // Address and port in network order.
    void SetLocalAddress(uint32_t address, uint16_t port);
    void SetRemoteAddress(uint32_t address, uint16_t port);
    // A reference for the caller; 10057 (local) or 0xE1040038 (remote) while none is known.
    uint32_t GetLocalAddress(IInternetAddress** address) const;
    uint32_t GetRemoteAddress(IInternetAddress** address) const;

  protected:
    YRef<IInternetAddress> local_;
    YRef<IInternetAddress> remote_;
};
