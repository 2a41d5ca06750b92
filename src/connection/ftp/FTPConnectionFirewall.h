#pragma once
// The FTP-level firewall logins: which firewall types make one, and the USER texts they send.

#include <cstdint>
#include <string>
#include <string_view>

// The global "Firewall Type" values.
inline constexpr int32_t kFirewallNone = 0;
inline constexpr int32_t kFirewallSocks = 1;
inline constexpr int32_t kFirewallOpenHost = 2;        // OPEN host
inline constexpr int32_t kFirewallUserHostColon = 3;   // USER user@host:port
inline constexpr int32_t kFirewallUserHostPort = 4;    // USER user@host port
inline constexpr int32_t kFirewallUserHostLogin = 5;   // USER fwuser, PASS fwpass, then as 4
inline constexpr int32_t kFirewallUserHostFwUser = 6;  // USER user@host[:port] fwuser, ACCT fwpass

// Types 2 to 6: the connection goes to the firewall and logs in through it. Type 1 (SOCKS) is
// the socket layer's; any other type means a direct connection.
bool IsFtpLevelFirewall(int32_t type);

// The USER text that names the real server to the firewall: types 3 and 4 and the second USER of
// type 5 carry the port only when it is not 21; type 6 too (as ":port"), then the firewall user.
// Other types: the user name alone.
std::string FirewallUserText(int32_t type, std::string_view user, std::string_view host,
                             uint16_t port, std::string_view firewallUser);
