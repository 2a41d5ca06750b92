#include "src/app/manual/ConnectFailure.h"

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
