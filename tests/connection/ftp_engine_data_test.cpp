// The FTP engine's data side over a scripted server: type changes, PASV and PORT with their
// fallback, the untrusted PASV address, accepts from the server only, listings, transfers, REST,
// completion order and abort.

#include <algorithm>

#include "ftp_engine_fixture.h"
#include "src/util/ResultCodes.h"

namespace {

const char* kPasv = "227 Entering Passive Mode (127,0,0,1,4,1)";

std::string ReadAll(FTP& ftp) {
    std::string all;
    for (;;) {
        const char* data = nullptr;
        uint32_t length = 0;
        if (ftp.Read(data, length) != 0 || length == 0) {
            return all;
        }
        all.append(data, length);
    }
}

TEST_F(FtpEngineTest, ListingSendsTypeAOnceAndTheNextDownloadTypeI) {
    Login();
    ASSERT_EQ(ftp_->BeginList(0, ""), 10035u);
    Reply("200 Type set to A");
    OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"TYPE A", "PASV", "LIST"}));
    Reply("150 Here it comes");
    Data()->Deliver("line one\r\nline two\r\n");
    Data()->PeerClose();
    Reply("226 Done");
    EXPECT_EQ(owner_.Take(), (Lines{"ListStarted 0", "ListData 0", "ListDone 0"}));

    ASSERT_EQ(ftp_->BeginList(0, ""), 10035u);  // type A is current: no TYPE
    OpenPassive();
    Reply("150 x");
    Data()->PeerClose();
    Reply("226 x");
    ASSERT_EQ(ftp_->BeginTransfer("f", 0, ""), 10035u);
    Reply("200 Type set to I");
    EXPECT_EQ(Sent(), (Lines{"PASV", "LIST", "TYPE I", "PASV"}));
}

TEST_F(FtpEngineTest, ListArgumentsAreSentAsGiven) {
    struct Case {
        uint32_t flags;
        const char* path;
        const char* command;
    } const cases[] = {
        {0, "", "LIST"},
        {0, "my dir", "LIST my dir"},  // blanks stay blanks
        {0x1, "", "LIST -a"},
        {0x1 | 0x10 | 0x200 | 0x400, "a b", "LIST -adlL a b"},
        {0x200, "*.txt", "LIST -l *.txt"},
    };
    Login();
    Reply("");
    ASSERT_EQ(ftp_->BeginList(0, ""), 10035u);  // make type A current
    Reply("200 ok");
    OpenPassive();
    Reply("226 nothing");
    Data()->PeerClose();
    Sent();
    owner_.Take();
    for (const Case& c : cases) {
        ASSERT_EQ(ftp_->BeginList(c.flags, c.path), 10035u);
        OpenPassive();
        EXPECT_EQ(Sent(), (Lines{"PASV", c.command}));
        Reply("226 nothing");
        Data()->PeerClose();
        EXPECT_EQ(owner_.Take(), Lines{"ListDone 0"});
    }
}

TEST_F(FtpEngineTest, ListingRefusedIsAnErrorNotAnEmptyDirectory) {
    Login();
    ftp_->BeginList(0, "missing");
    Reply("200 ok");
    OpenPassive();
    Reply("550 missing: No such file or directory");
    EXPECT_EQ(owner_.Take(), Lines{"ListStarted E0000550"});
    EXPECT_TRUE(Data()->closed);
    uint32_t result = 0;
    EXPECT_EQ(ftp_->NextListingLine(result), nullptr);
    EXPECT_EQ(result, KMQ_E_NO_MORE_ITEMS);
}

TEST_F(FtpEngineTest, ListingErrorReplyBeforeTheCloseIsTheResult) {
    Login();
    ftp_->BeginList(0, "");
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    Data()->Deliver("partial listing\r\n");
    Reply("451 Local error in processing");
    EXPECT_EQ(owner_.Take(), (Lines{"ListStarted 0", "ListData 0"}));
    Data()->PeerClose(0);
    EXPECT_EQ(owner_.Take(), Lines{"ListDone E0000001"});
}

TEST_F(FtpEngineTest, ListingLinesAcrossReadsAndTheLastLineWithoutItsEnd) {
    Login();
    ftp_->BeginList(0, "");
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    Data()->Deliver("first li");
    Data()->Deliver("ne\r\nsecond\r");
    Data()->incoming = "\nthird without end";
    Data()->PeerClose();  // what is still queued is read at the close
    Reply("226 done");
    std::vector<std::string> lines;
    uint32_t result = 0;
    while (const QualifiedString* line = ftp_->NextListingLine(result)) {
        lines.push_back(line->text);
    }
    EXPECT_EQ(result, KMQ_E_NO_MORE_ITEMS);
    EXPECT_EQ(lines, (Lines{"first line", "second", "third without end"}));
    EXPECT_EQ(owner_.events.back(), "ListDone 0");

    // A new listing starts with no line of the last one.
    owner_.Take();
    ftp_->BeginList(0, "");
    OpenPassive();
    Reply("150 go");
    Data()->Deliver("x\r\n");
    EXPECT_EQ(ftp_->NextListingLine(result)->text, "x");
    EXPECT_EQ(ftp_->NextListingLine(result), nullptr);
    EXPECT_EQ(result, 10035u);
}

