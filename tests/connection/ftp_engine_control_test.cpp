// The FTP engine's control side over a scripted server: greeting, login, replies, time-outs,
// command injection and the owner acting (or destroying the engine) inside callbacks.

#include "ftp_engine_fixture.h"
#include "platform/MessageTarget.h"
#include "src/util/ResultCodes.h"

namespace {

// The wait for the greeting ends at the first final reply. A 1xx reply and a line without a code
// are both passed over. Only the 220 with a build date yields a zone, taken from that text; the
// other ready greetings report an empty one.
TEST_F(FtpEngineTest, Greetings) {
    struct Case {
        const char* name;
        // Reply text as the server sends it, without the last line end. The Telnet row splits its
        // literal in two because a hex escape takes every hex digit after it, so "\x03220" would
        // be read as one escape instead of a byte followed by "220".
        std::string replies;
        // An event holds the call's name, then its result in hex. A refusal carries the digits of
        // its reply code in the low part of the result: 421 becomes E0000421.
        Lines events;
    } const cases[] = {
        {"ready, with the build date's zone",
         "220 host FTP server (Version x Thu Feb 15 10:43:27 EST 2001) ready.",
         {"Greeting 0 zone=EST"}},
        {"ready, no zone", "220 (vsFTPd 3.0.3)", {"Greeting 0 zone="}},
        {"a 120 does not end the wait",
         "120 wait a bit\n220-Welcome\n220 ready",
         {"Greeting 0 zone="}},
        {"refused", "421 Too many connections", {"Greeting E0000421"}},
        {"a first line without a code is skipped", "Hello\n220 ok", {"Greeting 0 zone="}},
        {"Telnet negotiation before the greeting is no reply text",
         "\xff\xfb\x01\xff\xfd\x03"
         "220 ok",
         {"Greeting 0 zone="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends what the previous case left behind. Without it Connect would be called on an engine
        // that is still connected after the cases that ended ready.
        ftp_->CloseAll();
        ASSERT_EQ(ftp_->Connect("server", 21), KMQ_E_CONNECTING);
        Control()->CompleteConnect(0);
        Reply(c.replies);
        EXPECT_EQ(owner_.Take(), c.events);
        manager_->made.clear();
    }
}

// There is no separate event for a connect that fails: the owner waits for a greeting, so the
// error arrives there. The event prints it in hex and the log in decimal, so 274D and 10061 are
// the same error.
TEST_F(FtpEngineTest, FailedConnectReportsThroughTheGreeting) {
    ASSERT_EQ(ftp_->Connect("server", 21), KMQ_E_CONNECTING);
    EXPECT_EQ(Control()->connectHost, "server");
    Control()->CompleteConnect(10061);
    EXPECT_EQ(owner_.Take(), Lines{"Greeting 274D"});
    EXPECT_EQ(ftp_->GetState(), FTP::State::NoControl);
    EXPECT_EQ(owner_.log.back(), "4 Control connection could not be established (10061).");
}

TEST_F(FtpEngineTest, SilentServerTimesOut) {
    // The limit is given in seconds and the clock is advanced in milliseconds, so the wait ends at
    // exactly 30000: nothing is reported at 29999, and one more millisecond brings the failure.
    ftp_->SetReplyTimeout(30);
    // No greeting at all.
    ASSERT_EQ(ftp_->Connect("server", 21), KMQ_E_CONNECTING);
    Control()->CompleteConnect(0);
    Advance(29999);
    EXPECT_TRUE(owner_.Take().empty());
    Advance(1);
    // A time-out before the greeting gives one event only. No ControlClosed follows, unlike the
    // time-out of a command below, where the command fails first and the loss of the connection is
    // reported after it.
    EXPECT_EQ(owner_.Take(), Lines{"Greeting E0000016"});
    EXPECT_EQ(ftp_->GetState(), FTP::State::NoControl);
    EXPECT_TRUE(Control()->closed);

    // A command whose reply never comes.
    manager_->made.clear();
    Login();
    ASSERT_EQ(ftp_->Noop(), 10035u);
    // 20 s, then the first line of a multi-line reply, then 10 s make up the 30 s since the NOOP.
    // Had the unfinished reply restarted the wait, 20 s would still be left and no event would
    // come.
    Advance(20000);
    Reply("200-still");  // a reply in progress is no reply
    Advance(10000);
    EXPECT_EQ(owner_.Take(), (Lines{"Noop E0000016", "ControlClosed E0000016"}));
}

TEST_F(FtpEngineTest, ReplyTimeOutFiresWhileTheLoopIsBusy) {
    // Another connection keeps the loop busy (each of its messages posts the next while time
    // passes); the missing reply is still noticed.
    class Busy final : public platform::MessageTarget {
      public:
        Busy(platform::EventLoop& loop, platform::FakeClock& clock)
            : MessageTarget(loop), clock_(clock) {}

      protected:
        // Posting the next message before returning means the queue never runs empty. A time-out
        // check made only when the loop has nothing to do would therefore never run.
        intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override {
            clock_.advance(10);
            post(1, 0, 0);
            return 0;
        }

      private:
        platform::FakeClock& clock_;
    };
    ftp_->SetReplyTimeout(30);
    Login();
    ASSERT_EQ(ftp_->Noop(), 10035u);
    Busy busy(loop_, clock_);
    busy.post(1, 0, 0);
    // The limit is what ends this call, since the queue refills itself. At 10 ms for each message
    // the 30 s are over after about 3000 of the 5000 messages, which leaves ample room for the
    // time-out to be noticed.
    loop_.runUntilIdle(5000);  // 50 s of busy loop
    EXPECT_EQ(owner_.Take(), (Lines{"Noop E0000016", "ControlClosed E0000016"}));
}

// While a transfer runs, data counts as a sign of life, unlike 1xx replies on the control
// connection. The wait is measured from the last data activity, not from the 150.
TEST_F(FtpEngineTest, DataActivityKeepsATransferAlive) {
    ftp_->SetReplyTimeout(30);
    Login();
    ASSERT_EQ(ftp_->BeginTransfer("big", 0, ""), 10035u);
    Reply("200 Type set to I");
    OpenPassive();
    Reply("150 Opening");
    // Ten rounds of 20 s add up to 200 s, far past the limit of 30 s, yet no single gap reaches
    // it. The control connection is silent the whole time.
    for (int i = 0; i < 10; ++i) {
        Advance(20000);
        Data()->Deliver(std::string(100, 'x'));
        const char* data = nullptr;
        uint32_t length = 0;
        // Takes the delivered bytes as an owner would. What it returns does not matter here, as
        // only the time-outs are checked.
        ftp_->Read(data, length);
    }
    Lines events = owner_.Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "ControlClosed E0000016"), 0);
    // A full 30 s without data is now too long. The events so far were drained above, so only the
    // failed transfer and the closed connection are left, in that order.
    Advance(30000);
    EXPECT_EQ(owner_.Take(), (Lines{"TransferDone E0000016", "ControlClosed E0000016"}));
}

TEST_F(FtpEngineTest, PreliminaryRepliesAreNoFinalReplyAndDoNotRestartTheWait) {
    // A 1xx reply says that another reply follows: it completes no command, a transfer starts
    // at the first one only, and none of them restarts the wait for the final reply.
    struct Case {
        const char* why;
        // Both parts are stored here and run later, inside the loop and after Login, so building
        // the table sends nothing. The first brings the engine to the wait under test, the second
        // plays the server from there.
        std::function<void()> start;
        std::function<void()> serve;  // the server's part, as time goes by
        Lines events;
    } const cases[] = {
        {"PWD waits past a 150 for its 257",
         [this] { ftp_->PrintWorkingDirectory(); },
         [this] { Reply("150 working\n257 \"/home/x\""); },
         {"Pwd 0 /home/x"}},
        {"NOOP waits past a 120 for its 200",
         [this] { ftp_->Noop(); },
         [this] { Reply("120 soon\n200 ok"); },
         {"Noop 0"}},
        {"a download starts once, however many 150s come",
         [this] {
             ftp_->BeginTransfer("f", 0, "");
             Reply("200 ok");
             OpenPassive();
         },
         [this] {
             // Three preliminary replies, but the expected events hold a single TransferStarted.
             // The later ones must not start the transfer a second time.
             Reply("150 go\n150 go\n125 go on");
             Data()->PeerClose();
             Reply("226 done");
             ftp_->CloseTransfer();
         },
         {"TransferStarted 0", "Readable 0", "Readable E0000019", "TransferDone 0"}},
        {"PWD answered by a 150 every 20 s times out 30 s after it was sent",
         [this] { ftp_->PrintWorkingDirectory(); },
         [this] {
             Advance(20000);
             Reply("150 working");
             Advance(9999);
             // Looks at the events without draining them. The time is 20000 + 9999 = 29999 ms
             // after the PWD; the second 150 comes at that moment, and 1 ms later the wait still
             // ends.
             EXPECT_TRUE(owner_.events.empty());
             Reply("150 working");
             Advance(1);
         },
         {"Pwd E0000016", "ControlClosed E0000016"}},
        {"a download whose 150 comes again and again times out as well",
         [this] {
             ftp_->BeginTransfer("f", 0, "");
             Reply("200 ok");
             OpenPassive();
             Reply("150 go");
             // Drops the events of the normal start, so that the case compares only what the
             // time-out produces.
             owner_.Take();
         },
         [this] {
             // The 30 s run out during the third step, before its 150 is sent. The replies after
             // 10 s and 20 s came within the wait and did not prolong it.
             for (int i = 0; i < 3; ++i) {
                 Advance(10000);
                 Reply("150 go");
             }
         },
         {"TransferDone E0000016", "ControlClosed E0000016"}},
    };
    ftp_->SetReplyTimeout(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        manager_->made.clear();
        Login();
        c.start();
        c.serve();
        EXPECT_EQ(owner_.Take(), c.events);
        ftp_->CloseAll();
    }
}

// Each limit is tried at its edge: a count equal to the bound is tolerated and the command still
// completes, and one more closes the connection. The replies that no command asked for are tried
// only past their bound. Expected texts are built from the engine's constants, so most of them
// follow a change of these values.
TEST_F(FtpEngineTest, AFloodOfWhatIsNoReplyDropsTheConnection) {
    // Past a bound of preliminary replies without a final one, of lines without a reply code
    // before any reply, or of replies that no command asked for, the connection goes as after a
    // time-out: a protocol error. The log takes the first of them and a count.
    const int logged = FTP::kLoggedCodelessLines;
    const int bound = FTP::kMaxCodelessLines;
    // The log expected for the first lines without a code: each gives two entries, the line as
    // received at level 3 and the complaint at level 6. The numbers match those that the flood
    // loop appends to its lines.
    const auto codeless = [](int count) {
        Lines out;
        for (int i = 0; i < count; ++i) {
            out.push_back("3 junk " + std::to_string(i));
            out.push_back("6 Invalid syntax for first reply line from server.");
        }
        return out;
    };
    const auto join = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The count in this text is bound + 1 because the line that goes past the bound is counted
    // too.
    const std::string linesBound = "6 The server sent " + std::to_string(bound + 1) +
                                   " lines without a reply code and no reply; closing the "
                                   "connection.";
    // Expects the number of lines not logged, so callers pass the total minus the logged ones:
    // bound - logged when the reply came in time, bound + 1 - logged when the connection was
    // dropped.
    const auto linesLeftOut = [](int count) {
        return "4 Further lines without a reply code left out of the log: " +
               std::to_string(count) + ".";
    };
    // The point at which the flood arrives. Greeting leaves the engine connected but not greeted,
    // Pwd has a command waiting, and Nothing is logged in and idle. The last one therefore expects
    // only ControlClosed, as no operation is there to fail.
    enum class Wait { Greeting, Pwd, Nothing };
    struct Case {
        const char* why;
        Wait wait;  // what the flood comes in answer to
        const char* line;
        int count;
        // Null means that the flood itself must close the connection. Otherwise this reply is sent
        // after the flood and has to complete the command.
        const char* final;
        Lines events;
        // The exact log after the filter below. The row for replies that no command asked for
        // spells out five entries by hand but takes the left-out count from
        // kLoggedUnsolicitedReplies, so a change of that constant needs this list changed as well.
        Lines logged;
    } const cases[] = {
        {"preliminary replies: at the bound, then a final reply",
         Wait::Pwd,
         "150 wait ",
         FTP::kMaxPreliminaryReplies,
         "257 \"/x\"",
         {"Pwd 0 /x"},
         {"2 PWD", "3 150 wait 0", "3 257 \"/x\"",
          "4 Further preliminary replies left out of the log: " +
              std::to_string(FTP::kMaxPreliminaryReplies - 1) + "."}},
        {"preliminary replies: one past the bound",
         Wait::Pwd,
         "150 wait ",
         FTP::kMaxPreliminaryReplies + 1,
         nullptr,
         {"Pwd E0000016", "ControlClosed E0000016"},
         {"2 PWD", "3 150 wait 0",
          "6 The server sent " + std::to_string(FTP::kMaxPreliminaryReplies + 1) +
              " preliminary replies and no final one; closing the connection."}},
        {"lines without a code: at the bound, then the reply",
         Wait::Pwd,
         "junk ",
         bound,
         "257 \"/x\"",
         {"Pwd 0 /x"},
         join(join({"2 PWD"}, codeless(logged)), {"3 257 \"/x\"", linesLeftOut(bound - logged)})},
        {"lines without a code: one past the bound",
         Wait::Pwd,
         "junk ",
         bound + 1,
         nullptr,
         {"Pwd E0000016", "ControlClosed E0000016"},
         join(join({"2 PWD"}, codeless(logged)), {linesLeftOut(bound + 1 - logged), linesBound})},
        {"lines without a code as the greeting: one past the bound",
         Wait::Greeting,
         "junk ",
         bound + 1,
         nullptr,
         {"Greeting E0000016"},
         join(codeless(logged), {linesLeftOut(bound + 1 - logged), linesBound})},
        {"replies that no command asked for: one past the bound",
         Wait::Nothing,
         "200 spam ",
         FTP::kMaxUnsolicitedReplies + 1,
         nullptr,
         {"ControlClosed E0000016"},
         {"3 200 spam 0", "3 200 spam 1", "3 200 spam 2", "3 200 spam 3", "3 200 spam 4",
          "4 Further replies that no command asked for left out of the log: " +
              std::to_string(FTP::kMaxUnsolicitedReplies + 1 - FTP::kLoggedUnsolicitedReplies) +
              ".",
          "6 The server sent " + std::to_string(FTP::kMaxUnsolicitedReplies + 1) +
              " replies that no command asked for; closing the connection."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        manager_->made.clear();
        if (c.wait == Wait::Greeting) {
            ftp_->CloseAll();
            ASSERT_EQ(ftp_->Connect("server", 21), KMQ_E_CONNECTING);
            Control()->CompleteConnect(0);
            // Cleared after the connect, and in the other branch after the login, so that the
            // comparison starts with what the wait under test logs.
            owner_.log.clear();
        } else {
            Login();
            owner_.log.clear();
            if (c.wait == Wait::Pwd) {
                ftp_->PrintWorkingDirectory();
            }
        }
        std::string flood;
        for (int i = 0; i < c.count; ++i) {
            flood += c.line + std::to_string(i) + "\r\n";
        }
        // The whole flood goes in as one piece, so the bound has to hold within a single batch of
        // input and not only between reads.
        Control()->Deliver(flood);
        loop_.runUntilIdle();
        if (c.final != nullptr) {
            Reply(c.final);
        }
        EXPECT_EQ(owner_.Take(), c.events);
        Lines logged;
        for (const std::string& line : owner_.log) {
            // A search from position 0 backwards matches only at the start, so this is a prefix
            // test. It leaves out the status entries on the connection itself, which are not part
            // of the expected lists.
            if (line.rfind("4 Control connection", 0) != 0) {
                logged.push_back(line);
            }
        }
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(Control()->closed, c.final == nullptr);
        ftp_->CloseAll();
    }
}

// All cases run on one login, as the engine leaves the order of USER, PASS and ACCT to the owner.
// The result depends on the command as well as the code: 530 gives E0000008 for USER and E000000B
// for ACCT. For PASS the text decides too: "Login incorrect." gives E0000018 and "Not logged in."
// gives E000000A.
TEST_F(FtpEngineTest, LoginReplies) {
    struct Case {
        FTP::LoginCommand which;
        const char* reply;
        const char* event;
        // True for the 530 replies to USER and PASS, whose failure is held back for 1000 ms. A 530
        // to ACCT is reported at once, as are the other codes.
        bool delayed;
    } const cases[] = {
        {FTP::LoginCommand::User, "230 Logged in", "Login 0", false},
        {FTP::LoginCommand::User, "331 Password please", "Login E0000331", false},
        {FTP::LoginCommand::User, "332 Account please", "Login E0000332", false},
        {FTP::LoginCommand::User, "530 Not allowed", "Login E0000008", true},
        {FTP::LoginCommand::Pass, "530 Login incorrect.", "Login E0000018", true},
        {FTP::LoginCommand::Pass, "530 Not logged in.", "Login E000000A", true},
        {FTP::LoginCommand::Pass, "503 Login with USER first", "Login E0000503", false},
        {FTP::LoginCommand::Pass, "332 Need account", "Login E0000332", false},
        {FTP::LoginCommand::Acct, "230 ok", "Login 0", false},
        {FTP::LoginCommand::Acct, "530 no", "Login E000000B", false},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_EQ(ftp_->SendLoginCommand("secret", c.which), 10035u);
        Reply(c.reply);
        if (c.delayed) {
            // A second later, from the loop: the engine is idle meanwhile.
            EXPECT_TRUE(owner_.Take().empty());
            EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
            Advance(999);
            EXPECT_TRUE(owner_.Take().empty());
            Advance(1);
        }
        EXPECT_EQ(owner_.Take(), Lines{c.event});
    }
    // A step outside the known ones is refused with an error of its own and not sent under some
    // default command.
    EXPECT_EQ(ftp_->SendLoginCommand("x", static_cast<FTP::LoginCommand>(3)), KMQ_E_BAD_STEP);
}

// Masking covers the log only; the server must still get the real text. SendRaw is included
// because an owner can type a password command itself, and in lower case, so the check may not
// depend on the case or on the call used.
TEST_F(FtpEngineTest, SecretsAreMaskedInTheLog) {
    Login();
    ftp_->SendLoginCommand("hunter2", FTP::LoginCommand::Pass);
    Reply("230 ok");
    ftp_->SendLoginCommand("acct42", FTP::LoginCommand::Acct);
    Reply("230 ok");
    ftp_->SendRaw("pass rawsecret");
    Reply("230 ok");
    for (const std::string& line : owner_.log) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos);
        EXPECT_EQ(line.find("acct42"), std::string::npos);
        EXPECT_EQ(line.find("rawsecret"), std::string::npos);
    }
    EXPECT_NE(std::find(owner_.log.begin(), owner_.log.end(), "2 PASS ****"), owner_.log.end());
    EXPECT_EQ(Sent(), (Lines{"PASS hunter2", "ACCT acct42", "pass rawsecret"}));
}

// A line break inside an argument would end the command early and make the rest a command of its
// own: "a\r\nDELE victim" would reach the server as two. CR alone, LF alone and NUL are refused
// just the same.
TEST_F(FtpEngineTest, ArgumentsWithLineBreaksAreRefused) {
    Login();
    const std::string injected = std::string("a\r\nDELE victim");
    // The length is needed: built from the literal alone, the string would stop at the NUL and
    // hold just "a".
    const std::string withNul = std::string("a\0b", 3);
    const std::vector<std::function<uint32_t()>> calls = {
        [&] { return ftp_->ChangeDirectory(injected); },
        [&] { return ftp_->MakeDirectory("x\ny"); },
        [&] { return ftp_->Delete(withNul); },
        [&] { return ftp_->Rename("a", injected); },
        [&] { return ftp_->Rename(injected, "b"); },
        [&] { return ftp_->SendLoginCommand("user\rPASS x", FTP::LoginCommand::User); },
        [&] { return ftp_->Site(injected); },
        [&] { return ftp_->SendRaw(injected); },
        [&] { return ftp_->BeginList(0, injected); },
        [&] { return ftp_->BeginFileInfo(injected, 0); },
        [&] { return ftp_->BeginTransfer(injected, 0, ""); },
        [&] { return ftp_->BeginTransfer("f", 0, "10\r\nDELE x"); },
        [&] { return ftp_->GetSize(withNul, TransferType::Image); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i](), KMQ_E_INVALID_PARAMETER) << i;
        // A refused call must leave no trace. Were the state changed before the check, the next
        // call in the list would fail as busy rather than for its argument.
        EXPECT_EQ(ftp_->GetState(), FTP::State::Idle) << i;
    }
    EXPECT_EQ(Control()->allSent.find("victim"), std::string::npos);
    // Also covers the calls that send more than one command. BeginTransfer, BeginList, GetSize and
    // Rename must check their arguments before the first command goes out, not when the bad one is
    // due.
    EXPECT_TRUE(Sent().empty());
}

