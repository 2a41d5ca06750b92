#pragma once
// Result codes of the utility library's socket layer that are not Winsock numbers.

#include <cstdint>

// An address is not an IPv4 address, or a lookup gave no IPv4 address.
inline constexpr uint32_t YERR_ADDRESS_TYPE = 0xE104003D;
// A socket could not get its notification window.
inline constexpr uint32_t YERR_NO_NOTIFICATION_WINDOW = 14;