TEST_F(FtpEngineTest, OverlongListingLinesAreLeftOut) {
    Login();
    ftp_->BeginFileInfo("f", 0);
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    Data()->Deliver(std::string(FTP::kMaxLineLength + 10, 'n') + "\r\nshort\r\n");
    Data()->PeerClose();
    Reply("226 done");
    EXPECT_EQ(owner_.Take(), Lines{"FileInfo 0|short"});
}

TEST_F(FtpEngineTest, ListingBeyondItsBoundsFailsAndIsReadNoFurther) {
    // A server that lists without end must not take all memory: past a bound the listing fails
    // and its data connection is closed, whatever the server goes on sending.
    const std::string listing = "one\r\ntwo\r\nthree\r\n";  // 17 bytes, 3 lines
    struct Case {
        const char* why;
        FTP::ListingLimits limits;
        bool fails;
        const char* logged;
    } const cases[] = {
        {"bytes at the bound", {17, 100}, false, nullptr},
        {"bytes past the bound", {16, 100}, true, "6 Listing stopped: it is longer than 16 bytes."},
        {"lines at the bound", {1000, 3}, false, nullptr},
        {"lines past the bound", {1000, 2}, true, "6 Listing stopped: it holds more than 2 lines."},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ftp_->SetListingLimits(c.limits);
        ASSERT_EQ(ftp_->BeginList(0, ""), 10035u);
        OpenPassive();
        Reply("150 go");
        owner_.log.clear();
        Data()->Deliver(listing);
        EXPECT_EQ(Data()->closed, c.fails);
        if (c.fails) {
            EXPECT_NE(std::find(owner_.log.begin(), owner_.log.end(), c.logged), owner_.log.end());
            Reply("426 Connection closed; transfer aborted.");
            EXPECT_EQ(owner_.events.back(), "ListDone E0000001");
        } else {
            Data()->PeerClose();
            Reply("226 done");
            EXPECT_EQ(owner_.events.back(), "ListDone 0");
        }
        owner_.Take();
        ftp_->FreeListingLines();
        Sent();
    }
}

TEST_F(FtpEngineTest, ALastLineWithoutItsLineEndCountsAndIsLogged) {
    // The last line comes only when the data connection closes; it is a line like the others.
    struct Case {
        const char* why;
        FTP::DataKind kind;
        size_t lines;
        const char* done;
    } const cases[] = {
        {"listing at the bound", FTP::DataKind::List, 3, "ListDone 0"},
        {"listing past the bound", FTP::DataKind::List, 2, "ListDone E0000001"},
        {"one-item listing at the bound", FTP::DataKind::FileInfo, 3, "FileInfo 0|one|two|three"},
        {"one-item listing past the bound", FTP::DataKind::FileInfo, 2,
         "FileInfo E0000001|one|two"},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ftp_->SetListingLimits({1000, c.lines});
        if (c.kind == FTP::DataKind::List) {
            ASSERT_EQ(ftp_->BeginList(0, ""), 10035u);
        } else {
            ASSERT_EQ(ftp_->BeginFileInfo("three", 0), 10035u);
        }
        if (Sent().at(0) == "TYPE A") {
            Reply("200 ok");
        }
        OpenPassive();
        Reply("150 go");
        owner_.log.clear();
        Data()->Deliver("one\r\ntwo\r\nthree");
        Data()->PeerClose();
        Reply("226 done");
        const bool past = c.lines < 3;
        EXPECT_EQ(owner_.events.back(), c.done);
        const auto logged = [this](const std::string& line) {
            return std::find(owner_.log.begin(), owner_.log.end(), line) != owner_.log.end();
        };
        EXPECT_TRUE(logged("3 one"));
        EXPECT_EQ(logged("3 three"), !past);
        EXPECT_EQ(logged("6 Listing stopped: it holds more than 2 lines."), past);
        owner_.Take();
        ftp_->FreeListingLines();
        Sent();
    }
}

