// FTPConnection: connect and login against a scripted server — the progress codes, the steps
// after login, FTP-level firewall logins, retries of failed connects and refused logins, the
// greeting's time zone, and that no secret reaches the log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp_connection_fixture.h"
#include "src/connection/ftp/FTPConnectionFirewall.h"

namespace conntest {
namespace {

using Phase = FTPConnection::LoginPhase;

// One exchange: the lines the client must have sent, then the server's reply (none when empty).
struct Exchange {
    Lines sent;
    std::string reply;
};

class FtpLoginTest : public FtpConnectionTest {
  protected:
    void Play(const std::vector<Exchange>& script) {
        for (const Exchange& step : script) {
            EXPECT_EQ(Sent(), step.sent) << "before reply '" << step.reply << "'";
            if (!step.reply.empty()) {
                Reply(step.reply);
            }
        }
    }
    size_t Count(const std::vector<std::string>& events, const std::string& event) {
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    void ExpectNoSecretInLog() {
        const std::string log = sink_.LogText();
        for (const std::string& secret : {session_.password, session_.firewallPassword}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << log;
        }
    }
};

// A server may echo what it was sent: a reply the connection quotes shows none of the session's
// secrets, the account and the firewall password as much as the password.
TEST_F(FtpLoginTest, AQuotedReplyShowsNoSecret) {
    session_.account = "acct-77";
    Greet();
    Play({{{"USER alice"}, "331 Password please."},
          {{"PASS s3cret-pw"}, "230 Logged in."},
          {{"SYST"}, "215 UNIX Type: L8"}});
    for (const std::string& secret :
         {session_.password, session_.account, session_.firewallPassword}) {
        ASSERT_EQ(connection_->Noop(), 10035u);
        Reply("200 you sent " + secret + " to me");
        std::string text;
        connection_->GetLastReplyText(text);
        EXPECT_EQ(text, "200 you sent **** to me") << secret;
    }
}

TEST_F(FtpLoginTest, LoginReportsEachStepAndSettlesSystemAndMask) {
    session_.fileCreationMask = "022";
    Greet();
    Play({{{"USER alice"}, "331 Password please."},
          {{"PASS s3cret-pw"}, "230 Logged in."},
          {{"SYST"}, "215 UNIX Type: L8"},
          {{"SITE umask 022"}, "200 UMASK set."},
          {{}, ""}});
    EXPECT_EQ(sink_.Take(), (Lines{"status E0000040", "status E0000042", "status E0000042",
                                   "status E0000043", "status E0000044", "status E0000045",
                                   "status E0000046", "status E0000047", "status 00000000"}));
    EXPECT_EQ(connection_->GetLoginPhase(), Phase::Ready);
    EXPECT_EQ(session_.os.GetSystemType(), kSystemUnix);
    EXPECT_NE(sink_.LogText().find("PASS ****"), std::string::npos) << sink_.LogText();
    ExpectNoSecretInLog();
}

TEST_F(FtpLoginTest, PathStyleComesFromThePwdReply) {
    Greet();
    Play({{{"USER alice"}, "230 Logged in."},
          {{"SYST"}, "215 Windows_NT"},
          {{"PWD"}, "257 \"C:/data\" is current."}});
    EXPECT_EQ(sink_.Take(), (Lines{"status E0000040", "status E0000042", "status E0000043",
                                   "status E0000044", "status E0000044", "pwd E0000048 C:/data",
                                   "status E0000045", "status 00000000"}));
    EXPECT_TRUE(session_.os.IsPathStyleKnown());
}

TEST_F(FtpLoginTest, WithoutUserNameTheFirst530StartsTheLogin) {
    session_.user.clear();
    session_.userKnown = false;
    session_.answers = {{"user", "bob"}};
    Greet();
    Play({{{"SYST"}, "530 Please login with USER and PASS."},
          {{"USER bob"}, "331 Password please."},
          {{"PASS s3cret-pw"}, "230 Logged in."},
          {{"SYST"}, "215 UNIX Type: L8"}});
    EXPECT_EQ(sink_.Take(),
              (Lines{"status E0000040", "status E0000044", "status E0000042", "status E0000042",
                     "status E0000043", "status E0000044", "status E0000045", "status 00000000"}));
    EXPECT_EQ(session_.asked, (Lines{"user"}));
}

TEST_F(FtpLoginTest, GreetingTimeZone) {
    Greet("220 host FTP server (Version 1.0 Thu Feb 15 10:43:27 EST 2001) ready.");
    EXPECT_FALSE(session_.zone.empty());
    const std::string log = sink_.LogText();
    EXPECT_NE(log.find("4 Time zone of server determined to be "), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be determined"), std::string::npos) << log;
}

TEST_F(FtpLoginTest, GreetingWithoutZoneLogsOnce) {
    Greet("220 ready");
    EXPECT_EQ(std::count(sink_.log.begin(), sink_.log.end(),
                         "4 Time zone of server could not be determined."),
              1);
    EXPECT_TRUE(session_.zone.empty());
}

TEST_F(FtpLoginTest, ConfiguredZoneIsKeptAndNothingIsLogged) {
    session_.zone = "Eastern Standard Time";
    Greet("220 host FTP server (Version 1.0 Thu Feb 15 10:43:27 PST 2001) ready.");
    EXPECT_EQ(sink_.LogText().find("Time zone"), std::string::npos) << sink_.LogText();
    EXPECT_EQ(session_.zoneSets, 0);
}

// ---- Firewalls ----

struct FirewallCase {
    const char* name;
    int32_t type;
    uint16_t sessionPort;
    std::vector<Exchange> script;
};

class FtpFirewallTest : public FtpLoginTest, public ::testing::WithParamInterface<FirewallCase> {};

TEST_P(FtpFirewallTest, LogsInThroughTheFirewallWithoutLoggingSecrets) {
    const FirewallCase& c = GetParam();
    Config().firewallAddress.SetValue("fw.example.com");
    Config().firewallPort.SetValue(2100);
    Config().firewallType.SetValue(c.type);
    session_.useFirewall = true;
    session_.port = c.sessionPort;
    session_.os.SetSystemType(kSystemUnix);
    Greet("220 firewall ready");
    if (IsFtpLevelFirewall(c.type)) {
        EXPECT_EQ(Control()->connectHost, "fw.example.com");
        EXPECT_EQ(Control()->connectPort, 2100);
    } else {
        EXPECT_EQ(Control()->connectHost, "ftp.example.com");
        EXPECT_EQ(Control()->connectPort, c.sessionPort);
    }
    Play(c.script);
    const Lines events = sink_.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "status 00000000");
    EXPECT_EQ(connection_->GetLoginPhase(), Phase::Ready);
    ExpectNoSecretInLog();
}

INSTANTIATE_TEST_SUITE_P(
    Types, FtpFirewallTest,
    ::testing::Values(
        // Type 0 connects directly: the credentials never go to the firewall address.
        FirewallCase{
            "None", 0, 21, {{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, "230 ok"}, {{}, ""}}},
        // SOCKS tunnels below the FTP connection: it connects to the server and logs in as usual.
        FirewallCase{"Socks",
                     1,
                     2121,
                     {{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, "230 ok"}, {{}, ""}}},
        FirewallCase{"OpenHost",
                     2,
                     21,
                     {{{"OPEN ftp.example.com"}, "332 Connected; log in now."},
                      {{"USER alice"}, "331 p"},
                      {{"PASS s3cret-pw"}, "230 ok"},
                      {{}, ""}}},
        FirewallCase{
            "UserAtHostPort21",
            3,
            21,
            {{{"USER alice@ftp.example.com"}, "331 p"}, {{"PASS s3cret-pw"}, "230 ok"}, {{}, ""}}},
        FirewallCase{"UserAtHostColonPort",
                     3,
                     2121,
                     {{{"USER alice@ftp.example.com:2121"}, "331 p"},
                      {{"PASS s3cret-pw"}, "230 ok"},
                      {{}, ""}}},
        FirewallCase{"UserAtHostSpacePort",
                     4,
                     2121,
                     {{{"USER alice@ftp.example.com 2121"}, "331 p"},
                      {{"PASS s3cret-pw"}, "230 ok"},
                      {{}, ""}}},
        FirewallCase{"FirewallLoginFirst",
                     5,
                     2121,
                     {{{"USER fwalice"}, "331 Firewall password:"},
                      {{"PASS fw-s3cret"}, "230 Firewall login ok."},
                      {{"USER alice@ftp.example.com 2121"}, "331 p"},
                      {{"PASS s3cret-pw"}, "230 ok"},
                      {{}, ""}}},
        FirewallCase{"FirewallUserAndAccount",
                     6,
                     21,
                     {{{"USER alice@ftp.example.com fwalice"}, "331 p"},
                      {{"PASS s3cret-pw"}, "332 Firewall password needed."},
                      {{"ACCT fw-s3cret"}, "230 ok"},
                      {{}, ""}}},
        // Another port is named, or the firewall would reach the server on 21.
        FirewallCase{"FirewallUserAndAccountOtherPort",
                     6,
                     2121,
                     {{{"USER alice@ftp.example.com:2121 fwalice"}, "331 p"},
                      {{"PASS s3cret-pw"}, "332 Firewall password needed."},
                      {{"ACCT fw-s3cret"}, "230 ok"},
                      {{}, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpLoginTest, FirewallPasswordPromptShowsTheFirewallsWords) {
    Config().firewallAddress.SetValue("fw.example.com");
    Config().firewallPort.SetValue(2100);
    Config().firewallType.SetValue(kFirewallUserHostLogin);
    session_.useFirewall = true;
    session_.firewallPasswordKnown = false;
    session_.answers = {{"fwpassword", "typed-fw"}};
    Greet();
    Play({{{"USER fwalice"}, "331 Password for fwalice@fw:"}, {{"PASS typed-fw"}, ""}});
    EXPECT_EQ(session_.proxyPromptText, "Password for fwalice@fw:");
    EXPECT_EQ(sink_.LogText().find("typed-fw"), std::string::npos);
}

TEST_F(FtpLoginTest, RetryAfterRefusedPasswordRepeatsTheFirewallsLoginForm) {
    Config().firewallAddress.SetValue("fw.example.com");
    Config().firewallPort.SetValue(2100);
    Config().firewallType.SetValue(kFirewallUserHostLogin);
    Config().retryAttempts.SetValue(1);
    Config().retryDelay.SetValue(2);
    session_.useFirewall = true;
    session_.port = 2121;
    Greet();
    Play({{{"USER fwalice"}, "331 p"},
          {{"PASS fw-s3cret"}, "230 firewall ok"},
          {{"USER alice@ftp.example.com 2121"}, "331 p"},
          {{"PASS s3cret-pw"}, "530 Authentication failed."}});
    Advance(1000);  // the engine reports a refused login a second later
    EXPECT_EQ(sink_.Take().back(), "status E0000041");
    Advance(2000);
    EXPECT_EQ(Sent(), (Lines{"USER alice@ftp.example.com 2121"}));
    EXPECT_EQ(Made(), 1u);  // the same control connection
}

// ---- Retries ----

struct ConnectRetryCase {
    int32_t attempts;
    int failures;        // connects that fail
    size_t connections;  // connections made
    const char* last;    // the last event
};

class FtpConnectRetryTest : public FtpLoginTest,
                            public ::testing::WithParamInterface<ConnectRetryCase> {};

TEST_P(FtpConnectRetryTest, FailedConnectIsRetriedAsConfigured) {
    const ConnectRetryCase& c = GetParam();
    Config().retryAttempts.SetValue(c.attempts);
    Config().retryDelay.SetValue(5);
    ASSERT_EQ(connection_->Connect(), KMQ_E_CONNECTING);
    for (int i = 0; i < c.failures; ++i) {
        Last()->CompleteConnect(10061);
        loop_.runUntilIdle();
        Advance(5000);
    }
    EXPECT_EQ(Made(), c.connections);
    const Lines events = sink_.Take();
    EXPECT_EQ(events.back(), c.last);
    EXPECT_EQ(Count(events, "status E0000041"),
              static_cast<size_t>(c.attempts < 0 ? c.failures : c.attempts));
    EXPECT_EQ(Count(events, "status E000000D"),
              static_cast<size_t>(c.attempts < 0 ? c.failures : c.attempts));
}

// "Retry Attempts" 0 reports the first failure with its own code; -1 retries without end.
INSTANTIATE_TEST_SUITE_P(Attempts, FtpConnectRetryTest,
                         ::testing::Values(ConnectRetryCase{0, 1, 1, "status 0000274D"},
                                           ConnectRetryCase{2, 3, 3, "status 0000274D"},
                                           ConnectRetryCase{-1, 6, 7, "status E000000D"}));

// A name the resolver says does not exist, or has no IPv4 address, is not asked for again; a
// lookup that may work later (the resolver was busy) and a refused port are retried.
struct ConnectFailureCase {
    uint32_t error;
    size_t connections;  // connections made after the first failure and one retry delay
    Lines events;
};

class FtpConnectFailureTest : public FtpLoginTest,
                              public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(FtpConnectFailureTest, OnlyAnAnswerAboutTheNameEndsTheConnectAtOnce) {
    const ConnectFailureCase& c = GetParam();
    Config().retryAttempts.SetValue(3);
    Config().retryDelay.SetValue(5);
    ASSERT_EQ(connection_->Connect(), KMQ_E_CONNECTING);
    Last()->CompleteConnect(c.error);
    loop_.runUntilIdle();
    Advance(5000);
    EXPECT_EQ(Made(), c.connections);
    EXPECT_EQ(sink_.Take(), c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FtpConnectFailureTest,
    ::testing::Values(ConnectFailureCase{11001, 1, {"status 00002AF9"}},
                      ConnectFailureCase{11004, 1, {"status 00002AFC"}},
                      ConnectFailureCase{11002, 2, {"status E0000041", "status E000000D"}},
                      ConnectFailureCase{11003, 2, {"status E0000041", "status E000000D"}},
                      ConnectFailureCase{10061, 2, {"status E0000041", "status E000000D"}}));

TEST_F(FtpLoginTest, RefusedGreetingAndCloseAreRetriedNotReportedAsDisconnect) {
    Config().retryAttempts.SetValue(1);
    Greet("421 Too many connections, try later.");
    Control(0)->PeerClose();
    loop_.runUntilIdle();
    EXPECT_TRUE(Control(0)->closed);
    Advance(10000);
    ASSERT_EQ(Made(), 2u);
    Last()->CompleteConnect(0);
    loop_.runUntilIdle();
    Reply("421 Still too many.");
    Last()->PeerClose();
    loop_.runUntilIdle();
    const Lines events = sink_.Take();
    EXPECT_EQ(events, (Lines{"status E0000041", "status E000000D", "status E0000421"}));
    EXPECT_TRUE(connection_->IsDisconnected());
}

TEST_F(FtpLoginTest, CloseBeforeLoginCompletesIsAConnectFailure) {
    Greet();
    EXPECT_EQ(Sent(), (Lines{"USER alice"}));
    Last()->PeerClose();
    loop_.runUntilIdle();
    const Lines events = sink_.Take();
    EXPECT_EQ(events.back(), "status E0000004");
    EXPECT_EQ(Count(events, "disconnect 00000000"), 0u);
    EXPECT_TRUE(connection_->IsDisconnected());
}

TEST_F(FtpLoginTest, CloseDuringAStepAfterLoginIsStillAConnectFailure) {
    // The engine fails the SYST that was waiting; the login leaves that to the close, which
    // fails (and would retry) the connect instead of sending the next step on no connection.
    Greet();
    Play({{{"USER alice"}, "331 Password please."}, {{"PASS s3cret-pw"}, "230 Logged in."}});
    EXPECT_EQ(Sent(), Lines{"SYST"});
    sink_.Take();
    Last()->PeerClose();
    loop_.runUntilIdle();
    EXPECT_EQ(sink_.Take(), Lines{"status E0000004"});
    EXPECT_TRUE(connection_->IsDisconnected());
}

TEST_F(FtpLoginTest, CloseWhileACommandWaitsFailsThatCommand) {
    LoginReady();
    ASSERT_EQ(connection_->GetCurrentDirectory(), 10035u);
    Last()->PeerClose(10054);
    loop_.runUntilIdle();
    EXPECT_EQ(sink_.Take(), (Lines{"pwd 00002746", "disconnect 00002746"}));
}

TEST_F(FtpLoginTest, CloseAfterLoginIsADisconnect) {
    LoginReady();
    Last()->PeerClose();
    loop_.runUntilIdle();
    EXPECT_EQ(sink_.Take(), (Lines{"disconnect 00000000"}));
}

class FtpRefusedLoginTest : public FtpLoginTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FtpRefusedLoginTest, RefusedPasswordIsRetriedThenAskedAgain) {
    const int32_t attempts = GetParam();
    Config().retryAttempts.SetValue(attempts);
    Config().retryDelay.SetValue(3);
    Greet();
    int users = 0;
    for (int round = 0; round <= attempts; ++round) {
        ASSERT_EQ(Sent(), (Lines{"USER alice"}));
        ++users;
        Reply("331 p");
        ASSERT_EQ(Sent(), (Lines{"PASS s3cret-pw"}));
        Reply("530 Authentication failed.");
        Advance(1000);  // the engine reports a refused login a second later
        if (round < attempts) {
            Advance(3000);
        }
    }
    EXPECT_EQ(users, attempts + 1);
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(Made(), 1u);
    const Lines events = sink_.Take();
    // Asked again; no answer leaves the refusal as the outcome, never a cancel.
    EXPECT_EQ(events.back(), "status E000000A");
    EXPECT_EQ(Count(events, "status E0000041"), static_cast<size_t>(attempts));
    EXPECT_EQ(session_.asked, (Lines{"user"}));
}

INSTANTIATE_TEST_SUITE_P(Attempts, FtpRefusedLoginTest, ::testing::Values(0, 1, 2));

// A server that closes the connection with its refusal of the user name: the close comes before
// the refusal is reported, and when it uses up the retries the connect ends as that refusal,
// quoting it, even after a later connection got no further than its greeting.
TEST_F(FtpLoginTest, RetriesSpentAfterARefusedUserEndAsThatRefusal) {
    Config().retryAttempts.SetValue(1);
    Config().retryDelay.SetValue(1);
    Greet();
    Play({{{"USER alice"}, "530 Go away. Disconnecting."}});
    Last()->PeerClose();
    loop_.runUntilIdle();
    Advance(1000);
    ASSERT_EQ(Made(), 2u);
    Last()->CompleteConnect(0);
    loop_.runUntilIdle();
    Reply("421 Too many failures.");
    Last()->PeerClose();
    loop_.runUntilIdle();
    Advance(1000);
    EXPECT_EQ(sink_.Take().back(), "status E0000008");
    std::string text;
    connection_->GetLoginRefusalText(text);
    EXPECT_EQ(text, "530 Go away. Disconnecting.");
}

// A server that closes the connection after refusing the password, with its refusal (before
// the refusal is reported) or while the retry waits: retries are left, but a new connection
// would only send the refused password again. The connect ends at once as that refusal,
// quoting it, and asks nothing.
struct LostAfterRefusal {
    const char* refusal;
    bool closedWithIt;
    const char* status;
    friend void PrintTo(const LostAfterRefusal& c, std::ostream* out) {
        *out << c.refusal << (c.closedWithIt ? ", closed with it" : ", closed later");
    }
};

class FtpLostAfterRefusalTest : public FtpLoginTest,
                                public ::testing::WithParamInterface<LostAfterRefusal> {};

TEST_P(FtpLostAfterRefusalTest, EndsAsThatRefusal) {
    const LostAfterRefusal& c = GetParam();
    Config().retryAttempts.SetValue(5);
    Config().retryDelay.SetValue(5);
    session_.answers = {{"user", "bob"}};
    Greet();
    Play({{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, c.refusal}});
    if (!c.closedWithIt) {
        Advance(1000);  // reported: the retry waits
    }
    Last()->PeerClose();
    loop_.runUntilIdle();
    Advance(1000);
    Advance(5000);
    EXPECT_EQ(Made(), 1u);
    EXPECT_EQ(sink_.Take().back(), c.status);
    EXPECT_EQ(session_.asked, Lines{});
    std::string text;
    connection_->GetLoginRefusalText(text);
    EXPECT_EQ(text, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, FtpLostAfterRefusalTest,
    ::testing::Values(LostAfterRefusal{"530 Go away. Disconnecting.", true, "status E000000A"},
                      LostAfterRefusal{"530 Not now.", false, "status E000000A"},
                      LostAfterRefusal{"530 Login incorrect.", true, "status E0000018"}));

// Answers that came from a pipe are not read again after a refusal: the next line there is no
// user name. The login ends as the refusal.
struct PipedRefusal {
    const char* refusal;
    int32_t attempts;
    const char* status;
    friend void PrintTo(const PipedRefusal& c, std::ostream* out) { *out << c.refusal; }
};

class FtpPipedRefusalTest : public FtpLoginTest,
                            public ::testing::WithParamInterface<PipedRefusal> {};

TEST_P(FtpPipedRefusalTest, IsNotAskedAgain) {
    const PipedRefusal& c = GetParam();
    Config().retryAttempts.SetValue(c.attempts);
    session_.canAskAgain = false;
    session_.answers = {{"user", "s3cret-piped"}};
    Greet();
    Play({{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, c.refusal}});
    Advance(1000);
    Advance(1000);
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(session_.asked, Lines{});
    EXPECT_EQ(session_.forgotten, 0);
    EXPECT_EQ(sink_.Take().back(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FtpPipedRefusalTest,
    ::testing::Values(PipedRefusal{"530 Login incorrect.", 5, "status E0000018"},
                      PipedRefusal{"530 Authentication failed.", 0, "status E000000A"}));

TEST_F(FtpLoginTest, AnAcceptedLoginForgetsTheRefusalBeforeIt) {
    Config().retryAttempts.SetValue(1);
    Config().retryDelay.SetValue(1);
    Greet();
    Play({{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, "530 Not now."}});
    Advance(1000);
    Advance(1000);
    Play({{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, "230 ok"}});
    Last()->PeerClose();
    loop_.runUntilIdle();
    std::string text;
    connection_->GetLoginRefusalText(text);
    // Neither the refusal nor the 230: the command after the login is left without a reply.
    EXPECT_EQ(text, "");
}

TEST_F(FtpLoginTest, LoginIncorrectAsksAgainAndLogsInASecondLater) {
    Config().retryAttempts.SetValue(5);
    session_.os.SetSystemType(kSystemUnix);
    session_.answers = {{"user", "alice"}, {"password", "right-pw"}};
    Greet();
    Play({{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, "530 Login incorrect."}});
    Advance(1000);
    EXPECT_EQ(session_.forgotten, 1);
    EXPECT_EQ(Sent(), Lines{});
    Advance(1000);
    Play({{{"USER alice"}, "331 p"}, {{"PASS right-pw"}, "230 ok"}});
    EXPECT_EQ(session_.asked, (Lines{"user", "password"}));
    EXPECT_EQ(connection_->GetRetryCount(), 0);
}

TEST_F(FtpLoginTest, SessionsThatDieAfterTheLoginUseUpTheRetries) {
    // A server that takes the login and closes at SYST: each new session is a retry however far
    // its login got, so the connect ends once "Retry Attempts" are spent.
    Config().retryAttempts.SetValue(2);
    Config().retryDelay.SetValue(1);
    ASSERT_EQ(connection_->Connect(), KMQ_E_CONNECTING);
    for (int session = 0; session < 3; ++session) {
        Last()->CompleteConnect(0);
        loop_.runUntilIdle();
        Reply("220 ready");
        Play({{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, "230 ok"}, {{"SYST"}, ""}});
        Last()->PeerClose();
        loop_.runUntilIdle();
        Advance(1000);
    }
    EXPECT_EQ(Made(), 3u);
    EXPECT_EQ(sink_.Take().back(), "status E0000004");
}

TEST_F(FtpLoginTest, AReconnectIsOneOfTheRetries) {
    Config().retryAttempts.SetValue(1);
    Config().retryDelay.SetValue(1);
    LoginReady();
    ASSERT_EQ(connection_->Reconnect(), KMQ_E_CONNECTING);
    Last()->CompleteConnect(0);
    loop_.runUntilIdle();
    Reply("220 ready");
    Play({{{"USER alice"}, "331 p"}, {{"PASS s3cret-pw"}, ""}});
    Last()->PeerClose();
    loop_.runUntilIdle();
    Advance(1000);
    EXPECT_EQ(Made(), 2u);  // the reconnect used the one retry
    EXPECT_EQ(sink_.Take().back(), "status E0000004");
}

TEST_F(FtpLoginTest, RefusedAccountForgetsCredentialsAndStartsOver) {
    session_.answers = {{"account", "acct1"}, {"user", "carol"}};
    Greet();
    Play({{{"USER alice"}, "331 p"},
          {{"PASS s3cret-pw"}, "332 Account needed."},
          {{"ACCT acct1"}, "530 Account refused."},
          {{"USER carol"}, ""}});
    EXPECT_EQ(session_.forgotten, 1);
}

TEST_F(FtpLoginTest, StopRetryWithNotifyClosesAndCancelsThePendingRetry) {
    Config().retryAttempts.SetValue(3);
    ASSERT_EQ(connection_->Connect(), KMQ_E_CONNECTING);
    Last()->CompleteConnect(10061);
    loop_.runUntilIdle();
    EXPECT_TRUE(connection_->IsRetryPending());
    EXPECT_EQ(connection_->StopRetry(true), 10035u);
    loop_.runUntilIdle();
    Advance(60000);
    EXPECT_EQ(Made(), 1u);
    EXPECT_EQ(sink_.Take(), (Lines{"status E0000041", "forcedclose"}));
    EXPECT_TRUE(connection_->IsDisconnected());
}

TEST_F(FtpLoginTest, ReconnectClosesTheOldControlConnectionFirst) {
    LoginReady();
    ScriptConnection* old = Control(0);
    EXPECT_EQ(connection_->Reconnect(), KMQ_E_CONNECTING);
    EXPECT_TRUE(old->closed);
    ASSERT_EQ(Made(), 2u);
    EXPECT_EQ(Last()->connectHost, "ftp.example.com");
    Last()->CompleteConnect(0);
    loop_.runUntilIdle();
    Reply("220 again");
    EXPECT_EQ(Sent(), (Lines{"USER alice"}));
}

TEST_F(FtpLoginTest, TransferBlockSizeFollowsTheSendBuffer) {
    for (const auto& [size, block] : std::vector<std::pair<int32_t, uint32_t>>{
             {65536, 32767}, {16384, 16384}, {8192, 8192}, {-1, 8192}, {0, 8192}, {24576, 16384}}) {
        connection_->SetOption(kOptionSendBufferSize, size);
        EXPECT_EQ(connection_->GetTransferBlockSize(), block) << size;
    }
}

}  // namespace
}  // namespace conntest

namespace conntest {
namespace {

struct ChallengeCase {
    const char* reply;
    Lines sent;         // what answers the challenge (nothing when refused)
    const char* final;  // the last connect status
};

// Answers computed with an independent RFC 2289 implementation (tests/e2e/otp_rfc2289.py).
const ChallengeCase kChallenges[] = {
    {"331 Response to otp-md5 99 ke1234 ext required.",
     {"PASS WET COIL CRAM JUT CUFF FLAT"},
     "status E0000042"},
    {"331 otp-sha1 5 AB12 ext", {"PASS ALSO JUTE WINE LIMB RAW GRUB"}, "status E0000042"},
    {"331 otp-md4 0 ke1234.", {"PASS MOS DART BEAU AWK MINT ACRE"}, "status E0000042"},
    // Refused without sending anything, and the login ends refused: another algorithm, a
    // sequence number that would cost minutes, a seed longer than RFC 2289 allows.
    {"331 otp-sha256 99 ke1234 ext", {}, "status E000000A"},
    {"331 otp-md5 2147483648 ke1234 ext", {}, "status E000000A"},
    {"331 otp-md5 10000 ke1234 ext", {}, "status E000000A"},
    {"331 otp-md5 99 abcdefghijklmnopq ext", {}, "status E000000A"},
    // A challenge in a form that cannot be answered is still no request for the pass phrase:
    // nothing is sent.
    {"331 otp-md5 ke1234", {}, "status E000000A"},
    {"331 Response to otp-md5 5", {}, "status E000000A"},
    {"331 otp-md5", {}, "status E000000A"},
    {"331 OTP-MD5 99 ke1234 ext", {}, "status E000000A"},
    {"331 s/key 99 ke1234", {}, "status E000000A"},
    {"331-otp-md5 99 ke1234 ext\n331 Password required.", {}, "status E000000A"},
    // No challenge: the plain password.
    {"331 Password required for alice.", {"PASS s3cret-pw"}, "status E0000042"},
    {"331 Password required for otp-admin.", {"PASS s3cret-pw"}, "status E0000042"},
};

class OtpLoginTest : public FtpLoginTest, public ::testing::WithParamInterface<ChallengeCase> {};

TEST_P(OtpLoginTest, AnswersOrRefusesTheChallenge) {
    const ChallengeCase& c = GetParam();
    Greet();
    EXPECT_EQ(Sent(), Lines{"USER alice"});
    sink_.Take();
    Reply(c.reply);
    EXPECT_EQ(Sent(), c.sent);
    const Lines events = sink_.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.final);
    const bool refused = c.sent.empty();
    EXPECT_EQ(sink_.LogText().find("no password was sent") != std::string::npos, refused)
        << sink_.LogText();
    if (!refused) {
        EXPECT_NE(sink_.LogText().find("PASS ****"), std::string::npos) << sink_.LogText();
    }
    ExpectNoSecretInLog();
}

INSTANTIATE_TEST_SUITE_P(Challenges, OtpLoginTest, ::testing::ValuesIn(kChallenges));

}  // namespace
}  // namespace conntest
