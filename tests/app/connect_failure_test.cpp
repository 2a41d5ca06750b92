#include "src/connection/session/ConnectFailure.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ConnectFailureTest, NamesTheHostAndPortInWords) {
    struct Case {
        uint32_t status;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {11001, "Could not connect to ftp.example.invalid: the host name does not exist."},
             {11004,
              "Could not connect to ftp.example.invalid: the host name has no IPv4 address."},
             {10061, "Could not connect to ftp.example.invalid port 2121: connection refused."},
             // Other codes in their own words, so the run does not end on a bare number.
             {0xE0000016,
              "Could not connect to ftp.example.invalid port 2121: The server did not answer in "
              "time."},
             {11002,
              "Could not connect to ftp.example.invalid port 2121: This is usually a temporary "
              "error during host name resolution: the local server did not receive an answer "
              "from an authoritative server."},
             // Cancelled, or told already in its own words: nothing more.
             {0xE0000015, ""},
             {0xE000001B, ""},
             {0, ""},
         }) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(DescribeConnectFailure(c.status, " ftp.example.invalid\t", 2121), c.text);
    }
}

}  // namespace

namespace {

// Through a firewall, a failure names the firewall: reaching it, or what lay past it.
TEST(ConnectFailureTest, ThroughAFirewallNamesTheFirewallAndTheCause) {
    struct Case {
        uint32_t status;
        const char* reply;
        const char* text;
    };
    const std::string socks = "the SOCKS firewall 10.0.0.9 port 1080";
    for (const Case& c : std::vector<Case>{
             // The socket to the firewall itself.
             {10061, "",
              "Could not connect to the SOCKS firewall 10.0.0.9 port 1080: connection "
              "refused."},
             {11001, "",
              "Could not connect to the SOCKS firewall 10.0.0.9 port 1080: the host "
              "name does not exist."},
             // Past it: the firewall's answer.
             {0xE104002D, "",
              "Could not connect to ftp.example.invalid port 2121 through the SOCKS firewall "
              "10.0.0.9 port 1080: Invalid SOCKS firewall username or password."},
             {0xE1040027, "",
              "Could not connect to ftp.example.invalid port 2121 through the SOCKS firewall "
              "10.0.0.9 port 1080: SOCKS connection failed: connection refused."},
             // An error reply of an FTP-level proxy is its own word; a closed one says so.
             {0xE0000004, "421 Service not available.",
              "Could not connect to ftp.example.invalid port 2121 through the SOCKS firewall "
              "10.0.0.9 port 1080: 421 Service not available."},
             {0xE0000004, "220 proxy ready.",
              "Could not connect to ftp.example.invalid port 2121 through the SOCKS firewall "
              "10.0.0.9 port 1080: it closed the connection."},
             {0xE0000015, "", ""},
             {0xE000001B, "", ""},
         }) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(
            DescribeFirewallConnectFailure(c.status, "ftp.example.invalid", 2121, socks, c.reply),
            c.text);
    }
}

}  // namespace
