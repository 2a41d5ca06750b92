/*
 * Stores the local and remote address of a connection as address objects and hands them out by
 * reference. Each setter replaces the object held before, and each getter has its own error for an
 * address that is not there.
 */
#include "YUtils/YFirewallData.h"

#include <netinet/in.h>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YSocketResults.h"
#include "platform/ErrorNumbers.h"

namespace {

YRef<IInternetAddress> MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in record{};
    // Address and port go into the record unconverted, so callers must pass both in network byte
    // order.
    record.sin_family = AF_INET;
    record.sin_addr.s_addr = address;
    record.sin_port = port;
    return YRef<IInternetAddress>::Adopt(
        CreateAddressFromSockAddr(reinterpret_cast<const sockaddr*>(&record), sizeof record));
}

uint32_t HandOut(const YRef<IInternetAddress>& held, IInternetAddress** address, uint32_t none) {
    if (address == nullptr) {
        return platform::kErrBadAddress;
    }
    *address = nullptr;
    if (!held) {
        return none;
    }
    // This reference belongs to the caller, who must release it; the object then outlives a later
    // setter call.
    held->AddRef();
    *address = held.Get();
    return 0;
}

}  // namespace

void YFirewallData::SetLocalAddress(uint32_t address, uint16_t port) {
    local_ = MakeAddress(address, port);
}

void YFirewallData::SetRemoteAddress(uint32_t address, uint16_t port) {
    remote_ = MakeAddress(address, port);
}

uint32_t YFirewallData::GetLocalAddress(IInternetAddress** address) const {
    return HandOut(local_, address, platform::kErrNotConnected);
}

uint32_t YFirewallData::GetRemoteAddress(IInternetAddress** address) const {
    return HandOut(remote_, address, YERR_FIREWALL_ADDRESS);
}
