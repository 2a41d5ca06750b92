#pragma once
// The bytes of SOCKS 4 and SOCKS 5 (RFC 1928, user name and password of RFC 1929): requests,
// reply framing and reply codes. Pure code over bytes; addresses and ports in network order.
//
//   SOCKS4 request   04 cmd port(2) addr(4) 00
//   SOCKS4 reply     vn cd port(2) addr(4)                        8 bytes
//   SOCKS5 greeting  05 n methods...
//   user/password    01 ulen user plen password
//   SOCKS5 request   05 cmd 00 atyp addr port(2)   atyp 01: addr(4); 03: len name
//   SOCKS5 reply     05 rep 00 atyp addr port(2)   10 (01), 22 (04) or 7 + len (03) bytes

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

enum class YSocksCommand : uint8_t { Connect = 1, Bind = 2 };

// The one-byte length fields of SOCKS 5 carry at most this many bytes.
inline constexpr size_t kSocksFieldMax = 255;
inline constexpr size_t kSocks4ReplyLength = 8;
inline constexpr size_t kSocks5MethodReplyLength = 2;
inline constexpr size_t kSocks5UserPasswordReplyLength = 2;

std::vector<uint8_t> BuildSocks4Request(YSocksCommand command, uint32_t address, uint16_t port);
// One method (none), or two (none, user name and password).
std::vector<uint8_t> BuildSocks5Greeting(bool withUserPassword);
// Null when a field is longer than kSocksFieldMax. The caller wipes the result after use.
std::optional<std::vector<uint8_t>> BuildSocks5UserPassword(std::string_view user,
                                                            std::string_view password);
// A name target (address type 03) when name is not empty, else the IPv4 address (type 01).
// Null when the name is longer than kSocksFieldMax.
std::optional<std::vector<uint8_t>> BuildSocks5Request(YSocksCommand command, std::string_view name,
                                                       uint32_t address, uint16_t port);

// The full length of the SOCKS 5 reply that begins with these bytes: 0 while too few bytes have
// arrived to tell, nullopt for an address type that has no length (the reply cannot be framed).
std::optional<size_t> Socks5ReplyLength(std::span<const uint8_t> received);

struct YSocksReply {
    uint8_t version = 0;
    uint8_t code = 0;
    uint8_t addressType = 1;  // SOCKS 4 replies always carry an IPv4 address
    uint32_t address = 0;
    uint16_t port = 0;
};
// A complete reply of the given length (kSocks4ReplyLength, or Socks5ReplyLength's answer).
YSocksReply ParseSocks4Reply(std::span<const uint8_t> reply);
YSocksReply ParseSocks5Reply(std::span<const uint8_t> reply);

// 0 for success, else the result code of a reply code (version 4 or 5).
uint32_t MapSocksReplyCode(int version, uint8_t code);
