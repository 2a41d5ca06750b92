/*
 * Builds the requests of a SOCKS negotiation and reads the proxy's answers, keeping no state
 * between calls. For SOCKS 5 the caller first frames the received bytes with Socks5ReplyLength,
 * then parses the whole reply and passes its code to MapSocksReplyCode. Addresses and ports are
 * copied as they lie in memory, so callers convert them to network order beforehand.
 */
#include "YUtils/YSocksMessages.h"

#include <cstring>

#include "YUtils/YSocketResults.h"

namespace {

// Port 80 in network order goes out as the bytes 0 and 80, whatever the byte order of the host.
void PutPort(std::vector<uint8_t>& out, uint16_t port) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&port);
    out.insert(out.end(), bytes, bytes + 2);
}

void PutAddress(std::vector<uint8_t>& out, uint32_t address) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    out.insert(out.end(), bytes, bytes + 4);
}

// The caller makes sure that two bytes are there. Copying avoids a misaligned read from the middle
// of a reply.
uint16_t GetPort(std::span<const uint8_t> at) {
    uint16_t port = 0;
    std::memcpy(&port, at.data(), sizeof port);
    return port;
}

uint32_t GetAddress(std::span<const uint8_t> at) {
    uint32_t address = 0;
    std::memcpy(&address, at.data(), sizeof address);
    return address;
}

}  // namespace

std::vector<uint8_t> BuildSocks4Request(YSocksCommand command, uint32_t address, uint16_t port) {
    std::vector<uint8_t> out{4, static_cast<uint8_t>(command)};
    out.reserve(9);
    PutPort(out, port);
    PutAddress(out, address);
    out.push_back(0);  // empty user id
    return out;
}

std::vector<uint8_t> BuildSocks5Greeting(bool withUserPassword) {
    if (withUserPassword) {
        return {5, 2, 0, 2};
    }
    return {5, 1, 0};
}

std::optional<std::vector<uint8_t>> BuildSocks5UserPassword(std::string_view user,
                                                            std::string_view password) {
    // A longer field would be cut by the cast to one byte: 300 would be sent as 44, and the proxy
    // would take the rest for other fields.
    if (user.size() > kSocksFieldMax || password.size() > kSocksFieldMax) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(3 + user.size() + password.size());  // no reallocation leaves a copy behind
    out.push_back(1);
    out.push_back(static_cast<uint8_t>(user.size()));
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(static_cast<uint8_t>(password.size()));
    out.insert(out.end(), password.begin(), password.end());
    return out;
}

std::optional<std::vector<uint8_t>> BuildSocks5Request(YSocksCommand command, std::string_view name,
                                                       uint32_t address, uint16_t port) {
    if (name.size() > kSocksFieldMax) {
        return std::nullopt;
    }
    std::vector<uint8_t> out{5, static_cast<uint8_t>(command), 0};
    // With a name the address is ignored, and finding the host is left to the proxy.
    if (name.empty()) {
        out.push_back(1);
        PutAddress(out, address);
    } else {
        out.push_back(3);
        out.push_back(static_cast<uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
    PutPort(out, port);
    return out;
}

std::optional<size_t> Socks5ReplyLength(std::span<const uint8_t> received) {
    if (received.size() < 4) {
        return 0;
    }
    switch (received[3]) {
        case 1:
            // Four leading bytes, a 4-byte IPv4 address and the 2-byte port; the 22 below has 16
            // address bytes instead.
            return 10;
        case 4:
            return 22;
        case 3:
            if (received.size() < 5) {
                return 0;
            }
            // Four leading bytes, the length byte and the port make 7, so an 11-character name
            // gives a reply of 18 bytes.
            return 7 + static_cast<size_t>(received[4]);
        default:
            return std::nullopt;
    }
}

YSocksReply ParseSocks4Reply(std::span<const uint8_t> reply) {
    YSocksReply out;
    if (reply.size() < kSocks4ReplyLength) {
        return out;
    }
    out.version = reply[0];
    out.code = reply[1];
    out.port = GetPort(reply.subspan(2));
    out.address = GetAddress(reply.subspan(4));
    return out;
}

YSocksReply ParseSocks5Reply(std::span<const uint8_t> reply) {
    YSocksReply out;
    // The untouched result has code 0, which MapSocksReplyCode takes for success in SOCKS 5.
    // Version 0 is what shows that nothing was parsed.
    if (reply.size() < 4) {
        return out;
    }
    out.version = reply[0];
    out.code = reply[1];
    out.addressType = reply[3];
    // For a name or an IPv6 address both address and port stay 0.
    if (out.addressType == 1 && reply.size() >= 10) {
        out.address = GetAddress(reply.subspan(4));
        out.port = GetPort(reply.subspan(8));
    }
    return out;
}

uint32_t MapSocksReplyCode(int version, uint8_t code) {
    if (version == 4) {
        switch (code) {
            case 90:
                return 0;
            case 91:
                return YERR_SOCKS4_REJECTED;
            case 92:
                return YERR_SOCKS4_NO_IDENTD;
            case 93:
                return YERR_SOCKS4_USER_MISMATCH;
            default:
                return YERR_SOCKS_CONNECT_FAILED;
        }
    }
    if (code == 0) {
        return 0;
    }
    if (code >= 1 && code <= 8) {
        // The result codes run in step with the reply codes: reply 5 gives 0xE1040023 + 4 =
        // 0xE1040027.
        return YERR_SOCKS5_GENERAL_FAILURE + (code - 1);
    }
    return YERR_SOCKS_CONNECT_FAILED;
}