TEST_F(FtpEngineTest, TheLogTakesAListingsLinesUpToItsBound) {
    // A long listing must not fill the disk through the log: its lines are logged up to a bound,
    // and the log says how many it left out. The listing itself is whole.
    struct Case {
        const char* why;
        uint64_t loggedBytes;
        Lines logged;
    } const cases[] = {
        {"all within the bound", 11, {"3 one", "3 two", "3 three"}},
        {"the last line past the bound",
         10,
         {"3 one", "3 two", "4 The log takes no more lines of this listing.",
          "4 Listing lines left out of the log: 1."}},
        {"no line within the bound",
         2,
         {"4 The log takes no more lines of this listing.",
          "4 Listing lines left out of the log: 3."}},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ftp_->SetListingLimits({1000, 100, c.loggedBytes});
        ASSERT_EQ(ftp_->BeginList(0, ""), 10035u);
        if (Sent().at(0) == "TYPE A") {
            Reply("200 ok");
        }
        OpenPassive();
        Reply("150 go");
        owner_.log.clear();
        Data()->Deliver("one\r\ntwo\r\n");
        Data()->Deliver("three");
        Data()->PeerClose();
        Lines logged;
        for (const std::string& line : owner_.log) {
            if (line.rfind("4 Data connection", 0) != 0) {
                logged.push_back(line);
            }
        }
        EXPECT_EQ(logged, c.logged);
        Reply("226 done");
        EXPECT_EQ(owner_.events.back(), "ListDone 0");
        uint32_t result = 0;
        Lines lines;
        while (const QualifiedString* line = ftp_->NextListingLine(result)) {
            lines.push_back(line->text);
        }
        EXPECT_EQ(lines, (Lines{"one", "two", "three"}));
        owner_.Take();
        ftp_->FreeListingLines();
        Sent();
    }
}

TEST_F(FtpEngineTest, OneItemListingIsHandedOverOnce) {
    Login();
    ASSERT_EQ(ftp_->BeginFileInfo("", 0), KMQ_E_FAILED);
    ASSERT_EQ(ftp_->BeginFileInfo("notes.txt", 0x10), 10035u);
    Reply("200 ok");
    OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"TYPE A", "PASV", "LIST -d notes.txt"}));
    Reply("150 go");
    Data()->Deliver("-rw-r--r-- 1 a b 5 Jan 1 2001 notes.txt\r\n");
    Data()->Deliver("");  // an event whose receive yields nothing
    Reply("226 done");
    Data()->PeerClose();
    EXPECT_EQ(owner_.Take(), Lines{"FileInfo 0|-rw-r--r-- 1 a b 5 Jan 1 2001 notes.txt"});
}

TEST_F(FtpEngineTest, PassiveAddressIsNotTrusted) {
    struct Case {
        const char* reply;
        bool peerKnown;
        bool proxied;
        const char* target;
    } const cases[] = {
        {"227 Entering Passive Mode (10,0,0,5,4,1)", true, false, "127.0.0.1:1025"},
        {"227 Entering Passive Mode (127,0,0,1,195,80)", true, false, "127.0.0.1:50000"},
        // A socket proxy hides the peer, or an FTP-level proxy relays: the address as given.
        {"227 Entering Passive Mode (10,0,0,5,4,1)", false, false, "10.0.0.5:1025"},
        {"227 Entering Passive Mode (10,0,0,5,4,1)", true, true, "10.0.0.5:1025"},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Control()->hasPeer = c.peerKnown;
        ftp_->SetProxied(c.proxied);
        ASSERT_EQ(ftp_->BeginTransfer("f", 0, ""), 10035u);
        if (Sent() == Lines{"TYPE I"}) {
            Reply("200 ok");
            Sent();
        }
        Reply(c.reply);
        ASSERT_TRUE(Data()->connectedByAddress);
        EXPECT_EQ(DottedOf(Data()->connectAddress), c.target);
        ftp_->CloseTransfer();
        ftp_->Abort(0);
        Reply("226 ok");
        owner_.Take();
    }
}

TEST_F(FtpEngineTest, UnreadablePassiveReplyEndsTheListing) {
    Login();
    for (const char* reply :
         {"227 Entering Passive Mode (10,0,0,5,4)", "227 Entering Passive Mode (127,0,0,1,0,0)"}) {
        SCOPED_TRACE(reply);
        ftp_->BeginList(0, "");
        if (Sent() == Lines{"TYPE A"}) {
            Reply("200 ok");
        }
        Reply(reply);
        EXPECT_FALSE(Data()->connectedByAddress);  // refused before any connect
        EXPECT_EQ(owner_.Take(), Lines{"ListStarted E0000001"});
        EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
    }
}

TEST_F(FtpEngineTest, PasvRefusedFallsBackToPortAndBack) {
    Login();
    Control()->local = FakeAddress("127.0.0.1", 40000);
    ftp_->BeginList(0, "");
    Reply("200 ok");
    Reply("502 Passive mode not allowed");
    FakeConnection* listener = Data();
    ASSERT_TRUE(listener->listening);
    // The listener sits on the control connection's interface only.
    EXPECT_EQ(listener->ListenAddress(), htonl(INADDR_LOOPBACK));
    listener->local = FakeAddress("0.0.0.0", 0x1234);
    listener->CompleteListen(0);
    // Announced on the control connection's own address, loopback included.
    EXPECT_EQ(Sent(), (Lines{"TYPE A", "PASV", "PORT 127,0,0,1,18,52"}));
    Reply("200 PORT ok");
    EXPECT_EQ(Sent(), Lines{"LIST"});
    FakeConnection* accepted = manager_->MakeAccepted(ftp_.get(), "127.0.0.1");
    ftp_->OnAccepted(listener, 0, accepted);
    Reply("150 go");
    accepted->PeerClose();
    Reply("226 done");
    EXPECT_EQ(owner_.Take(), (Lines{"ListStarted 0", "ListDone 0"}));

    // The next listing starts the way that worked; a refused PORT goes back to PASV.
    ftp_->BeginList(0, "");
    Data()->CompleteListen(0);
    EXPECT_EQ(Sent().at(0).substr(0, 5), "PORT ");
    Reply("500 PORT refused");
    EXPECT_EQ(Sent(), Lines{"PASV"});
    Reply("502 still no");
    EXPECT_EQ(owner_.Take(), Lines{"ListStarted E0000502"});
}

