// Operation log lines and the connect statuses a manual operation shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/OperationLogLines.h"
#include "src/app/manual/ConnectStatus.h"
#include "src/connection/net/FTPMessages.h"
#include "src/util/ResultCodes.h"

namespace {

// These tests compare whole formatted log lines, and the connect statuses shown to a user, with
// literal text. The log tests pass message records, a line number and a fixed time to the
// formatter, then check the joined string character by character. Because the formatter prints
// local time, the fixture switches the process to UTC before each test and puts the old zone back
// afterwards. The connect status table at the end needs no clock and runs without the fixture.
class LogLinesTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The value is copied before setenv runs, because the pointer from getenv may no longer be
        // valid once the environment changes.
        savedTz_ = tz != nullptr ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    // An unset TZ and an empty one can select different zones, so hadTz_ decides between restoring
    // the value and removing the variable.
    void TearDown() override {
        if (hadTz_) {
            setenv("TZ", savedTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps its own zone data, so it has to read the restored variable again
        // before other tests format a time.
        tzset();
    }
    // 2026-12-17 10:54:03 UTC
    static constexpr std::time_t kNow = 1797504843;

  private:
    std::string savedTz_;
    bool hadTz_ = false;
};

// A server may echo what it was sent: a secret that stands as a word of a reply line never
// reaches the log. The run's own lines (commands, whose PASS and ACCT the engine masks, and
// statuses) hold names, which stay as they are; the prefix is never touched.
TEST_F(LogLinesTest, SecretsAreMaskedWhereTheyStandAsWordsOfReplies) {
    struct Case {
        const char* note;
        int32_t kind;
        const char* text;
        std::vector<std::string_view> secrets;
        const char* line;
    };
    // When pw and pw-long are both secrets, the longer one must be masked as a whole; replacing pw
    // first could leave "-long" readable. In "not the prefix" both secrets also occur in the date
    // and number in front of the text, and only the text changes. The last two cases hold a secret
    // as a separate word, yet stay whole because of their kind.
    const Case cases[] = {
        {"echoed password",
         kMessageReply,
         "530 Bad password Se3cret.",
         {"Se3cret"},
         "530 Bad password ****."},
        {"not inside a word",
         kMessageReply,
         "Se3cretSe3cret x Se3cret",
         {"Se3cret"},
         "Se3cretSe3cret x ****"},
        {"the longer secret first", kMessageReply, "pass pw-long", {"pw", "pw-long"}, "pass ****"},
        {"account too",
         kMessageReply,
         "332 acct 77 for pw",
         {"pw", "77"},
         "332 acct **** for ****"},
        {"empty secrets are none", kMessageReply, "230 in", {"", ""}, "230 in"},
        {"not the prefix", kMessageReply, "00001 2026", {"2026", "00001"}, "**** ****"},
        {"none", kMessageReply, "230 in", {}, "230 in"},
        {"a reply's words",
         kMessageReply,
         "230 Login successful.",
         {"in"},
         "230 Login successful."},
        {"a command's name",
         kMessageCommand,
         "CWD /pub/info.txt",
         {"in", "info.txt"},
         "CWD /pub/info.txt"},
        {"a status line's name",
         kMessageStatus,
         "Opening file 'a.txt' as 'txt'.",
         {"txt"},
         "Opening file 'a.txt' as 'txt'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // A length of -1 means the text runs to its terminating NUL.
        const MessageString record{c.text, -1, c.kind};
        SecretList secrets;
        for (const std::string_view secret : c.secrets) {
            secrets.Add(secret);
        }
        EXPECT_EQ(FormatLogLines(&record, 1, 1, kNow, secrets),
                  std::string("2026-12-17 10:54:03, 00001: ") + c.line);
    }
}

// A record is one line: a line break in it (a name that holds one) cannot start a line that
// looks like another record.
TEST_F(LogLinesTest, ARecordStaysOnOneLine) {
    const MessageString records[] = {
        {"Opening file 'a\n2026-12-17 10:54:03, 00001: 226 Done.\r' for upload.", -1,
         kMessageStatus},
        {"tab\tstays", -1, kMessageReply},
    };
    // Each break becomes four visible characters, such as \x0A, so the only real newline here is
    // the one between the two records. A tab is kept. Both lines carry 00001, since the number
    // belongs to the call and not to the record.
    EXPECT_EQ(FormatLogLines(records, 2, 1, kNow),
              "2026-12-17 10:54:03, 00001: Opening file 'a\\x0A2026-12-17 10:54:03, 00001: 226 "
              "Done.\\x0D' for upload.\n"
              "2026-12-17 10:54:03, 00001: tab\tstays");
}

// Five digits is a minimum width: 7 is padded to 00007, while 123456 keeps all six digits.
TEST_F(LogLinesTest, PrefixHoldsLocalTimeAndFiveDigitNumber) {
    EXPECT_EQ(FormatLogPrefix(7, kNow), "2026-12-17 10:54:03, 00007");
    EXPECT_EQ(FormatLogPrefix(123456, kNow), "2026-12-17 10:54:03, 123456");
}

TEST_F(LogLinesTest, RecordsJoinedWithoutTrailingBreak) {
    const char partial[] = "220 ready and more";
    // The length 9 cuts the second text after "220 ready", although the buffer goes on. A null
    // text still gets its prefix, with nothing after it, even though its length says 5.
    const MessageString records[] = {
        {"USER anonymous", -1, kMessageCommand},
        {partial, 9, kMessageReply},
        {nullptr, 5, kMessageStatus},
    };
    EXPECT_EQ(FormatLogLines(records, 3, 1, kNow),
              "2026-12-17 10:54:03, 00001: USER anonymous\n"
              "2026-12-17 10:54:03, 00001: 220 ready\n"
              "2026-12-17 10:54:03, 00001: ");
    // No records, or a null array with a nonzero count, give an empty string without even a
    // prefix.
    EXPECT_EQ(FormatLogLines(records, 0, 1, kNow), "");
    EXPECT_EQ(FormatLogLines(nullptr, 2, 1, kNow), "");
}

TEST(ConnectStatus, EachCodeItsActionAndText) {
    struct Case {
        uint32_t status;
        ConnectStatusAction action;
        const char* text;
    };
    // Only Show rows carry text, and the host name goes into just the connecting and connected
    // ones. A refused account is a Fail, unlike a refused user or password.
    const Case cases[] = {
        {0, ConnectStatusAction::LoggedIn, ""},
        {10035, ConnectStatusAction::Pending, ""},
        {KMQ_E_CANCELLED, ConnectStatusAction::Cancelled, ""},
        {KMQ_E_USER_REFUSED, ConnectStatusAction::Refused, ""},
        {KMQ_E_PASSWORD_REFUSED, ConnectStatusAction::Refused, ""},
        {KMQ_E_LOGIN_INCORRECT, ConnectStatusAction::Refused, ""},
        {KMQ_E_ACCOUNT_REFUSED, ConnectStatusAction::Fail, ""},
        {KMQ_E_RESOLVING, ConnectStatusAction::Show, "Resolving hostname ..."},
        {KMQ_E_CONNECTING, ConnectStatusAction::Show, "Connecting to ftp.example ..."},
        {KMQ_E_CONNECTED, ConnectStatusAction::Show, "Connection to ftp.example established."},
        {KMQ_E_RETRY_WAIT, ConnectStatusAction::Show, "Waiting to retry connection..."},
        {KMQ_E_LOGGING_IN, ConnectStatusAction::Show, "Logging in ..."},
        {KMQ_E_LOGGED_IN, ConnectStatusAction::Show, "Logged in successfully."},
        {KMQ_E_DETECTING_SYSTEM, ConnectStatusAction::Show, "Determining the remote system type."},
        {KMQ_E_SYSTEM_DETECTED, ConnectStatusAction::Show, "Remote system type determined."},
        {KMQ_E_SETTING_UMASK, ConnectStatusAction::Show, "Setting the file creation mask."},
        {KMQ_E_UMASK_SET, ConnectStatusAction::Show, "File creation mask reply received."},
        {KMQ_E_OPERATION_FAILED, ConnectStatusAction::Fail, ""},
        {10061, ConnectStatusAction::Fail, ""},
    };
    for (const Case& c : cases) {
        // The text starts out filled, so rows that expect "" prove that the call clears what an
        // earlier status left there.
        std::string text = "stale";
        EXPECT_EQ(ClassifyConnectStatus(c.status, "ftp.example", text), c.action) << c.status;
        EXPECT_EQ(text, c.text) << c.status;
    }
}

}  // namespace