// 10035 is what the engine returns when a command is sent and its reply is pending. If the same
// value from a failed send were passed on, the owner would wait for a reply to a command that
// never left, so it becomes KMQ_E_NO_BUFFERS.
TEST_F(FtpEngineTest, ControlSendThatWouldBlockIsNotPending) {
    Login();
    for (uint32_t error : {10035u, 10036u}) {
        Control()->sendError = error;
        EXPECT_EQ(ftp_->Noop(), KMQ_E_NO_BUFFERS);
        EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
    }
    // Another send error is passed on unchanged. It leaves the engine ready for the next command,
    // as the NOOP after it shows.
    Control()->sendError = 10054;
    EXPECT_EQ(ftp_->Noop(), 10054u);
    Control()->sendError = 0;
    EXPECT_EQ(ftp_->Noop(), 10035u);
    // The NOOP before is still waiting for its reply, and only one command may be under way.
    EXPECT_EQ(ftp_->Noop(), KMQ_E_BUSY);
}

// Not every failure code is kept: for CWD a 550 gives E0000550, while a 451 or an unexpected 350
// gives the general E0000001. SendRaw reports 0 even for a 502, as judging the reply is left to
// the owner. A size is reported as its high and low 32 bits: 4294967297 is 2^32 + 1 and gives "1
// 1".
TEST_F(FtpEngineTest, RepliesOfSimpleCommands) {
    struct Case {
        std::function<uint32_t(FTP&)> send;
        const char* sent;
        const char* reply;
        const char* event;
    } const cases[] = {
        {[](FTP& f) { return f.ChangeDirectory("/pub"); }, "CWD /pub", "250 ok", "Cwd 0"},
        {[](FTP& f) { return f.ChangeDirectory("x"); }, "CWD x", "350 odd", "Cwd E0000001"},
        {[](FTP& f) { return f.ChangeDirectory("x"); }, "CWD x", "550 No such", "Cwd E0000550"},
        {[](FTP& f) { return f.ChangeDirectory("x"); }, "CWD x", "451 local", "Cwd E0000001"},
        {[](FTP& f) { return f.ChangeToParentDirectory(); }, "CDUP", "200 ok", "Cwd 0"},
        {[](FTP& f) { return f.MakeDirectory("my dir"); }, "MKD my dir", "257 \"/my dir\"",
         "Mkd 0"},
        {[](FTP& f) { return f.RemoveDirectory("d"); }, "RMD d", "553 no", "Rmd E0000553"},
        {[](FTP& f) { return f.Delete("f"); }, "DELE f", "250 ok", "Dele 0"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD",
         "257 \"/home/x\" is the current directory", "Pwd 0 /home/x"},
        // Without quotes the first word is the directory; another reply than 257 names none.
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "257 /home/x ok",
         "Pwd 0 /home/x"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "257  /home/x", "Pwd 0 /home/x"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "257    ", "Pwd E0000001"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "200 /home/x ok", "Pwd E0000001"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "200 ok", "Pwd E0000001"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "250 \"/home/x\"",
         "Pwd E0000001"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "257 \"/home/x", "Pwd E0000001"},
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "550 no", "Pwd E0000550"},
        // The control connection is Telnet: 0xFF comes doubled and goes out doubled.
        {[](FTP& f) { return f.PrintWorkingDirectory(); }, "PWD", "257 \"/d\xff\xff\" is it",
         "Pwd 0 /d\xff"},
        {[](FTP& f) { return f.ChangeDirectory("/d\xff"); }, "CWD /d\xff\xff", "250 ok", "Cwd 0"},
        {[](FTP& f) { return f.System(); }, "SYST", "215 UNIX Type: L8", "Syst 1 0"},
        {[](FTP& f) { return f.System(); }, "SYST", "215 OS/400 is the remote operating system",
         "Syst 11 0"},
        {[](FTP& f) { return f.System(); }, "SYST", "500 no", "Syst 0 E0000500"},
        {[](FTP& f) { return f.Noop(); }, "NOOP", "200 ok", "Noop 0"},
        {[](FTP& f) { return f.Site("chmod 644 f"); }, "SITE chmod 644 f", "200-a\n200 b",
         "Site 0 2"},
        {[](FTP& f) { return f.SendRaw("HELP"); }, "HELP", "502 no", "Raw 0|502 no"},
        {[](FTP& f) { return f.SetStructure(FileStructure::Record); }, "STRU R", "504 no",
         "Structure E0000504"},
        {[](FTP& f) { return f.SetMode(TransferMode::Stream); }, "MODE S", "200 ok", "Mode 0"},
        {[](FTP& f) { return f.StatusOf("my dir", 0x201); }, "STAT -al my?dir", "213-a\n213 b",
         "Stat 0 2"},
        {[](FTP& f) { return f.StatusOf("", 0); }, "STAT .", "213 x", "Stat 0 1"},
        {[](FTP& f) { return f.GetSize("f", TransferType::Image); }, "TYPE I", "200 ok", nullptr},
        {[](FTP& f) { return f.GetSize("f", TransferType::Image); }, "SIZE f", "213 4294967297",
         "Size 0 1 1"},
        {[](FTP& f) { return f.GetSize("f", TransferType::Image); }, "SIZE f", "550 No such file",
         "Size E0000550 0 0"},
        {[](FTP& f) { return f.GetSize("f", TransferType::Image); }, "SIZE f", "213 lots",
         "Size E0000001 0 0"},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        ASSERT_EQ(c.send(*ftp_), 10035u);
        EXPECT_EQ(Sent(), Lines{c.sent});
        Reply(c.reply);
        if (c.event == nullptr) {
            // TYPE went first; its success sends the command itself.
            Sent();
            // Answers the SIZE that followed the TYPE, so that the engine is idle again for the
            // next row. Its event is dropped, as the next rows check that result.
            Reply("213 1");
            owner_.Take();
            continue;
        }
        EXPECT_EQ(owner_.Take(), Lines{c.event});
        EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
    }
}

