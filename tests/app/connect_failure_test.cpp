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
             {10061, "Could not connect to ftp.example.invalid port 2121: connection refused."},
             // The resolver was busy, or the run was cut: the code's own text says enough.
             {11002, ""},
             {0xE0000015, ""},
             {0, ""},
         }) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(DescribeConnectFailure(c.status, " ftp.example.invalid\t", 2121), c.text);
    }
}

}  // namespace
