// FTPConnection after login: transfers and the stall timer, listings read into file records,
// one-item listings, and the commands whose replies map to sink callbacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp_connection_fixture.h"

namespace conntest {
namespace {

// Runs a logged-in FTPConnection against scripted server replies and compares two logs: the
// commands it sent and the callbacks its sink received. A test starts an operation, which returns
// 10035 while the answer is still to come, then plays the server with Reply, Deliver and
// PeerClose, or moves the clock with Advance. Sent() and sink_.Take() empty their log as they
// return it, so each check covers what happened since the one before, and the order of checks
// matters. The helpers carry a transfer or listing to the point where its data connection is open.
class FtpOperationsTest : public FtpConnectionTest {
  protected:
    void SetUp() override {
        FtpConnectionTest::SetUp();
        // Both logs are empty after this, so a test's first Sent() or Take() shows just what the
        // test itself caused.
        LoginReady();
    }
    // Starts a download of "f" and opens its passive data connection; TYPE I is answered.
    ScriptConnection* StartDownload(uint32_t offsetLow = 0, uint32_t offsetHigh = 0) {
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer can't do.
        EXPECT_EQ(connection_->OpenFile("f", 0, offsetLow, offsetHigh), 10035u);
        Reply("200 Type set to I");
        return OpenPassive();
    }
    // Starts a listing and opens its data connection; the LIST command is outstanding.
    ScriptConnection* StartListing() {
        EXPECT_EQ(connection_->OpenDirectory(0, ""), 10035u);
        Reply("200 Type set to A");
        ScriptConnection* data = OpenPassive();
        // This check also empties the command log. The callback log is left alone, so "opendir
        // 00000000" is still in it when the helper returns.
        EXPECT_EQ(Sent(), (Lines{"TYPE A", "PASV", "LIST"}));
        Reply("150 Here comes the listing.");
        return data;
    }
    // Reads until a result is neither 0 nor KMQ_E_LINE_SKIPPED. A refused line therefore doesn't
    // end the loop, and the last entry of results tells why reading stopped: 10035 when more may
    // come, KMQ_E_NO_MORE_ITEMS at the end.
    std::vector<std::string> ReadNames(std::vector<uint32_t>* results = nullptr) {
        std::vector<std::string> names;
        for (;;) {
            FileAttributes item;
            const uint32_t result = connection_->ReadDirectory(item);
            if (results != nullptr) {
                results->push_back(result);
            }
            if (result == 0) {
                names.push_back(item.GetName());
            } else if (result != KMQ_E_LINE_SKIPPED) {
                return names;
            }
        }
    }
};

TEST_F(FtpOperationsTest, RestartOffsetIsSentOnlyWhenNotZero) {
    StartDownload();
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "PASV", "RETR f"}));
    Reply("150 go");
    // The data connection closes before the 226 arrives; the closefile event comes last, after
    // both.
    Last()->PeerClose();
    Reply("226 done");
    EXPECT_EQ(sink_.Take(),
              (Lines{"openfile 00000000", "read 00000000", "read E0000019", "closefile 00000000"}));

    EXPECT_EQ(connection_->OpenFile("f", 0, 0, 1), 10035u);  // 4294967296
    OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"PASV", "REST 4294967296"}));
}

TEST_F(FtpOperationsTest, StalledTransferIsCutOffAfterTheTimeout) {
    // The engine's reply time-out stays long, so only the stall timer acts here.
    Config().timeout.SetValue(10);
    ScriptConnection* data = StartDownload();
    Reply("150 go");
    EXPECT_TRUE(connection_->IsIdleTimerRunning());
    Advance(4000);
    data->Deliver("some bytes");
    // Lets the connection handle the delivered bytes before Read asks for them; "some bytes" is 10
    // bytes long.
    loop_.runUntilIdle();
    const char* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(connection_->Read(bytes, length), 0u);
    EXPECT_EQ(length, 10u);
    // Drops the callbacks of the opening and the data, so the checks below see nothing but what
    // the timer does.
    sink_.Take();
    // The clock now stands at 10 s, when the timer first runs out. The data came at 4 s, so the
    // transfer has been quiet for 6 s of the 10 allowed.
    Advance(6000);  // 6 s since the data: the timer runs on for the 4 s left
    Advance(3900);
    EXPECT_EQ(sink_.Take(), Lines{});
    Advance(100);  // exactly 10 s: not yet over, and the next check is a second away, not 0 ms
    // 10.9 s of silence: past the limit, but the next check has not come round.
    Advance(900);
    EXPECT_EQ(sink_.Take(), Lines{});
    // 11.0 s of silence: the check runs, finds the limit passed and disconnects.
    Advance(100);
    EXPECT_EQ(sink_.Take(), (Lines{"disconnect E0000016"}));
    EXPECT_FALSE(connection_->IsConnected());
}