// Local needs a byte size, so it is refused without one and also with 0; nothing is sent then. For
// Local the second argument is that size, for ASCII and EBCDIC it is the form, and Image ignores
// it.
TEST_F(FtpEngineTest, TypeArguments) {
    struct Case {
        std::function<uint32_t(FTP&)> send;
        uint32_t result;
        const char* sent;  // null: nothing sent
    } const cases[] = {
        {[](FTP& f) { return f.SetType(TransferType::ASCII); }, 10035, "TYPE A"},
        {[](FTP& f) { return f.SetType(TransferType::EBCDIC); }, 10035, "TYPE E"},
        {[](FTP& f) { return f.SetType(TransferType::Image); }, 10035, "TYPE I"},
        {[](FTP& f) { return f.SetType(TransferType::Local); }, KMQ_E_FAILED, nullptr},
        // With a form, A and E always name it: N for anything but 1 (T) and 2 (C).
        {[](FTP& f) { return f.SetTypeAndForm(TransferType::ASCII, 0); }, 10035, "TYPE A N"},
        {[](FTP& f) { return f.SetTypeAndForm(TransferType::ASCII, 1); }, 10035, "TYPE A T"},
        {[](FTP& f) { return f.SetTypeAndForm(TransferType::EBCDIC, 2); }, 10035, "TYPE E C"},
        {[](FTP& f) { return f.SetTypeAndForm(TransferType::EBCDIC, 7); }, 10035, "TYPE E N"},
        {[](FTP& f) { return f.SetTypeAndForm(TransferType::Image, 0); }, 10035, "TYPE I"},
        {[](FTP& f) { return f.SetTypeAndForm(TransferType::Local, 8); }, 10035, "TYPE L 8"},
        {[](FTP& f) { return f.SetTypeAndForm(TransferType::Local, 0); }, KMQ_E_FAILED, nullptr},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent != nullptr ? c.sent : "refused");
        ASSERT_EQ(c.send(*ftp_), c.result);
        if (c.sent == nullptr) {
            EXPECT_EQ(Sent(), Lines{});
            continue;
        }
        EXPECT_EQ(Sent(), Lines{c.sent});
        Reply("200 ok");
        // The engine reports no event for an accepted TYPE, so the owner learns that it is over
        // from the state alone.
        EXPECT_EQ(owner_.Take(), Lines{});
        EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
    }
}