TEST_F(FtpEngineTest, PasvRefusedWithoutListeningFails) {
    manager_->canListen = false;
    EXPECT_FALSE(ftp_->SetDataConnectionType(kDataConnectionActive));
    Login();
    ftp_->BeginList(0, "");
    Reply("200 ok");
    Reply("502 Passive mode not allowed");
    EXPECT_EQ(owner_.Take(), Lines{"ListStarted E0000502"});
}

TEST_F(FtpEngineTest, ActiveDataConnectionOnlyFromTheServer) {
    ASSERT_TRUE(ftp_->SetDataConnectionType(kDataConnectionActive));
    Login();
    ftp_->BeginList(0, "");
    Reply("200 ok");
    FakeConnection* listener = Data();
    listener->local = FakeAddress("127.0.0.1", 0x1234);
    listener->CompleteListen(0);
    Reply("200 PORT ok");
    EXPECT_EQ(Sent(), (Lines{"TYPE A", "PORT 127,0,0,1,18,52", "LIST"}));
    FakeConnection* intruder = manager_->MakeAccepted(ftp_.get(), "10.9.9.9");
    ftp_->OnAccepted(listener, 0, intruder);
    EXPECT_TRUE(intruder->closed);
    EXPECT_TRUE(listener->closed);
    EXPECT_TRUE(owner_.Take().empty());  // the LIST reply ends the listing
    Reply("425 Can't open data connection");
    EXPECT_EQ(owner_.Take(), Lines{"ListStarted E0000425"});
    EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);

    // Through an FTP-level proxy the data connection comes from the proxy's side.
    ftp_->SetProxied(true);
    ftp_->BeginList(0, "");
    listener = Data();
    listener->CompleteListen(0);
    Reply("200 PORT ok");
    FakeConnection* relayed = manager_->MakeAccepted(ftp_.get(), "10.9.9.9");
    ftp_->OnAccepted(listener, 0, relayed);
    EXPECT_FALSE(relayed->closed);
    Reply("150 go");
    relayed->PeerClose();
    Reply("226 done");
    EXPECT_EQ(owner_.Take(), (Lines{"ListStarted 0", "ListDone 0"}));
}

TEST_F(FtpEngineTest, DownloadCompletesAtTheLaterOfReplyAndClose) {
    Login();
    // 226 first, close later.
    ftp_->BeginTransfer("f", 0, "");
    Reply("200 ok");
    OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "PASV", "RETR f"}));
    const char* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ftp_->Write("x", 1, length), KMQ_E_NO_DATA_CONNECTION);
    Reply("150 go");
    Data()->Deliver("abc");
    EXPECT_EQ(ReadAll(*ftp_), "abc");
    Reply("226 done");
    // The start announces readability once more: data may have come before it.
    EXPECT_EQ(owner_.Take(), (Lines{"TransferStarted 0", "Readable 0", "Readable 0"}));
    Data()->PeerClose();
    EXPECT_EQ(owner_.Take(), (Lines{"Readable E0000019", "TransferDone 0"}));
    ftp_->CloseTransfer();
    EXPECT_EQ(ftp_->Read(data, length), KMQ_E_NO_DATA_CONNECTION);

    // Close first, 226 later.
    ftp_->BeginTransfer("f", 0, "");
    OpenPassive();
    Reply("150 go");
    Data()->PeerClose();
    EXPECT_EQ(owner_.Take(), (Lines{"TransferStarted 0", "Readable 0", "Readable E0000019"}));
    Reply("226 done");
    EXPECT_EQ(owner_.Take(), Lines{"TransferDone 0"});

    // A small file: its data arrives and the connection closes before the start reply is read.
    // The owner hears of the close again after the start, and the data is still there to read.
    ftp_->CloseTransfer();
    ftp_->BeginTransfer("f", 0, "");
    OpenPassive();
    Data()->Deliver("xyz");
    Data()->PeerClose();
    owner_.Take();
    Reply("150 go");
    EXPECT_EQ(owner_.Take(), (Lines{"TransferStarted 0", "Readable E0000019"}));
    EXPECT_EQ(ReadAll(*ftp_), "xyz");
    Reply("226 done");
    EXPECT_EQ(owner_.Take(), Lines{"TransferDone 0"});
}

