#pragma once

#include <cstdint>
#include <string>

// The name of a firewall type (and SOCKS version) for the firewall log line.
std::string GetFirewallTypeName(int32_t type, int32_t socksVersion);