// A rename takes two commands but gives one event, at the end or at the first failure. The engine
// keeps the target until the 350 arrives; after a 550 or a 250 to RNFR no RNTO is sent.
TEST_F(FtpEngineTest, RenameSendsTheTargetAfterA350) {
    Login();
    ASSERT_EQ(ftp_->Rename("old name", "new name"), 10035u);
    Reply("350 Ready for destination");
    EXPECT_EQ(Sent(), (Lines{"RNFR old name", "RNTO new name"}));
    EXPECT_TRUE(owner_.Take().empty());
    Reply("250 Renamed");
    EXPECT_EQ(owner_.Take(), Lines{"Rename 0"});

    ASSERT_EQ(ftp_->Rename("missing", "x"), 10035u);
    Reply("550 No such file");
    EXPECT_EQ(Sent(), Lines{"RNFR missing"});
    EXPECT_EQ(owner_.Take(), Lines{"Rename E0000550"});

    // Without RNTO nothing was renamed, whatever the server says to RNFR.
    ASSERT_EQ(ftp_->Rename("old name", "x"), 10035u);
    Reply("250 Ok.");
    EXPECT_EQ(Sent(), Lines{"RNFR old name"});
    EXPECT_EQ(owner_.Take(), Lines{"Rename E0000001"});
}

