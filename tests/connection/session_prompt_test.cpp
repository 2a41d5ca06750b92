// The session's questions for missing credentials (accepted, cancelled, not allowed), the login
// of its own FTP connection over the fake network, asking again after a refused login, and the
// firewall answers. Secrets never reach the connection's log.

#include <gtest/gtest.h>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "YUtils/YStringI.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ReportMessageManager.h"
#include "tests/connection/session_fixture.h"

namespace sessiontest {
namespace {

using conntest::Hex;

// ---- One prompt ----

struct PromptCase {
    const char* what;
    bool canPrompt;
    bool hasPrompts;
    std::optional<std::string> answer;  // none: the user cancels
    uint32_t result;
    size_t questions;
};

TEST_F(SessionTest, PromptsAreAcceptedOrEndAsCancelled) {
    const PromptCase cases[] = {
        {"accepted", true, true, "typed-pw", 0, 1},
        {"cancelled", true, true, std::nullopt, KMQ_E_CANCELLED, 1},
        {"not allowed (/NoPrompt)", false, true, "never-used", KMQ_E_CANCELLED, 0},
        {"nobody to ask", true, false, "never-used", KMQ_E_CANCELLED, 0},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        app_.canPrompt = c.canPrompt;
        app_.hasPrompts = c.hasPrompts;
        app_.scripted.asked.clear();
        app_.scripted.answers.clear();
        if (c.answer) {
            app_.scripted.answers.emplace_back("password", *c.answer);
        }
        Session session(FromURL("ftp://alice@ftp.example.com/"), &app_, clock_);
        ASSERT_FALSE(session.IsPasswordValid());
        EXPECT_EQ(session.PromptForPassword(), c.result);
        EXPECT_EQ(app_.scripted.asked.size(), c.questions);
        EXPECT_EQ(session.IsPasswordValid(), c.result == 0);
        EXPECT_EQ(session.GetPassword(), c.result == 0 ? *c.answer : "");
        if (c.questions == 1) {
            const auto& q = app_.scripted.asked[0];
            EXPECT_EQ(q.variant, 0);
            EXPECT_TRUE(q.masked);
            EXPECT_TRUE(q.secure) << "the answer goes into a secure string";
            EXPECT_FALSE(q.saveOffered) << "an ad-hoc session has nowhere to store it";
        }
        // A known value is not asked again.
        app_.scripted.asked.clear();
        if (c.result == 0) {
            EXPECT_EQ(session.PromptForPassword(), 0u);
            EXPECT_TRUE(app_.scripted.asked.empty());
        }
    }
}

// Collects the critical reports made while it lives.
class CriticalReports final : public YReportMessageDestination {
  public:
    CriticalReports() {
        AddTopic(100, "CRITICAL");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~CriticalReports() override { ReportMessageManager::Instance().RemoveDestination(this); }
    void Report(IReportMessageParams& message) override {
        if (message.GetTopic() == 100) {
            texts.emplace_back(message.GetText());
        }
    }
    std::vector<std::string> texts;
};

// A question that nobody could answer is told, once, when the connect ends cancelled: which
// answer was wanted and why nobody could give it. A person's cancel is told nothing.
TEST_F(SessionTest, AQuestionNobodyCouldAnswerIsToldOnce) {
    struct Case {
        const char* what;
        bool canPrompt;
        bool hasPrompts;
        bool inputEnded;
        bool answered;
        std::vector<std::string> told;
    };
    const std::string wanted =
        "A password is needed for alice@ftp.example.com and none can be "
        "asked for: ";
    const Case cases[] = {
        {"answered", true, true, false, true, {}},
        {"a person cancelled", true, true, false, false, {}},
        {"/NoPrompt", false, true, false, false, {wanted + "/NoPrompt was given.\r\n"}},
        {"input ended", true, true, true, false, {wanted + "standard input has ended.\r\n"}},
        {"nobody to ask", true, false, false, false, {wanted + "nobody can be asked.\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_.canPrompt = c.canPrompt;
        app_.hasPrompts = c.hasPrompts;
        app_.scripted.inputEnded = c.inputEnded;
        app_.scripted.answers.clear();
        if (c.answered) {
            app_.scripted.answers.emplace_back("password", "typed-pw");
        }
        Session session(FromURL("ftp://alice@ftp.example.com/"), &app_, clock_);
        CriticalReports reports;
        session.PromptForPassword();
        EXPECT_TRUE(reports.texts.empty()) << "nothing is told while the login may go on";
        session.TellUnansweredQuestion();
        session.TellUnansweredQuestion();
        EXPECT_EQ(reports.texts, c.told);
    }
}

TEST_F(SessionTest, EachCredentialHasItsOwnQuestion) {
    app_.scripted.answers = {{"user", "bob"}, {"account", "acct-7"}};
    Session session(FromURL("ftp://:pw@ftp.example.com/"), &app_, clock_);
    EXPECT_FALSE(session.IsUserKnown());
    EXPECT_EQ(session.PromptForUsername(), 0u);
    EXPECT_EQ(session.GetUsername(), "bob");
    EXPECT_EQ(session.PromptForAccount(), 0u);
    EXPECT_EQ(session.GetAccount(), "acct-7");
    EXPECT_TRUE(session.IsAccountKnown());
    ASSERT_EQ(app_.scripted.asked.size(), 2u);
    EXPECT_EQ(app_.scripted.asked[1].kind, "account");
    EXPECT_TRUE(app_.scripted.asked[1].secure);
    // The console form never stores answers; the configuration copy keeps its values.
    EXPECT_EQ(session.GetConfiguration().userName, "");
}

TEST_F(SessionTest, AnAnonymousPasswordIsAskedUnmaskedByWish) {
    app_.scripted.answers = {{"password", "me@"}};
    Session session(FromURL("ftp://ftp:@ftp.example.com/"), &app_, clock_);
    ASSERT_FALSE(session.IsPasswordValid());
    EXPECT_EQ(session.PromptForPassword(), 0u);
    ASSERT_EQ(app_.scripted.asked.size(), 1u);
    EXPECT_FALSE(app_.scripted.asked[0].masked);
}

// ---- The session's own connection ----

class SessionLoginTest : public SessionTest {
  protected:
    // Connect, the TCP connection and the greeting; USER is then outstanding.
    void Start(Session& session) {
        ASSERT_EQ(session.Connect(connection_, &sink_, 5), KMQ_E_CONNECTING);
        ASSERT_TRUE(connection_);
        manager_->Last()->CompleteConnect(0);
        loop_.runUntilIdle();
        Reply("220 ready");
    }

    std::unique_ptr<Connection> connection_;
};

TEST_F(SessionLoginTest, ALoginWithTheUrlsCredentials) {
    auto session = MakeSession("ftp://alice:s3cret-pw@ftp.example.com:2121/pub");
    Start(*session);
    EXPECT_EQ(manager_->Last()->connectHost, "ftp.example.com");
    EXPECT_EQ(manager_->Last()->connectPort, 2121);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"USER alice"}));
    Reply("331 password please");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PASS s3cret-pw"}));
    Reply("230 in");
    EXPECT_TRUE(app_.scripted.asked.empty());
    EXPECT_EQ(sink_.LogText().find("s3cret-pw"), std::string::npos) << sink_.LogText();
    // Connected: a second Connect has nothing to do.
    Reply("215 UNIX Type: L8");
    Reply("257 \"/home/alice\" is current");
    EXPECT_EQ(session->Connect(connection_, &sink_, 5), 0u);
}

TEST_F(SessionLoginTest, ARefusedPasswordIsAskedForAgain) {
    app_.scripted.answers = {{"user", "alice"}, {"password", "right-pw"}};
    auto session = MakeSession("ftp://alice:wrong-pw@ftp.example.com/");
    Start(*session);
    Sent();
    Reply("331 password please");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PASS wrong-pw"}));
    Reply("530 Login incorrect.");
    Advance(1000);  // refusals are reported a second later
    ASSERT_EQ(app_.scripted.asked.size(), 1u);
    EXPECT_EQ(app_.scripted.asked[0].kind, "user");
    // The user name came with the URL and was never asked; the password was.
    EXPECT_EQ(app_.scripted.asked[0].variant, 0);
    Advance(1000);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"USER alice"}));
    Reply("331 password please");
    ASSERT_EQ(app_.scripted.asked.size(), 2u);
    EXPECT_EQ(app_.scripted.asked[1].kind, "password");
    EXPECT_EQ(app_.scripted.asked[1].variant, 1) << "asked again after a refused login";
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PASS right-pw"}));
    Reply("230 in");
    const std::string log = sink_.LogText();
    EXPECT_EQ(log.find("wrong-pw"), std::string::npos) << log;
    EXPECT_EQ(log.find("right-pw"), std::string::npos) << log;
}