// A direct copy between two servers: this connection sees nothing until the servers are done,
// so its final reply is awaited without limit; the start reply is still bounded, and so is the
// final reply once the owner bounds it (when the other server has answered).
TEST_F(FtpOperationsTest, ServerToServerTransferWaitsForItsFinalReplyWithoutLimit) {
    ASSERT_EQ(connection_->OpenFile("f", kFileServerToServer | kFileUpload, 0, 0), 10035u);
    // Neither TYPE nor PASV is sent: this connection opens no data connection of its own for such
    // a transfer.
    EXPECT_EQ(Sent(), Lines{"STOR f"});
    Reply("150 go");
    // 30 steps of 60 s make 1800 s, about ten times the wait that ends the second transfer below.
    for (int minute = 0; minute < 30; ++minute) {
        Advance(60000);
    }
    EXPECT_EQ(sink_.Take(), Lines{"openfile 00000000"});
    EXPECT_TRUE(connection_->IsConnected());
    Reply("226 done");
    EXPECT_EQ(sink_.Take(), Lines{"closefile 00000000"});

    ASSERT_EQ(connection_->OpenFile("f", kFileServerToServer, 0, 0), 10035u);
    Reply("150 go");
    sink_.Take();
    // The owner's call puts the limit on the final reply. Without it the wait would go on as in
    // the first half; with it 181 s are enough to disconnect.
    connection_->StartIdleTimer();
    Advance(181000);
    EXPECT_EQ(sink_.Take(), Lines{"disconnect E0000016"});
}

// No StartIdleTimer call is needed here: the wait for the start reply is bounded from the
// beginning.
TEST_F(FtpOperationsTest, ServerToServerTransferWithoutAStartReplyTimesOut) {
    ASSERT_EQ(connection_->OpenFile("f", kFileServerToServer, 0, 0), 10035u);
    Advance(181000);
    EXPECT_FALSE(connection_->IsConnected());
}

// No time passes between start and restart, so the full timeout must remain. The timer is still
// running at 179 s and has fired by 181 s; a restart that found nothing left would have ended the
// connection early.
TEST_F(FtpOperationsTest, RestartRightAfterStartRunsForTheWholeTimeout) {
    EXPECT_EQ(connection_->StartIdleTimer(), FTPConnection::kIdleTimer);
    EXPECT_TRUE(connection_->RestartIdleTimer());
    Advance(179000);
    EXPECT_TRUE(connection_->IsIdleTimerRunning());
    EXPECT_EQ(sink_.Take(), Lines{});
    Advance(2000);
    EXPECT_EQ(sink_.Take(), (Lines{"disconnect E0000016"}));
}

TEST_F(FtpOperationsTest, TransferThatFailsToStartStopsTheStallTimer) {
    Config().timeout.SetValue(10);
    StartDownload();
    // The refusal answers RETR, after the data connection was opened and the timer started. The
    // 550 shows up in the callback as E0000550.
    Reply("550 f: No such file or directory.");
    EXPECT_EQ(sink_.Take(), (Lines{"openfile E0000550"}));
    EXPECT_FALSE(connection_->IsIdleTimerRunning());
    // Six times the 10 s timeout: a timer left running would have disconnected by now.
    Advance(60000);
    EXPECT_EQ(sink_.Take(), Lines{});
    EXPECT_TRUE(connection_->IsConnected());
}