TEST_F(FtpEngineTest, DataConnectionEndingWithAnErrorFailsWhateverTheReply) {
    // A reset cuts the data short; a 226 that follows does not make the transfer whole.
    struct Case {
        const char* name;
        uint32_t flags;
        bool replyFirst;
        Lines events;
        const char* reply = "226 Transfer complete";
    } const cases[] = {
        {"download, reset then 226", 0, false, {"Readable E0000019", "TransferDone 2746"}},
        {"download, 226 then reset", 0, true, {"Readable E0000019", "TransferDone 2746"}},
        {"upload, reset then 226",
         kTransferUpload,
         false,
         {"Writable E0000019", "TransferDone 2746"}},
        {"upload, 226 then reset",
         kTransferUpload,
         true,
         {"Writable E0000019", "TransferDone 2746"}},
        // A 421 closes the session: the owner must hear of it, not of the reset before it.
        {"download, reset then 421",
         0,
         false,
         {"Readable E0000019", "TransferDone E0000421"},
         "421 Closing"},
        {"upload, reset then 421",
         kTransferUpload,
         false,
         {"Writable E0000019", "TransferDone E0000421"},
         "421 Closing"},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ftp_->BeginTransfer("f", c.flags, ""), 10035u);
        if (ftp_->GetState() == FTP::State::Reply && Sent() == Lines{"TYPE I"}) {
            Reply("200 ok");
        }
        OpenPassive();
        Reply("150 go");
        owner_.Take();
        if (c.replyFirst) {
            Reply(c.reply);
            Data()->PeerClose(10054);
        } else {
            Data()->PeerClose(10054);
            Reply(c.reply);
        }
        EXPECT_EQ(owner_.Take(), c.events);
        ftp_->CloseTransfer();
        Sent();
    }

    // A listing, too, whichever comes first.
    for (bool replyFirst : {false, true}) {
        SCOPED_TRACE(replyFirst ? "listing, 226 then reset" : "listing, reset then 226");
        ASSERT_EQ(ftp_->BeginList(0, ""), 10035u);
        if (Sent() == Lines{"TYPE A"}) {
            Reply("200 ok");
        }
        OpenPassive();
        Reply("150 go");
        Data()->Deliver("a line\r\n");
        owner_.Take();
        if (replyFirst) {
            Reply("226 done");
            Data()->PeerClose(10054);
        } else {
            Data()->PeerClose(10054);
            Reply("226 done");
        }
        EXPECT_EQ(owner_.Take(), Lines{"ListDone 2746"});
        Sent();
    }
}

TEST_F(FtpEngineTest, ReceiveOrSendErrorFailsTheTransfer) {
    Login();
    ftp_->BeginTransfer("up", kTransferUpload, "");
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    uint32_t written = 0;
    Data()->sendError = 10035;  // flow control is no failure
    EXPECT_EQ(ftp_->Write("x", 1, written), 10035u);
    Data()->sendError = 10054;
    EXPECT_EQ(ftp_->Write("x", 1, written), 10054u);
    ftp_->CloseTransfer();
    owner_.Take();
    Reply("226 stored");
    EXPECT_EQ(owner_.Take(), Lines{"TransferDone 2746"});
}

TEST_F(FtpEngineTest, UploadWritesAfterTheStartAndEndsAtTheReply) {
    Login();
    ftp_->BeginTransfer("up", kTransferUpload | kTransferASCII, "");
    Reply("200 ok");
    OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"TYPE A", "PASV", "STOR up"}));
    uint32_t written = 0;
    EXPECT_EQ(ftp_->Write("x", 1, written), KMQ_E_NO_DATA_CONNECTION);
    Reply("150 go");
    EXPECT_EQ(owner_.Take(), (Lines{"TransferStarted 0", "Writable 0"}));
    EXPECT_EQ(ftp_->Write("hello", 5, written), 0u);
    EXPECT_EQ(written, 5u);
    FakeConnection* data = Data();
    data->sendError = 10035;
    EXPECT_EQ(ftp_->Write("more", 4, written), 10035u);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(data->allSent, "hello");
    ftp_->CloseTransfer();
    Reply("226 stored");
    EXPECT_EQ(owner_.Take(), Lines{"TransferDone 0"});
}

