/*
 * Puts one sockaddr_in, a valid flag and a reference count behind the general address interface.
 * An object is filled through one of the setters, whose result or IsValid tells whether the
 * address can be used, and it lives until its last Release.
 */
#pragma once
// The IPv4 implementation of IInternetAddress. A new object is invalid, port 0, address 0,
// stream socket type, TCP protocol.

#include <netinet/in.h>

#include <atomic>

#include "YUtils/IInternetAddress.h"

class YAddressIPv4 : public IInternetAddress {
  public:
    YAddressIPv4();
    YAddressIPv4(const YAddressIPv4&) = delete;
    YAddressIPv4& operator=(const YAddressIPv4&) = delete;

    int32_t AddRef() override;
    int32_t Release() override;

    bool IsValid() const override { return valid_; }
    bool Equals(const IInternetAddress* other) const override;
    bool SetFromSockAddr(const sockaddr* address, socklen_t length) override;
    bool SetFromAddrInfo(const addrinfo* entry) override;
    bool SetFromHostent(const hostent* entry, int index, uint16_t port) override;
    bool Set(std::string_view dotted, uint16_t port) override;
    bool Parse(std::string_view text) override;
    void SetPort(uint16_t port) override;
    void SetSocketType(int type) override { socketType_ = type; }
    void SetProtocol(int protocol) override { protocol_ = protocol; }
    void ToString(YString& out, bool withPort) const override;
    bool GetRawAddress(const uint8_t** address, uint32_t* length) const override;
    uint16_t GetPort() const override;
    bool GetSockAddr(const sockaddr** address, socklen_t* length) const override;
    int GetFamily() const override { return AF_INET; }
    int GetSocketType() const override { return socketType_; }
    int GetProtocol() const override { return protocol_; }

  protected:
    // Protected, so outside code can neither delete an object directly nor place one on the stack;
    // Release is the way to end it.
    virtual ~YAddressIPv4() = default;

  private:
    // Starts at 1 for the creator, who owes one Release. Only this count is atomic; the other
    // fields have no protection against concurrent setters.
    std::atomic<int32_t> references_{1};
    bool valid_ = false;
    int socketType_ = SOCK_STREAM;
    int protocol_ = IPPROTO_TCP;
    sockaddr_in address_{};
};