TEST_F(SessionLoginTest, ARefusedPasswordWithoutPromptsEndsAsRefused) {
    app_.hasPrompts = false;
    auto session = MakeSession("ftp://alice:wrong-pw@ftp.example.com/");
    Start(*session);
    Sent();
    Reply("331 password please");
    Sent();
    Reply("530 Login incorrect.");
    Advance(1000);
    const auto events = sink_.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "status " + Hex(KMQ_E_LOGIN_INCORRECT));
}

TEST_F(SessionLoginTest, ADroppedConnectionIsRestartedWithTheNewSink) {
    auto session = MakeSession("ftp://alice:pw@ftp.example.com/");
    Start(*session);
    Reply("331 password please");
    Reply("230 in");
    connection_->Disconnect(true);
    loop_.runUntilIdle();
    const size_t made = manager_->made.size();
    RecordingSink second;
    EXPECT_EQ(session->Connect(connection_, &second, 9), KMQ_E_CONNECTING);
    EXPECT_EQ(connection_->GetSink(), &second);
    EXPECT_EQ(connection_->GetCookie(), 9u);
    EXPECT_EQ(manager_->made.size(), made + 1);
}

// ---- Firewall ----

TEST_F(SessionTest, AnExcludedHostConnectsDirectly) {
    Config().useFirewall.SetValue(1);
    Config().firewallType.SetValue(1);
    Config().firewallVersion.SetValue(5);
    Config().firewallAddress.SetValue("socks.example.com");
    Config().firewallPort.SetValue(1080);
    Config().firewallUser.SetValue("fw-user");
    Config().firewallDomainExclusionList.Assign({"*.example.com"});
    Session excluded(FromURL("ftp://ftp.example.com/"), &app_, clock_);
    EXPECT_FALSE(excluded.UseFirewall());
    EXPECT_EQ(Plain(excluded.GetType()), "None");
    EXPECT_EQ(Plain(excluded.GetHost()), "");
    EXPECT_EQ(excluded.GetPort(), 0);
    YStringI user("untouched");
    EXPECT_FALSE(excluded.GetUser(user));
    EXPECT_EQ(Plain(user), "untouched");

    Session through(FromURL("ftp://ftp.other.org/"), &app_, clock_);
    EXPECT_TRUE(through.UseFirewall());
    EXPECT_EQ(Plain(through.GetType()), "SOCKSv5");
    EXPECT_EQ(Plain(through.GetHost()), "socks.example.com");
    EXPECT_EQ(through.GetPort(), 1080);
    EXPECT_TRUE(through.GetUser(user));
    EXPECT_EQ(Plain(user), "fw-user");
    // The session's own switch turns the firewall off.
    SessionConfiguration off = FromURL("ftp://ftp.other.org/");
    off.useFirewall = 0;
    EXPECT_FALSE(Session(off, &app_, clock_).UseFirewall());
}