TEST_F(FtpEngineTest, RestartOffsetIsSentOnceAndNeverLeftOver) {
    Login();
    // Passive: REST after the data connection is up, RETR after 350.
    ftp_->BeginTransfer("f", 0, "1000");
    Reply("200 ok");
    OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "PASV", "REST 1000"}));
    Reply("350 Restarting at 1000");
    EXPECT_EQ(Sent(), Lines{"RETR f"});
    Reply("150 go");
    Data()->PeerClose();
    Reply("226 done");
    ftp_->CloseTransfer();
    owner_.Take();

    // REST refused: the transfer ends saying the restart was refused.
    ftp_->BeginTransfer("f", 0, "1000");
    OpenPassive();
    Reply("502 REST not implemented");
    EXPECT_EQ(owner_.Take(), Lines{"TransferStarted E000004A"});
    EXPECT_EQ(Sent(), (Lines{"PASV", "REST 1000"}));

    // REST taken, and refused in the answer to the transfer command: the restart was refused.
    ftp_->BeginTransfer("f", 0, "1000");
    OpenPassive();
    Reply("350 Restarting at 1000");
    Reply("501 REST not compatible with server configuration");
    EXPECT_EQ(owner_.Take(), Lines{"TransferStarted E000004A"});
    EXPECT_EQ(Sent(), (Lines{"PASV", "REST 1000", "RETR f"}));

    // An operation that failed before REST leaves no offset for the next one.
    ftp_->BeginTransfer("f", 0, "2000");
    Reply("227 Entering Passive Mode (garbage)");
    EXPECT_EQ(owner_.Take(), Lines{"TransferStarted E0000001"});
    ftp_->BeginList(0, "");
    Reply("200 ok");
    OpenPassive();
    EXPECT_EQ(Sent(), (Lines{"PASV", "TYPE A", "PASV", "LIST"}));
}

TEST_F(FtpEngineTest, ActiveRestartAfterThePortReply) {
    ASSERT_TRUE(ftp_->SetDataConnectionType(kDataConnectionActive));
    Login();
    ftp_->BeginTransfer("f", 0, "1000");
    Reply("200 ok");
    Data()->CompleteListen(0);
    Reply("200 PORT ok");
    Reply("350 ok");
    const Lines sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2], "REST 1000");
    EXPECT_EQ(sent[3], "RETR f");
}

TEST_F(FtpEngineTest, ServerToServerTransferAndAddress) {
    Login();
    sockaddr_in peer = FakeAddress("10.1.2.3", 0x1234);
    ASSERT_EQ(ftp_->RequestServerToServer(TransferType::Image, &peer), 10035u);
    Reply("200 ok");
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "PORT 10,1,2,3,18,52"}));
    Reply("200 PORT ok");
    EXPECT_EQ(owner_.Take(), Lines{"S2S 0"});

    ASSERT_EQ(ftp_->RequestServerToServer(TransferType::Image, nullptr), 10035u);
    Reply("227 Entering Passive Mode (10,0,0,5,4,1)");
    EXPECT_EQ(owner_.Take(), Lines{"S2S 0 127.0.0.1:1025"});

    ASSERT_EQ(ftp_->BeginTransfer("f", kTransferServerToServer, "1000"), 10035u);
    EXPECT_EQ(Sent(), (Lines{"PASV", "REST 1000"}));
    Reply("350 ok");
    // The owner hears at once that RETR went, so it can tell the other server its command.
    EXPECT_EQ(Sent(), Lines{"RETR f"});
    EXPECT_EQ(owner_.Take(), Lines{"CommandSent"});
    Reply("150 go");
    Reply("226 done");
    EXPECT_EQ(owner_.Take(), (Lines{"TransferStarted 0", "TransferDone 0"}));

    // Without an offset the command goes with the call: no notice.
    ASSERT_EQ(ftp_->BeginTransfer("f", kTransferServerToServer | kTransferUpload, ""), 10035u);
    EXPECT_EQ(Sent(), Lines{"STOR f"});
    Reply("150 go");
    EXPECT_EQ(owner_.Take(), Lines{"TransferStarted 0"});
}

TEST_F(FtpEngineTest, ResumedServerToServerCopyCanBeAborted) {
    // The copy keeps its kind after REST, so its RETR can be aborted like an unresumed one.
    Login();
    ASSERT_EQ(ftp_->BeginTransfer("f", kTransferServerToServer, "1000"), 10035u);
    Reply("350 ok");
    Reply("150 go");
    EXPECT_EQ(ftp_->GetDataKind(), FTP::DataKind::ServerToServerDownload);
    Sent();
    ASSERT_EQ(ftp_->Abort(10), 10035u);
    EXPECT_EQ(Sent(), Lines{std::string("\xFF\xF4") + "ABOR"});
    Reply("426 aborted");
    Reply("226 ABOR ok");
    EXPECT_EQ(owner_.Take(),
              (Lines{"CommandSent", "TransferStarted 0", "TransferDone E0000426", "AbortDone 0"}));
}

TEST_F(FtpEngineTest, AbortedServerToServerWaitIsBoundedAgain) {
    // The final reply of a direct copy is awaited without limit, until ABOR is sent.
    Login();
    ASSERT_EQ(ftp_->BeginTransfer("f", kTransferServerToServer, ""), 10035u);
    Reply("150 go");
    Advance(600000);
    EXPECT_EQ(owner_.Take(), Lines{"TransferStarted 0"});
    ASSERT_EQ(ftp_->Abort(-1), 10035u);
    Advance(60000);
    const Lines events = owner_.Take();
    EXPECT_NE(std::find(events.begin(), events.end(), "ControlClosed E0000016"), events.end());
}

