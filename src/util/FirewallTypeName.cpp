/*
 * Maps a firewall type number, and for type 1 also a SOCKS version, to fixed text; numbers without
 * a case get an "Unknown" text, so a bad setting still gives a readable line.
 */
#include "src/util/FirewallTypeName.h"

std::string GetFirewallTypeName(int32_t type, int32_t socksVersion) {
    switch (type) {
        case 0:
            return "None";
        case 1:
            // The version counts for type 1 alone. Value 6 is not a protocol version of its own:
            // it selects SOCKS 5 with a user name and password, where 5 means SOCKS 5 without
            // them.
            switch (socksVersion) {
                case 4:
                    return "SOCKS version 4";
                case 5:
                    return "SOCKS version 5 (no authentication)";
                case 6:
                    return "SOCKS version 5 (username/password)";
                default:
                    return "Unknown SOCKS Firewall";
            }
        case 2:
            return "OPEN host";
        case 3:
            return "USER user@host:port";
        case 4:
            return "USER user@host port";
        case 5:
            return "USER user@host port (with login)";
        case 6:
            return "USER user@host login";
        default:
            return "Unknown Firewall Type";
    }
}