TEST_F(FtpEngineTest, MultiLineRepliesAndTheirLog) {
    Login();
    ftp_->SendRaw("STAT");
    // The input breaks off in the middle of the last line, after its code. "211" alone must not
    // end the reply: it is complete only when " end" and the line break arrive. The blank line
    // inside the reply is dropped from what the owner gets.
    Control()->Deliver("211-status\r\n\r\n inner\r\n211");
    Control()->Deliver(" end\r\n");
    EXPECT_EQ(owner_.Take(), Lines{"Raw 0|211-status| inner|211 end"});
    EXPECT_EQ(ftp_->GetLastReplyText(), "211 end");

    ftp_->Noop();
    // A different code still ends the multi-line reply, so the engine does not wait until the
    // time-out. The mismatch is only logged, and the NOOP succeeds.
    Reply("200-a\nb\n250 c");
    EXPECT_EQ(owner_.Take(), Lines{"Noop 0"});
    EXPECT_EQ(owner_.log.back(), "5 Reply code mismatch in multi-line reply from server.");
}

// The engine has to be idle before it calls the owner, otherwise PrintWorkingDirectory would be
// refused as busy. It must also be ready to match the line already received, the 257, to the new
// command.
TEST_F(FtpEngineTest, OwnerMaySendTheNextCommandFromACallback) {
    Login();
    owner_.onEvent = [this](const std::string& event) {
        if (event == "Cwd 0") {
            EXPECT_EQ(ftp_->PrintWorkingDirectory(), 10035u);
        }
    };
    ftp_->ChangeDirectory("pub");
    // Both replies in one read: the second belongs to the command sent from the callback.
    Control()->Deliver("250 ok\r\n257 \"/pub\"\r\n");
    EXPECT_EQ(owner_.Take(), (Lines{"Cwd 0", "Pwd 0 /pub"}));
    EXPECT_EQ(Sent(), (Lines{"CWD pub", "PWD"}));
}

