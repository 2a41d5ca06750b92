#pragma once
// A failed connect told in words, with the host (and port) it concerns: the numbers of the
// result code alone do not say which name or port was wrong.

#include <cstdint>
#include <string>
#include <string_view>

class Connection;
class SecretList;
class Session;

// The line for a connect that ended with `status` towards `host` and `port`: in words for a
// missing name and a refused port, else in the code's own text; empty for a cancel and for a
// failure that was told already.
std::string DescribeConnectFailure(uint32_t status, std::string_view host, uint16_t port);

// The same for a connect through a firewall or proxy (`firewall` names it: "the SOCKS firewall
// 10.0.0.9 port 1080"): a socket error concerns reaching the firewall; any other failure the
// server past it, in the words of the firewall's error reply (`reply`, the last one, shown as
// reports quote it) where it gave one.
std::string DescribeFirewallConnectFailure(uint32_t status, std::string_view host, uint16_t port,
                                           std::string_view firewall, std::string_view reply);

// A connect of `session` that ended with `status`, told by the firewall it went through with the
// firewall's last reply on `connection` (shown with `secrets` masked); empty when the session
// uses no firewall, for a cancel and for a failure told already.
std::string DescribeSessionFirewallConnectFailure(Session& session, uint32_t status,
                                                  Connection* connection,
                                                  const SecretList& secrets);