// NOOP is still unanswered, so OpenFile is turned down by its return value alone. The reply that
// follows belongs to NOOP and must yield just that callback, with no openfile event and no timer
// left behind.
TEST_F(FtpOperationsTest, RefusedStartLeavesNoTimerAndNoCallback) {
    ASSERT_EQ(connection_->Noop(), 10035u);
    EXPECT_EQ(connection_->OpenFile("f", 0, 0, 0), KMQ_E_BUSY);
    EXPECT_FALSE(connection_->IsIdleTimerRunning());
    Reply("200 NOOP ok");
    EXPECT_EQ(sink_.Take(), (Lines{"noop 00000000"}));
}

TEST_F(FtpOperationsTest, FinishedTransferStopsTheStallTimer) {
    ScriptConnection* data = StartDownload();
    Reply("150 go");
    data->PeerClose();
    Reply("226 done");
    EXPECT_FALSE(connection_->IsIdleTimerRunning());
}

TEST_F(FtpOperationsTest, ListingGivesRecordsAndSkipsNamesThatAreNoPlainName) {
    ScriptConnection* data = StartListing();
    // A hostile server's paths and a NUL are refused; a backslash is an ordinary byte of a name.
    using namespace std::string_literals;  // the listing holds a NUL
    // The s suffix covers the whole joined literal and keeps its full length. As a plain C string
    // it would end at the NUL after "f", and the last two entries would never be delivered.
    data->Deliver(
        "total 12\r\n"
        "-rw-r--r--   1 owner    group        1234 Jan 02  2001 good.txt\r\n"
        "drwxr-xr-x   2 owner    group        4096 Jan 02  2001 .\r\n"
        "drwxr-xr-x   2 owner    group        4096 Jan 02  2001 ..\r\n"
        "-rw-r--r--   1 owner    group           1 Jan 02  2001 ../../etc/passwd\r\n"
        "-rw-r--r--   1 owner    group           1 Jan 02  2001 /root/.ssh/authorized_keys\r\n"
        "drwxr-xr-x   2 owner    group        4096 Jan 02  2001 sub/dir/\r\n"
        "-rw-r--r--   1 owner    group           1 Jan 02  2001 f\0/etc/passwd\r\n"
        "-rw-r--r--   1 owner    group           1 Jan 02  2001 back\\slash\r\n"
        "drwxr-xr-x   2 owner    group        4096 Feb 15  2001 sub dir\r\n"s);
    loop_.runUntilIdle();
    // One readdir event stands for the whole batch, so a reader has to call ReadDirectory until it
    // stops giving items, as ReadNames does.
    EXPECT_EQ(sink_.Take(), (Lines{"opendir 00000000", "readdir 00000000"}));
    std::vector<uint32_t> results;
    EXPECT_EQ(ReadNames(&results),
              (std::vector<std::string>{"good.txt", "back\\slash", "sub dir"}));
    EXPECT_EQ(results.back(), 10035u);  // more may come
    data->PeerClose();
    Reply("226 Directory send OK.");
    EXPECT_EQ(sink_.Take(), (Lines{"closedir 00000000"}));
    results.clear();
    // The earlier call took all the records, so after the close there is nothing left but the end
    // mark.
    EXPECT_EQ(ReadNames(&results), std::vector<std::string>{});
    EXPECT_EQ(results.back(), KMQ_E_NO_MORE_ITEMS);
    EXPECT_EQ(connection_->CloseDirectory(), 0u);
}

TEST_F(FtpOperationsTest, ReadDirectoryCopiesTheWholeRecord) {
    ScriptConnection* data = StartListing();
    data->Deliver("-rw-r--r--   1 owner    group        1234 Jan 02  2001 good.txt\r\n");
    FileAttributes item;
    // The record can be read right after Deliver, before the loop has been run.
    ASSERT_EQ(connection_->ReadDirectory(item), 0u);
    EXPECT_EQ(item.size, 1234u);
    EXPECT_EQ(item.GetOwner(), "owner");
    EXPECT_TRUE(item.IsRegularFile());
}