TEST_F(FtpEngineTest, OwnerMayDestroyTheEngineFromACallback) {
    Login();
    owner_.onEvent = [this](const std::string& event) {
        if (event == "Noop 0") {
            // The engine is destroyed while its own code is still on the call stack, so after a
            // callback it has to find out whether it still exists before it touches a member.
            ftp_.reset();
        }
    };
    ftp_->Noop();
    // More lines and a close follow in the same read; none may touch the destroyed engine.
    Control()->Deliver("200 ok\r\n200 more\r\n421 bye\r\n");
    loop_.runUntilIdle();
    EXPECT_EQ(owner_.Take(), Lines{"Noop 0"});
    EXPECT_TRUE(Control()->closed);
}

TEST_F(FtpEngineTest, ServerCloseReportsOnceAfterTheLastReply) {
    Login();
    ftp_->Noop();
    // Puts the reply in the buffer without announcing it, so the engine first learns of it from
    // the close. It must read what is left before it reports the loss, or the 421 would be lost.
    // ControlClosed is 0 because no command is waiting by then.
    Control()->incoming = "421 Service closing\r\n";
    Control()->PeerClose(0);
    loop_.runUntilIdle();
    EXPECT_EQ(owner_.Take(), (Lines{"Noop E0000421", "ControlClosed 0"}));
    EXPECT_EQ(ftp_->GetState(), FTP::State::NoControl);
}