TEST_F(FtpEngineTest, ServerToServerWaitIsBoundedOnceItsServerSendsWhatIsNoProgress) {
    // While the servers move the data the final reply is awaited without limit; a line without
    // a reply code, another preliminary reply or a final reply that never ends is no progress:
    // from the first of them the reply is due within the time-out.
    struct Case {
        const char* why;
        const char* replies;
    } const cases[] = {
        {"a line without a reply code", "not a reply"},
        {"a second preliminary reply", "150 still here"},
        {"the first line of a reply that never ends", "226-almost"},
    };
    ftp_->SetReplyTimeout(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        manager_->made.clear();
        Login();
        ASSERT_EQ(ftp_->BeginTransfer("f", kTransferServerToServer, ""), 10035u);
        Reply("150 go");
        Advance(600000);
        EXPECT_EQ(owner_.Take(), Lines{"TransferStarted 0"});
        Reply(c.replies);
        Advance(29999);
        EXPECT_TRUE(owner_.Take().empty());
        Advance(1);
        EXPECT_EQ(owner_.Take(), (Lines{"TransferDone E0000016", "ControlClosed E0000016"}));
        ftp_->CloseAll();
    }
}

TEST_F(FtpEngineTest, RestAnsweredWithoutA350FailsTheTransfer) {
    // Only 350 takes the restart; a 200 leaves the transfer command unsent, so the transfer
    // fails rather than pass for started.
    Login();
    ASSERT_EQ(ftp_->BeginTransfer("f", kTransferServerToServer | kTransferUpload, "12"), 10035u);
    Reply("200 Ok.");
    EXPECT_EQ(owner_.Take(), Lines{"TransferStarted E0000001"});
    EXPECT_EQ(Sent(), Lines{"REST 12"});
    EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);

    ftp_->BeginTransfer("f", 0, "12");
    Reply("200 ok");
    OpenPassive();
    Reply("200 Ok.");
    EXPECT_EQ(owner_.Take(), Lines{"TransferStarted E0000001"});
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "PASV", "REST 12"}));
}

TEST_F(FtpEngineTest, StartReplyReadAfterAbortLeavesTheServerToServerWaitBounded) {
    // ABOR went before the start reply was read (the other server refused its file at once):
    // the start reply that follows does not open the wait without limit.
    Login();
    ASSERT_EQ(ftp_->BeginTransfer("f", kTransferServerToServer, ""), 10035u);
    ASSERT_EQ(ftp_->Abort(-1), 10035u);
    Reply("150 go");
    Advance(60000);
    const Lines events = owner_.Take();
    EXPECT_NE(std::find(events.begin(), events.end(), "ControlClosed E0000016"), events.end());
}

TEST_F(FtpEngineTest, AbortDuringADownload) {
    Login();
    ftp_->BeginTransfer("f", 0, "");
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    Data()->Deliver("abc");
    owner_.Take();
    Sent();
    EXPECT_EQ(ftp_->Abort(10), 10035u);
    EXPECT_EQ(Control()->urgentSent, std::string("\xFF\xF2", 2));
    EXPECT_EQ(Sent(), Lines{std::string("\xFF\xF4") + "ABOR"});
    // What still comes is not wanted: the data connection closes with the ABOR, so a server that
    // waits for the client's close before it answers answers at once.
    EXPECT_TRUE(Data()->closed);
    Reply("426 Transfer aborted");
    Reply("226 ABOR successful");
    EXPECT_EQ(owner_.Take(), (Lines{"TransferDone E0000426", "AbortDone 0"}));
    EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
    Advance(20000);  // the abort timer was stopped
    EXPECT_TRUE(owner_.Take().empty());
}

TEST_F(FtpEngineTest, AbortOfAnUploadEndsWithTheServersReplies) {
    // A server that reads an upload to its end hears ABOR only once the data connection has
    // closed: it closes with the ABOR, and the replies end the abort.
    Login();
    ftp_->BeginTransfer("up", kTransferUpload, "");
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    owner_.Take();
    ASSERT_EQ(ftp_->Abort(10), 10035u);
    EXPECT_TRUE(Data()->closed);
    Reply("426 Transfer aborted");
    EXPECT_EQ(owner_.Take(), (Lines{"TransferDone E0000426"}));
    Reply("226 ABOR successful");
    EXPECT_EQ(owner_.Take(), (Lines{"AbortDone 0"}));
    EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
    Advance(20000);  // the abort timer was stopped
    EXPECT_TRUE(owner_.Take().empty());
}

TEST_F(FtpEngineTest, AnAbortWithoutItsOwnBoundEndsWithinTheReplyTimeout) {
    // Each reply would restart the wait for the next one: the abort's own bound does not move.
    Login();
    ftp_->SetReplyTimeout(30);
    ftp_->BeginTransfer("up", kTransferUpload, "");
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    owner_.Take();
    ASSERT_EQ(ftp_->Abort(-1), 10035u);
    EXPECT_TRUE(Data()->closed);
    Advance(20000);
    Reply("226 Transfer complete");
    Advance(9999);
    EXPECT_EQ(owner_.Take(), Lines{"TransferDone 0"});
    Advance(1);
    EXPECT_EQ(owner_.Take(), Lines{"AbortDone E0000016"});
    EXPECT_TRUE(Control()->closed);
}