struct FileInfoCase {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits or
    // underscores.
    const char* name;
    std::string listing;  // lines sent on the data connection
    // Event, status and, on success, the name found in the listing.
    std::string result;   // the callback
    std::string asked = "notes.txt";
    std::string command = "LIST notes.txt";
    uint32_t flags = 0;
    int systemType = kSystemUnix;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of FileInfoCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const FileInfoCase& c, std::ostream* os) {
    *os << c.name;
}

class FtpFileInfoTest : public FtpOperationsTest,
                        public ::testing::WithParamInterface<FileInfoCase> {};

TEST_P(FtpFileInfoTest, OneItemListingGivesTheRecordOrWhyNot) {
    // Set before the request, because the system type decides how the listing lines are read.
    session_.os.SetSystemType(GetParam().systemType);
    ASSERT_EQ(connection_->GetAttributes(GetParam().asked, nullptr, GetParam().flags), 10035u);
    Reply("200 Type set to A");
    ScriptConnection* data = OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"TYPE A", "PASV", GetParam().command}));
    Reply("150 go");
    data->Deliver(GetParam().listing);
    data->PeerClose();
    Reply("226 done");
    // The lookup runs through a listing, yet a single attributes event is reported, with no
    // opendir or readdir.
    EXPECT_EQ(sink_.Take(), (Lines{GetParam().result}));
}

