#pragma once
// Result codes of the utility library's socket layer that are not Winsock numbers.

#include <cstdint>

// An address is not an IPv4 address, or a lookup gave no IPv4 address.
inline constexpr uint32_t YERR_ADDRESS_TYPE = 0xE104003D;
// A socket could not get its notification window.
inline constexpr uint32_t YERR_NO_NOTIFICATION_WINDOW = 14;

// SOCKS negotiation results (the numbers of the program's message table).
inline constexpr uint32_t YERR_SOCKS_VERSION = 0xE104001E;
inline constexpr uint32_t YERR_SOCKS4_REJECTED = 0xE104001F;
inline constexpr uint32_t YERR_SOCKS4_NO_IDENTD = 0xE1040020;
inline constexpr uint32_t YERR_SOCKS4_USER_MISMATCH = 0xE1040021;
inline constexpr uint32_t YERR_SOCKS_CONNECT_FAILED = 0xE1040022;
// SOCKS 5 reply codes 1 to 8 map to 0xE1040023 to 0xE104002A in order.
inline constexpr uint32_t YERR_SOCKS5_GENERAL_FAILURE = 0xE1040023;
inline constexpr uint32_t YERR_SOCKS5_AUTH_METHOD = 0xE104002B;
inline constexpr uint32_t YERR_SOCKS5_ADDRESS_FORMAT = 0xE104002C;
inline constexpr uint32_t YERR_SOCKS5_AUTH_FAILED = 0xE104002D;
inline constexpr uint32_t YERR_SOCKS_OUT_OF_MEMORY = 0xE104002E;
// A proxy command template holds a placeholder it does not know.
inline constexpr uint32_t YERR_PROXY_COMMAND = 0xE1040033;
inline constexpr uint32_t YERR_PROXY_NOT_CONFIGURED = 0xE1040034;
// A firewall socket does not know the peer's address.
inline constexpr uint32_t YERR_FIREWALL_ADDRESS = 0xE1040038;