TEST_F(FtpEngineTest, CloseDuringReplyHandlingIsReportedFromTheLoop) {
    Login();
    owner_.onEvent = [this](const std::string& event) {
        if (event == "Noop 0") {
            Control()->PeerClose(10054);  // arrives while the reply is being handled
            // Still one event: the close must not call the owner again while it is inside a
            // callback.
            EXPECT_EQ(owner_.events.size(), 1u);
        }
    };
    ftp_->Noop();
    Control()->Deliver("200 ok\r\n");
    // The reply has been handled completely and the close is still not reported; that takes a run
    // of the loop.
    EXPECT_EQ(owner_.events, Lines{"Noop 0"});
    loop_.runUntilIdle();
    EXPECT_EQ(owner_.Take(), (Lines{"Noop 0", "ControlClosed 2746"}));
    EXPECT_EQ(ftp_->GetState(), FTP::State::NoControl);
    EXPECT_TRUE(Control()->closed);

    // A close the owner makes itself is not reported back to it.
    manager_->made.clear();
    owner_.onEvent = nullptr;
    Login();
    owner_.onEvent = [this](const std::string& event) {
        if (event == "Noop 0") {
            ftp_->CloseAll();
        }
    };
    ftp_->Noop();
    // The second reply is already there when the owner closes the connection from the callback. It
    // must be dropped, and no ControlClosed may follow.
    Control()->Deliver("200 ok\r\n200 late\r\n");
    loop_.runUntilIdle();
    EXPECT_EQ(owner_.Take(), Lines{"Noop 0"});
}