TEST_F(FtpEngineTest, AbortWithoutRepliesTimesOutAndCloses) {
    Login();
    ftp_->BeginTransfer("f", 0, "");
    Reply("200 ok");
    OpenPassive();
    Reply("150 go");
    owner_.Take();
    ASSERT_EQ(ftp_->Abort(5), 10035u);
    Advance(5000);
    EXPECT_EQ(owner_.Take(), Lines{"AbortDone E0000016"});
    EXPECT_TRUE(Control()->closed);
    EXPECT_EQ(ftp_->GetState(), FTP::State::NoControl);
}

TEST_F(FtpEngineTest, AbortTimerEndsWithTheConnectionItGuards) {
    // An abort whose connection goes has one outcome then; its timer must not tick later and
    // close the engine's next connection.
    struct Case {
        const char* name;
        int32_t abortSeconds;
        std::function<void()> end;
        Lines events;
    } const cases[] = {
        {"the server closes the control connection",
         10,
         [this] { Control()->PeerClose(0); },
         {"AbortDone E0000004", "ControlClosed E0000004"}},
        {"the owner closes everything", 10, [this] { ftp_->CloseAll(); }, {}},
        {"no reply in time",
         100,
         [this] { Advance(60000); },
         {"AbortDone E0000016", "ControlClosed E0000016"}},
        {"a new control connection opens",
         10,
         [this] { ASSERT_EQ(ftp_->OpenControlConnection(), KMQ_E_CONNECTING); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->made.clear();
        Login();
        ftp_->BeginTransfer("f", 0, "");
        Reply("200 ok");
        OpenPassive();
        Reply("150 go");
        owner_.Take();
        ASSERT_EQ(ftp_->Abort(c.abortSeconds), 10035u);
        c.end();
        loop_.runUntilIdle();
        EXPECT_EQ(owner_.Take(), c.events);

        // The engine's next connection (the one just opened, or a new one) outlives the timer.
        if (ftp_->GetState() == FTP::State::NoControl) {
            manager_->made.clear();
            Login();
        } else {
            YRef<FakeConnection> next = manager_->made.back();
            manager_->made.assign(1, next);
            Control()->CompleteConnect(0);
            Reply("220 ready");
            owner_.Take();
        }
        Advance(int64_t{c.abortSeconds} * 2000);
        EXPECT_TRUE(owner_.Take().empty());
        EXPECT_FALSE(Control()->closed);
        EXPECT_EQ(ftp_->GetState(), FTP::State::Idle);
        ftp_->CloseAll();
    }
}

TEST_F(FtpEngineTest, AbortBeforeTheTransferCommandWaitsForItsOwnReply) {
    Login();
    ftp_->BeginList(0, "");
    Reply("200 ok");
    Reply(kPasv);  // idle until the data connection is up
    ASSERT_EQ(ftp_->Abort(0), 10035u);
    Data()->CompleteConnect(0);  // too late: no LIST
    EXPECT_EQ(Sent(), (Lines{"TYPE A", "PASV", std::string("\xFF\xF4") + "ABOR"}));
    EXPECT_EQ(ftp_->Noop(), KMQ_E_BUSY);
    Reply("225 No transfer to abort");
    EXPECT_EQ(owner_.Take(), Lines{"AbortDone 0"});
    // The next reply belongs to the next command.
    ftp_->Noop();
    Reply("200 ok");
    EXPECT_EQ(owner_.Take(), Lines{"Noop 0"});
    EXPECT_EQ(ftp_->Abort(0), KMQ_E_FAILED);  // nothing to abort
}

}  // namespace

namespace {

// A proxy's bind can hand over the data connection after the server's final reply: the listing
// waits for that connection's data and close instead of ending empty.
TEST_F(FtpEngineTest, ActiveListingWaitsForAnAcceptThatTrailsTheFinalReply) {
    ASSERT_TRUE(ftp_->SetDataConnectionType(kDataConnectionActive));
    Login();
    ftp_->SetProxied(true);
    ftp_->BeginList(0, "");
    Reply("200 ok");
    FakeConnection* listener = Data();
    listener->CompleteListen(0);
    Reply("200 PORT ok");
    Reply("150 go");
    Reply("226 done");
    EXPECT_EQ(owner_.Take(), Lines{"ListStarted 0"});  // not done: the data is still to come
    ftp_->OnAccepted(listener, 0, listener);
    listener->Deliver("-rw-r--r-- 1 u g 5 Jan  1  2020 a.txt\r\n");
    listener->PeerClose();
    EXPECT_EQ(owner_.Take(), (Lines{"ListData 0", "ListDone 0"}));
}

}  // namespace