TEST_F(SessionTest, SocksWithALoginAsksForItBeforeAnySocket) {
    Config().useFirewall.SetValue(1);
    Config().firewallType.SetValue(1);
    Config().firewallVersion.SetValue(6);
    Config().firewallAddress.SetValue("socks.example.com");
    Config().firewallPort.SetValue(1080);
    {
        auto session = MakeSession("ftp://alice:pw@ftp.example.com/");
        std::unique_ptr<Connection> connection;
        EXPECT_EQ(session->Connect(connection, &sink_, 1), KMQ_E_CANCELLED);
        EXPECT_FALSE(connection);
        EXPECT_TRUE(manager_->made.empty());
        ASSERT_EQ(app_.scripted.asked.size(), 1u);
        EXPECT_EQ(app_.scripted.asked[0].kind, "fwuser");
    }
    app_.scripted.asked.clear();
    app_.scripted.answers = {{"fwuser", "fw-alice"}, {"fwpassword", "fw-s3cret"}};
    auto session = MakeSession("ftp://alice:pw@ftp.example.com/");
    std::unique_ptr<Connection> connection;
    // The proxy sockets themselves are not there yet: what matters is that the login was asked.
    EXPECT_NE(session->Connect(connection, &sink_, 1), KMQ_E_CANCELLED);
    ASSERT_EQ(app_.scripted.asked.size(), 2u);
    EXPECT_TRUE(app_.scripted.asked[1].secure);
    EXPECT_EQ(Plain(session->GetType()), "SOCKSv5_USERPASS");
    YStringI password;
    EXPECT_TRUE(session->GetPassword(password));
    EXPECT_EQ(Plain(password), "fw-s3cret");
    EXPECT_TRUE(password.IsSecure());
    // The firewall line names the firewall, never its login.
    const std::string log = sink_.LogText();
    EXPECT_NE(log.find("4 Initializing Firewall[SOCKS version 5 (username/password)]: "
                       "socks.example.com:1080"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("fw-s3cret"), std::string::npos);
}

}  // namespace
}  // namespace sessiontest