// An error of the connection itself is passed to both events, 10054 as 2746. A clean close has no
// error of its own, so it becomes E0000004 if something was waiting and stays 0 if nothing was or
// the close was asked for.
TEST_F(FtpEngineTest, ControlLossFailsTheOperationThatWaitedOnIt) {
    // Each case brings the engine to a point, then the server closes (or resets) the control
    // connection: what waited gets its failure once, then the close is reported.
    struct Case {
        const char* name;
        std::function<void()> start;
        uint32_t closeError;
        Lines events;
    } const cases[] = {
        {"idle: a plain close", [] {}, 0, {"ControlClosed 0"}},
        {"after QUIT: the close it asked for",
         [this] { ftp_->Disconnect(false); },
         0,
         {"ControlClosed 0"}},
        {"NOOP, closed cleanly",
         [this] { ftp_->Noop(); },
         0,
         {"Noop E0000004", "ControlClosed E0000004"}},
        {"PWD, reset",
         [this] { ftp_->PrintWorkingDirectory(); },
         10054,
         {"Pwd 2746", "ControlClosed 2746"}},
        {"RNTO after the 350",
         [this] {
             ftp_->Rename("a", "b");
             Reply("350 go on");
         },
         0,
         {"Rename E0000004", "ControlClosed E0000004"}},
        {"SYST", [this] { ftp_->System(); }, 0, {"Syst 0 E0000004", "ControlClosed E0000004"}},
        {"listing waiting for its data connection",
         [this] {
             ftp_->BeginList(0, "");
             Reply("200 ok");
             // The last two numbers give the data port, 4 * 256 + 1 = 1025. That connection is
             // never completed here, so the listing fails before it starts and the failure arrives
             // as ListStarted.
             Reply("227 Entering Passive Mode (127,0,0,1,4,1)");
         },
         0,
         {"ListStarted E0000004", "ControlClosed E0000004"}},
        {"download under way",
         [this] {
             ftp_->BeginTransfer("f", 0, "");
             Reply("200 ok");
             OpenPassive();
             Reply("150 go");
         },
         10054,
         {"TransferStarted 0", "Readable 0", "TransferDone 2746", "ControlClosed 2746"}},
        {"download whose reply and close are both in",
         [this] {
             ftp_->BeginTransfer("f", 0, "");
             Reply("200 ok");
             OpenPassive();
             Reply("150 go");
             Data()->PeerClose();
             Reply("226 done");
             // With the 226 in, the data read to its end and the transfer closed, nothing waits
             // any more. The close that follows is a plain one and must not turn the finished
             // download into a failure.
             ftp_->CloseTransfer();
         },
         0,
         {"TransferStarted 0", "Readable 0", "Readable E0000019", "TransferDone 0",
          "ControlClosed 0"}},
        {"SIZE",
         [this] { ftp_->GetSize("f", TransferType::Image); },
         0,
         {"Size E0000004 0 0", "ControlClosed E0000004"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->made.clear();
        Login();
        c.start();
        Control()->PeerClose(c.closeError);
        loop_.runUntilIdle();
        EXPECT_EQ(owner_.Take(), c.events);
        EXPECT_EQ(ftp_->GetState(), FTP::State::NoControl);
        ftp_->CloseAll();
    }
}

// The close is held back until the callback has returned, and by then another command is waiting.
// The failure has to go to what waits when the close is handled, not to what waited when it
// arrived.
TEST_F(FtpEngineTest, DeferredCloseFailsTheCommandSentMeanwhile) {
    Login();
    owner_.onEvent = [this](const std::string& event) {
        if (event == "Noop 0") {
            ftp_->ChangeDirectory("next");  // sent from the callback; the close then arrives
            Control()->PeerClose(0);
        }
    };
    ftp_->Noop();
    Control()->Deliver("200 ok\r\n");
    loop_.runUntilIdle();
    EXPECT_EQ(owner_.Take(), (Lines{"Noop 0", "Cwd E0000004", "ControlClosed E0000004"}));
    // The 200 answered the NOOP: it is no reply to the CWD that failed.
    EXPECT_EQ(ftp_->GetLastReplyText(), "");
    EXPECT_TRUE(ftp_->GetLastReplyLines().empty());
}

TEST_F(FtpEngineTest, EachConnectionStartsWithAFreshReply) {
    Login();
    ftp_->Noop();
    // Leaves two things unfinished, a line without its end and a multi-line reply without its last
    // line. If either survived into the next connection, "220 fresh" would be taken as a
    // continuation and the greeting would never be reported.
    Control()->Deliver("200-half a reply");  // no line end, then the connection drops
    Control()->PeerClose(10054);
    EXPECT_EQ(owner_.Take(), (Lines{"Noop 2746", "ControlClosed 2746"}));
    manager_->made.clear();
    ASSERT_EQ(ftp_->Connect("server", 21), KMQ_E_CONNECTING);
    Control()->CompleteConnect(0);
    Reply("220 fresh");
    EXPECT_EQ(owner_.Take(), Lines{"Greeting 0 zone="});
}

// Without a connection there is nothing to quit, so the result is 0 at once. With one, QUIT is
// sent and the call is pending like other commands, but the 221 brings no event. The forced form
// closes at once and does not wait.
TEST_F(FtpEngineTest, QuitAndForcedDisconnect) {
    EXPECT_EQ(ftp_->Disconnect(false), 0u);
    Login();
    EXPECT_EQ(ftp_->Disconnect(false), 10035u);
    EXPECT_EQ(Sent(), Lines{"QUIT"});
    Reply("221 bye");
    EXPECT_TRUE(owner_.Take().empty());
    EXPECT_EQ(ftp_->Disconnect(true), 0u);
    EXPECT_TRUE(Control()->closed);
    EXPECT_EQ(ftp_->GetState(), FTP::State::NoControl);
    // Without a connection an ordinary command is refused as busy, since the engine is not idle,
    // while a login command names the missing connection.
    EXPECT_EQ(ftp_->Noop(), KMQ_E_BUSY);
    EXPECT_EQ(ftp_->SendLoginCommand("u", FTP::LoginCommand::User), KMQ_E_NOT_CONNECTED);
}

}  // namespace
