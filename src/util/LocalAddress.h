#pragma once

#include <cstdint>

// The first IPv4 address of the local host name, in network byte order; 0xFFFFFFFF when the
// name cannot be read or has no address. Looks the name up synchronously.
uint32_t GetLocalIPv4Address();
