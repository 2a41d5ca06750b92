/*
 * Fills an IPv4 socket record from system structures or text and reads it back out. Setters that
 * take an address clear the valid flag first and set it again only on success, so a failed call
 * also invalidates an address that was good before. The record keeps address and port in network
 * byte order, and ports are converted where they enter or leave as plain numbers. Parse ends in
 * Set, and SetFromAddrInfo in SetFromSockAddr.
 */
#include "YUtils/YAddressIPv4.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "YUtils/YString.h"

namespace {

// The port text read as strtoul reads it (leading white space, an optional sign, decimal
// digits, anything after them ignored), with the value bounded. False when no digit is read or
// the value is above 65535; a minus sign makes every value but 0 too large, as with strtoul.
bool ReadPort(std::string_view text, uint16_t& port) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        // Testing after each digit keeps value at 65535 or less before the next step, so the
        // largest result, 655359, cannot overflow 32 bits however long the text is.
        if (value > 65535) {
            return false;
        }
    }
    if (!digits || (negative && value != 0)) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

YAddressIPv4::YAddressIPv4() {
    // No setter writes the family again; they copy only address and port.
    address_.sin_family = AF_INET;
}

int32_t YAddressIPv4::AddRef() {
    return ++references_;
}

int32_t YAddressIPv4::Release() {
    // The count is kept in a local because the member is gone after the delete.
    const int32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

bool YAddressIPv4::Equals(const IInternetAddress* other) const {
    // The cast gives null for a null pointer as well as for another implementation, so both
    // compare unequal.
    const auto* peer = dynamic_cast<const YAddressIPv4*>(other);
    if (!valid_ || peer == nullptr || !peer->valid_) {
        return false;
    }
    if (address_.sin_port != 0 && peer->address_.sin_port != 0 &&
        address_.sin_port != peer->address_.sin_port) {
        return false;
    }
    return address_.sin_addr.s_addr == peer->address_.sin_addr.s_addr;
}

bool YAddressIPv4::SetFromSockAddr(const sockaddr* address, socklen_t length) {
    valid_ = false;
    if (address == nullptr || length < static_cast<socklen_t>(sizeof(sockaddr_in)) ||
        address->sa_family != AF_INET) {
        return false;
    }
    sockaddr_in in;
    memcpy(&in, address, sizeof in);
    address_.sin_port = in.sin_port;
    address_.sin_addr = in.sin_addr;
    valid_ = true;
    return true;
}

bool YAddressIPv4::SetFromAddrInfo(const addrinfo* entry) {
    valid_ = false;
    if (entry == nullptr || entry->ai_family != AF_INET) {
        return false;
    }
    // These two are stored before the socket address is checked, so they change even when
    // SetFromSockAddr then fails.
    socketType_ = entry->ai_socktype;
    protocol_ = entry->ai_protocol;
    return SetFromSockAddr(entry->ai_addr, entry->ai_addrlen);
}

bool YAddressIPv4::SetFromHostent(const hostent* entry, int index, uint16_t port) {
    valid_ = false;
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 || index < 0 ||
        entry->h_addr_list == nullptr) {
        return false;
    }
    // The list ends with a null pointer, so each entry up to index is tested before use. With two
    // addresses, index 2 meets the null and fails.
    for (int i = 0; i <= index; ++i) {
        if (entry->h_addr_list[i] == nullptr) {
            return false;
        }
    }
    memcpy(&address_.sin_addr, entry->h_addr_list[index], 4);
    address_.sin_port = htons(port);
    valid_ = true;
    return true;
}

bool YAddressIPv4::Set(std::string_view dotted, uint16_t port) {
    valid_ = false;
    address_.sin_port = htons(port);
    // The C string would end at an embedded zero byte, and whatever follows it would go unnoticed.
    if (dotted.find('\0') != std::string_view::npos) {
        return false;
    }
    const in_addr_t value = inet_addr(std::string(dotted).c_str());
    address_.sin_addr.s_addr = value;
    valid_ = value != INADDR_NONE;
    return valid_;
}

bool YAddressIPv4::Parse(std::string_view text) {
    valid_ = false;
    const size_t colon = text.rfind(':');
    uint16_t port = 0;
    if (colon != std::string_view::npos) {
        if (!ReadPort(text.substr(colon + 1), port)) {
            return false;
        }
        text = text.substr(0, colon);
    }
    return Set(text, port);
}

void YAddressIPv4::SetPort(uint16_t port) {
    address_.sin_port = htons(port);
}

void YAddressIPv4::ToString(YString& out, bool withPort) const {
    out.Empty();
    if (!valid_) {
        return;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address_.sin_addr, dotted, sizeof dotted);
    if (withPort) {
        out.Format("%1:%2!hu!", {dotted, GetPort()});
    } else {
        out = dotted;
    }
}

// The pointer handed out leads into this object: it lasts no longer than the object and shows
// later changes by the setters.
bool YAddressIPv4::GetRawAddress(const uint8_t** address, uint32_t* length) const {
    if (!valid_) {
        return false;
    }
    *address = reinterpret_cast<const uint8_t*>(&address_.sin_addr);
    *length = 4;
    return true;
}

uint16_t YAddressIPv4::GetPort() const {
    return ntohs(address_.sin_port);
}

bool YAddressIPv4::GetSockAddr(const sockaddr** address, socklen_t* length) const {
    if (!valid_) {
        return false;
    }
    *address = reinterpret_cast<const sockaddr*>(&address_);
    *length = sizeof address_;
    return true;
}