// E0000550 is expected where the answer shows the item is absent, E0000011 where it leaves that
// open. For notes.txt, "total 0" alone means absent, while a line for other.txt settles nothing.
// For a pattern name the whole folder is listed, so a readable listing without the name, or an
// empty one, does mean absent. VMS names match regardless of case, and the record drops the
// version: notes.txt finds NOTES.TXT;1 and reports NOTES.TXT.
INSTANTIATE_TEST_SUITE_P(
    Cases, FtpFileInfoTest,
    ::testing::Values(
        FileInfoCase{"Found", "-rw-r--r--   1 o g 12 Jan 02  2001 notes.txt\r\n",
                     "attributes 00000000 notes.txt"},
        FileInfoCase{"OnlyTotal", "total 0\r\n", "attributes E0000550"},
        FileInfoCase{"OtherName", "-rw-r--r--   1 o g 12 Jan 02  2001 other.txt\r\n",
                     "attributes E0000011"},
        FileInfoCase{"SaysMissing", "notes.txt: No such file or directory\r\n",
                     "attributes E0000550"},
        FileInfoCase{"NoLines", "", "attributes E0000550"},
        // A listing names an item asked for by its path by its name alone.
        FileInfoCase{"PathListedByName", "-rw-r--r--   1 o g 12 Jan 02  2001 notes.txt\r\n",
                     "attributes 00000000 notes.txt", "/pub/notes.txt", "LIST /pub/notes.txt"},
        // A name a server would read as a pattern (vsftpd lists nothing for
        // "LIST {b}.bin") is looked up in its folder's listing.
        FileInfoCase{"PatternInItsFolder",
                     "-rw-r--r--   1 o g 1 Jan 02  2001 b.bin\r\n"
                     "-rw-r--r--   1 o g 12 Jan 02  2001 {b}.bin\r\n",
                     "attributes 00000000 {b}.bin", "{b}.bin", "LIST ."},
        FileInfoCase{"PatternNotInItsFolder", "-rw-r--r--   1 o g 1 Jan 02  2001 b.bin\r\n",
                     "attributes E0000550", "/pub/a*[1].bin", "LIST /pub/"},
        FileInfoCase{"PatternFolderUnread", "no listing here\r\n", "attributes E0000011", "q?.bin",
                     "LIST ."},
        FileInfoCase{"PatternEmptyFolder", "", "attributes E0000550", "{b}.bin", "LIST ."},
        // A hidden name is listed only with -a (proftpd): nothing listed
        // does not say it is absent.
        FileInfoCase{"HiddenNameNotShown", "", "attributes E0000011", ".hidden", "LIST .hidden"},
        FileInfoCase{"HiddenNameAskedWithAll", "", "attributes E0000550", ".hidden",
                     "LIST -a .hidden", kListAll},
        FileInfoCase{"VmsOneLine",
                     "NOTES.TXT;1         10-JUL-2003 12:34:56  12/1  (RWED,RE,,)\r\n",
                     "attributes 00000000 NOTES.TXT", "notes.txt", "LIST notes.txt", 0, kSystemVms},
        // A name too long for its column puts the details on the next line.
        FileInfoCase{"VmsTwoLines",
                     "NOTES.TXT;1\r\n"
                     "                    10-JUL-2003 12:34:56  12/1  (RWED,RE,,)\r\n",
                     "attributes 00000000 NOTES.TXT", "notes.txt", "LIST notes.txt", 0, kSystemVms},
        // A VMS name asked with its version is the entry of that version, and of no other.
        FileInfoCase{"VmsAskedWithItsVersion",
                     "LOGIN.COM;1         10-JUL-2003 12:34:56  12/1  (RWED,RE,,)\r\n",
                     "attributes 00000000 LOGIN.COM", "LOGIN.COM;1", "LIST LOGIN.COM;1", 0,
                     kSystemVms},
        FileInfoCase{"VmsPathAskedWithItsVersion",
                     "LOGIN.COM;3         10-JUL-2003 12:34:56  12/1  (RWED,RE,,)\r\n",
                     "attributes 00000000 LOGIN.COM", "DISK$USER:[D]login.com;3",
                     "LIST DISK$USER:[D]login.com;3", 0, kSystemVms},
        FileInfoCase{"VmsAskedWithAnotherVersion",
                     "LOGIN.COM;1         10-JUL-2003 12:34:56  12/1  (RWED,RE,,)\r\n",
                     "attributes E0000011", "LOGIN.COM;2", "LIST LOGIN.COM;2", 0, kSystemVms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpOperationsTest, AttributesThatFtpCannotGiveAreRefusedAtOnce) {
    EXPECT_EQ(connection_->GetAttributes("x", nullptr, kAttributesUnsupported), 120u);
    // Gives a callback that was merely queued the chance to show up before the log is checked.
    loop_.runUntilIdle();
    EXPECT_EQ(sink_.Take(), Lines{});
    EXPECT_EQ(Sent(), Lines{});
}

TEST_F(FtpOperationsTest, CommandsMapToTheirCallbacks) {
    struct Case {
        std::function<uint32_t()> start;
        Lines sent;
        std::string reply;
        std::string event;
    };
    // The cases share one connection and run in order. Mode 0644 is an octal literal and goes out
    // as the digits 644. The PWD path is taken from between the quotes of the reply. A raw command
    // reports 00000000 even for a 502, with the reply text behind it, so its caller has to read
    // the text to learn the outcome.
    const std::vector<Case> cases = {
        {[&] { return connection_->CreateDirectory("d"); },
         {"MKD d"},
         "257 \"d\" created",
         "mkdir 00000000"},
        {[&] { return connection_->RemoveDirectory("d"); },
         {"RMD d"},
         "550 Not empty",
         "rmdir E0000550"},
        {[&] { return connection_->ChangeDirectory("d"); }, {"CWD d"}, "250 ok", "cwd 00000000"},
        {[&] { return connection_->ChangeToParentDirectory(); },
         {"CDUP"},
         "250 ok",
         "cwd 00000000"},
        {[&] { return connection_->GetCurrentDirectory(); },
         {"PWD"},
         "257 \"/pub\" here",
         "pwd 00000000 /pub"},
        {[&] { return connection_->DeleteFile("f"); }, {"DELE f"}, "250 gone", "delete 00000000"},
        {[&] { return connection_->Noop(); }, {"NOOP"}, "200 ok", "noop 00000000"},
        {[&] { return connection_->SetPermissionsOctal("f", 0644); },
         {"SITE chmod 644 f"},
         "200 SITE CHMOD command ok.",
         "chmod 00000000 1"},
        {[&] { return connection_->SetPermissions("f", 0, "u+x"); },
         {"SITE chmod u+x f"},
         "550 Permission denied.",
         "chmodtext E0000550"},
        {[&] { return connection_->SendRawCommand("HELP"); },
         {"HELP"},
         "502 Not here.",
         "raw 00000000|502 Not here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.front());
        // Fatal on purpose: if a command doesn't start, the later cases on the same connection
        // would fail for no reason of their own.
        ASSERT_EQ(c.start(), 10035u);
        EXPECT_EQ(Sent(), c.sent);
        Reply(c.reply);
        EXPECT_EQ(sink_.Take(), Lines{c.event});
        // Holds after the 550 and 502 replies too: a refused command doesn't cost the login.
        EXPECT_EQ(connection_->GetLoginPhase(), FTPConnection::LoginPhase::Ready);
    }
}

// The 350 reply to RNFR is what sends RNTO. It is an intermediate step without a callback; the one
// rename event follows the 250.
TEST_F(FtpOperationsTest, RenameSendsBothNames) {
    ASSERT_EQ(connection_->Rename("a", "b"), 10035u);
    Reply("350 Ready for RNTO.");
    Reply("250 Renamed.");
    EXPECT_EQ(Sent(), (Lines{"RNFR a", "RNTO b"}));
    EXPECT_EQ(sink_.Take(), (Lines{"rename 00000000"}));
}

// TYPE goes first because a server's SIZE answer depends on the transfer type. 5000000000 is above
// 2^32 = 4294967296, so a size cut to 32 bits would fail here.
TEST_F(FtpOperationsTest, SizeInTheTransferType) {
    ASSERT_EQ(connection_->GetSize("f", 0, 0), 10035u);
    Reply("200 Type set to I");
    Reply("213 5000000000");
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "SIZE f"}));
    EXPECT_EQ(sink_.Take(), (Lines{"size 00000000 5000000000"}));
}

