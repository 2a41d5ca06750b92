// Command-line endpoints (FTP URLs and bare host names) as runtime sessions: the server, the
// login, the URL's type suffix, the anonymous password, and whether the firewall is used.

#include <gtest/gtest.h>

#include "src/util/ProgramVersion.h"
#include "tests/connection/session_fixture.h"

namespace sessiontest {
namespace {

struct UrlCase {
    const char* text;
    const char* host;
    uint16_t port;
    const char* user;
    const char* password;
    bool passwordValid;
    int32_t type;
    const char* directory;
    bool firewall;
};

TEST_F(SessionTest, UrlsAndHostNamesBecomeSessions) {
    Config().useFirewall.SetValue(1);
    Config().firewallType.SetValue(3);
    Config().firewallDomainExclusionList.Assign({"*.local", "intranet*"});
    const UrlCase cases[] = {
        // A bare host: anonymous with the global "Anonymous Password".
        {"server1", "server1", 21, "anonymous", "guest@example.com", true, -1, "", true},
        {"ftp://alice:pw@ftp.example.com:2121/pub/dir;type=i", "ftp.example.com", 2121, "alice",
         "pw", true, 2, "pub/dir", true},
        {"FTP://HOST/X;TYPE=A", "HOST", 21, "anonymous", "guest@example.com", true, 1, "X", true},
        {"ftp://bob@ftp.example.com/", "ftp.example.com", 21, "bob", "", false, -1, "", true},
        // A password alone keeps the empty user: it is asked for at login.
        {"ftp://:only-pw@h.example.com", "h.example.com", 21, "", "only-pw", true, -1, "", true},
        {"ftp://u:p%40ss%3A@h.example.com//abs/dir", "h.example.com", 21, "u", "p@ss:", true, -1,
         "/abs/dir", true},
        // Hosts on the exclusion list connect directly.
        {"ftp://files.local/", "files.local", 21, "anonymous", "guest@example.com", true, -1, "",
         false},
        {"Intranet-2", "Intranet-2", 21, "anonymous", "guest@example.com", true, -1, "", false},
        // A malformed URL is no URL: the whole text names the host.
        {"ftp://host:21a/x", "ftp://host:21a/x", 21, "anonymous", "guest@example.com", true, -1, "",
         true},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t type = 99;
        Session session(FromURL(c.text, &type), &app_, clock_);
        EXPECT_EQ(session.GetHostAddress(), c.host);
        EXPECT_EQ(session.GetHostPort(), c.port);
        EXPECT_EQ(session.GetUsername(), c.user);
        EXPECT_EQ(session.IsUserKnown(), std::string(c.user) != "");
        EXPECT_EQ(session.GetPassword(), c.password);
        EXPECT_EQ(session.IsPasswordValid(), c.passwordValid);
        EXPECT_TRUE(session.GetConfiguration().password.IsSecure());
        EXPECT_EQ(session.GetAccount(), "");
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(session.GetInitialDirectory(), c.directory);
        EXPECT_EQ(session.UseFirewall(), c.firewall);
        EXPECT_FALSE(session.IsFromDatabase());
    }
}

TEST_F(SessionTest, AnEmptyAnonymousPasswordSettingGivesTheLoginNameWithAnAt) {
    Config().anonymousPassword.SetValue("");
    Session session(FromURL("ftp://ftp.example.com/"), &app_, clock_);
    const std::string password = session.GetPassword();
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(password.back(), '@');
    EXPECT_TRUE(session.IsPasswordValid());
}

TEST_F(SessionTest, RefusedTextsLeaveTheConfigurationAsItWas) {
    struct Refused {
        const char* text;
        const char* error;
    };
    for (const Refused& r : {Refused{"", "Invalid host address."},
                             Refused{"sftp://u:pw@h/x", "Only ftp:// URLs are supported."},
                             Refused{"http://h/", "Only ftp:// URLs are supported."},
                             Refused{"h:2121", "Only ftp:// URLs are supported."}}) {
        SCOPED_TRACE(r.text);
        SessionConfiguration configuration = FromURL("ftp://keep:kept@kept.example.com/k");
        int32_t type = 7;
        EXPECT_FALSE(configuration.SetFromURL(r.text, &type));
        EXPECT_EQ(configuration.GetErrorText(), r.error);
        EXPECT_EQ(configuration.hostAddress, "kept.example.com");
        EXPECT_EQ(configuration.userName, "keep");
        EXPECT_EQ(Plain(configuration.password), "kept");
        EXPECT_EQ(configuration.initialDirectory, "k");
        EXPECT_EQ(type, 7);
        // A later success clears the error text.
        EXPECT_TRUE(configuration.SetFromURL("server2", &type));
        EXPECT_TRUE(configuration.GetErrorText().empty());
    }
}

TEST_F(SessionTest, SessionSettingsFallBackToTheGlobalOnes) {
    Config().dataConnectionType.SetValue(1);
    Config().verifyRetrieveFileStatus.SetValue(0);
    Config().disableDirectoryTreeDetection.SetValue(1);
    SessionConfiguration own = FromURL("server1");
    {
        Session session(own, &app_, clock_);
        EXPECT_EQ(session.GetDataConnectionType(), 1);
        EXPECT_FALSE(session.GetVerifyRetrieveFileStatus());
        EXPECT_TRUE(session.GetDisableDirectoryTreeDetection());
        EXPECT_EQ(session.GetListOptions(0), 0);
    }
    own.useDataConnectionType = 1;
    own.dataConnectionType = 2;
    own.useVerifyRetrieveFileStatus = 1;
    own.useDisableDirectoryTreeDetection = 1;
    own.listOptions = 0x411;
    Session session(own, &app_, clock_);
    EXPECT_EQ(session.GetDataConnectionType(), 2);
    EXPECT_TRUE(session.GetVerifyRetrieveFileStatus());
    EXPECT_FALSE(session.GetDisableDirectoryTreeDetection());
    EXPECT_EQ(session.GetListOptions(0x400), 0x400);
    session.SetDisableDirectoryTreeDetection(true, true);
    EXPECT_EQ(session.GetConfiguration().disableDirectoryTreeDetection, 1);
}

TEST_F(SessionTest, WithoutAnApplicationTheDefaultsHold) {
    SessionConfiguration configuration = FromURL("server1");
    SetAppInterface(nullptr);
    {
        Session session(configuration, nullptr, clock_);
        EXPECT_EQ(session.GetDataConnectionType(), 2);
        EXPECT_TRUE(session.GetVerifyRetrieveFileStatus());
        EXPECT_FALSE(session.UseFirewall());
        EXPECT_FALSE(session.Initialize(nullptr));
    }
    SetAppInterface(&app_);
}

TEST_F(SessionTest, AnUnknownServerZoneIsDroppedFromTheCopy) {
    SessionConfiguration configuration = FromURL("server1");
    configuration.timeZone = "No Such Zone";
    Session session(configuration, &app_, clock_);
    EXPECT_EQ(session.GetTimeZone(), "");
    EXPECT_EQ(session.GetConfiguration().timeZone, "");
}

TEST_F(SessionTest, InitializeTakesTheProtocolObjectAndLogsTheBanner) {
    {
        auto session = MakeSession("server1");
        EXPECT_EQ(session->GetConnectionManager(), manager_.Get());
        ASSERT_EQ(log_.lines.size(), 1u);
        // The product version with its release, as the banner of every session.
        std::string version;
        ASSERT_TRUE(GetProgramVersionLine("brevcmd", version));
        EXPECT_EQ(log_.lines[0], "0 " + version);
    }
    EXPECT_EQ(app_.managersMade, 1);
    EXPECT_EQ(app_.managersReleased, 1);

    SessionConfiguration other = FromURL("server1");
    other.connectionProtocolId = "SFTP";
    Session unknown(other, &app_, clock_);
    EXPECT_FALSE(unknown.Initialize(nullptr));
}

}  // namespace
}  // namespace sessiontest
