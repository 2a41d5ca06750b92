// A copy between two sessions of one server and login that would write onto what it reads: the
// destination is the source, its folder, or inside its tree (a pattern stands for its matches).

#include "src/operations/transfer/decisions/CopyOntoItself.h"

#include <arpa/inet.h>

#include "tests/operations/transfer_fixture.h"

namespace transfertest {
namespace {

TEST(CopyOntoItselfTest, DestinationAgainstSource) {
    struct Case {
        const char* source;
        bool pattern;
        const char* target;
        bool caseSensitive;
        bool onto;
    };
    const Case cases[] = {
        {"/pub/f.bin", false, "/pub", true, true},  // the file stored over itself
        {"/pub/f.bin", false, "/pub/", true, true},
        {"/pub/f.bin", false, "/pub/f.bin", true, true},  // named as the target file
        {"/pub/f.bin", false, "/pub/sub", true, false},
        {"/pub/f.bin", false, "/", true, false},
        {"/pub/d", false, "/pub", true, true},    // every file of the folder over itself
        {"/pub/d", false, "/pub/d", true, true},  // nests d inside d without end
        {"/pub/d", false, "/pub/d/sub/deeper", true, true},
        {"/pub/d", false, "/pub/dd", true, false},  // a longer name is another folder
        {"/pub/d", false, "/pub/e", true, false},
        {"/pub/d", false, "/pub/./e/../d/sub", true, true},
        {"/pub/d", false, "/", true, false},
        {"/pub/*.bin", true, "/pub", true, true},
        {"/pub/*", true, "/pub/sub", true, true},  // sub is one of the matches
        {"/pub/*.bin", true, "/pub/sub", true, false},
        {"/pub/*.bin", true, "/other", true, false},
        {"/pub/D", false, "/pub/d/x", true, false},
        {"/pub/D", false, "/PUB/d/x", false, true},  // a server that ignores case
        {"/", false, "/", true, false},              // no item to copy
        {"", false, "/pub", true, false},
    };
    OperatingSystem os;
    ASSERT_TRUE(os.SetSystemType(kSystemUnix));
    ASSERT_TRUE(os.DeterminePathStyle("/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        os.SetCaseFlags(c.caseSensitive ? 1 : 0);
        EXPECT_EQ(CopiesOntoItself(os, c.source, c.pattern, c.target), c.onto);
    }
}

class SameServerTest : public TransferTest {};

TEST_F(SameServerTest, HostPortAndUserMakeTheSameServer) {
    struct Case {
        const char* url;
        bool same;
    };
    const Case cases[] = {
        {"ftp://FTP.Example.com/pub/", true},  // host names compare without case
        {"ftp://ftp.example.com:2121/", false},
        {"ftp://other.example.com/", false},
        {"ftp://joe@ftp.example.com/", false},
    };
    EXPECT_TRUE(SameServerAndLogin(*session_, *session_, nullptr, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SessionConfiguration configuration(&app_, 1);
        int32_t type = 0;
        ASSERT_TRUE(configuration.SetFromURL(c.url, &type));
        Session other(configuration, &app_, clock_);
        EXPECT_EQ(SameServerAndLogin(*session_, other, nullptr, nullptr), c.same);
    }
}

sockaddr_in Address(const char* dotted, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &address.sin_addr);
    return address;
}

// The source is ftp.example.com:21 as anonymous; its control connection reaches 10.0.0.1:21.
TEST_F(SameServerTest, ControlConnectionsToOneAddressAreOneServer) {
    struct Case {
        const char* url;
        const char* reaches;  // the target connection's peer; null: it cannot tell
        uint16_t port;
        bool sourceTells;
        bool same;
    };
    const Case cases[] = {
        {"ftp://10.0.0.1/", "10.0.0.1", 21, true, true},  // the host alias
        {"ftp://www.example.com/", "10.0.0.1", 21, true, true},
        {"ftp://www.example.com/", "10.0.0.2", 21, true, false},
        {"ftp://www.example.com:2121/", "10.0.0.1", 2121, true, false},
        {"ftp://joe@www.example.com/", "10.0.0.1", 21, true, false},  // another login
        {"ftp://www.example.com/", nullptr, 0, true, false},  // through a firewall: names decide
        {"ftp://www.example.com/", "10.0.0.1", 21, false, false},
        {"ftp://FTP.example.com/", "10.0.0.2", 21, true, true},  // the same name still is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SessionConfiguration configuration(&app_, 1);
        int32_t type = 0;
        ASSERT_TRUE(configuration.SetFromURL(c.url, &type));
        Session other(configuration, &app_, clock_);
        FakeConnection source;
        FakeConnection target;
        if (c.sourceTells) {
            source.serverAddress = Address("10.0.0.1", 21);
        }
        if (c.reaches != nullptr) {
            target.serverAddress = Address(c.reaches, c.port);
        }
        EXPECT_EQ(SameServerAndLogin(*session_, other, &source, &target), c.same);
    }
}

}  // namespace
}  // namespace transfertest
