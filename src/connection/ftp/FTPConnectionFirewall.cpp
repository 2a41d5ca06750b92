/*
 * Tells which firewall types log in through the firewall and builds the USER text that names the
 * real server to it, from the arguments alone and without state.
 */
#include "src/connection/ftp/FTPConnectionFirewall.h"

bool IsFtpLevelFirewall(int32_t type) {
    // A range test: the type values from 2 to 6 must stay contiguous.
    return type >= kFirewallOpenHost && type <= kFirewallUserHostFwUser;
}

std::string FirewallUserText(int32_t type, std::string_view user, std::string_view host,
                             uint16_t port, std::string_view firewallUser) {
    std::string text(user);
    switch (type) {
        case kFirewallUserHostColon:
        case kFirewallUserHostPort:
        case kFirewallUserHostLogin:
            text.append("@").append(host);
            // For user bob, host h1 and port 2121, type 3 gives "bob@h1:2121" and types 4 and 5
            // give "bob@h1 2121".
            if (port != 21) {
                text.append(type == kFirewallUserHostColon ? ":" : " ")
                    .append(std::to_string(port));
            }
            break;
        case kFirewallUserHostFwUser:
            // Without the port, a server on another port would be reached on 21.
            text.append("@").append(host);
            if (port != 21) {
                text.append(":").append(std::to_string(port));
            }
            text.append(" ").append(firewallUser);
            break;
        default:
            break;
    }
    return text;
}