// The null text is caught before a command is built, so the error is the return value and the
// server sees nothing.
TEST_F(FtpOperationsTest, PermissionsWithoutModeTextAreRefused) {
    EXPECT_EQ(connection_->SetPermissions("f", 0, nullptr), KMQ_E_FAILED);
    EXPECT_EQ(Sent(), Lines{});
}

TEST_F(FtpOperationsTest, ChangeDirectoryAnswered530StartsTheLogin) {
    session_.userKnown = false;
    session_.answers = {{"user", "dave"}};
    ASSERT_EQ(connection_->ChangeDirectory("private"), 10035u);
    Reply("530 Please log in.");
    EXPECT_EQ(Sent(), (Lines{"CWD private", "USER dave"}));
    // The 530 ends the directory change with a status of its own, E0000042, while the login is
    // only starting; the change is not held back until the login is done.
    EXPECT_EQ(sink_.Take(), (Lines{"cwd E0000042"}));
}

TEST_F(FtpOperationsTest, ActiveModeIsRefusedWhenTheManagerCannotListen) {
    manager_->canListen = false;
    // The option is accepted with 0 even though listening is impossible. The effect shows at the
    // next transfer, which sends PASV to open its data connection.
    EXPECT_EQ(connection_->SetOption(kOptionDataConnectionType, kDataConnectionActive), 0u);
    connection_->OpenFile("f", 0, 0, 0);
    Reply("200 Type set to I");
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "PASV"}));
}

TEST_F(FtpOperationsTest, SinkMayDestroyTheConnectionInsideACallback) {
    // The reset destroys the connection in the middle of its own callback, so whatever it still
    // runs after calling the sink must not touch its members.
    sink_.onEvent = [this](const std::string&) { connection_.reset(); };
    ASSERT_EQ(connection_->Noop(), 10035u);
    Reply("200 ok");
    EXPECT_EQ(connection_, nullptr);
    EXPECT_EQ(sink_.Take(), (Lines{"noop 00000000"}));
}

TEST_F(FtpOperationsTest, WithoutASinkNothingIsReported) {
    // The command still goes out and its reply is still taken in; the connection must check for a
    // null sink before reporting.
    connection_->SetSink(nullptr, 0);
    ASSERT_EQ(connection_->Noop(), 10035u);
    Reply("200 ok");
    EXPECT_EQ(sink_.Take(), Lines{});
}

}  // namespace
}  // namespace conntest
