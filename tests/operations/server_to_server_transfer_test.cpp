// The server-to-server transfer over two fake connections: the direct exchanges with either
// server listening, the fallbacks down to the relay, and the relay's end of data, order of
// opening, byte counts and finishing.

#include <arpa/inet.h>

#include <algorithm>

#include "platform/ErrorNumbers.h"
#include "src/operations/transfer/servertoserver/ServerToServerDataPath.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferOperation.h"
#include "src/util/ResultCodes.h"
#include "tests/operations/transfer_fixture.h"

namespace transfertest {
namespace {

constexpr uint32_t kRefused = 0xE0000550;
constexpr uint32_t kDataClosed = 0xE0000019;

FileAttributes Entry(const std::string& name, uint32_t attributes, uint64_t size) {
    FileAttributes entry;
    entry.SetName(name);
    entry.attributes = attributes;
    entry.size = size;
    return entry;
}

class ServerToServerTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        SessionConfiguration configuration(&app_, 1);
        int32_t type = 0;
        ASSERT_TRUE(configuration.SetFromURL("ftp://dst.example.com/", &type));
        targetSession_ = std::make_unique<Session>(configuration, &app_, clock_);
        targetSession_->SetOperatingSystemType(kSystemUnix);
        targetSession_->SetServerDirectory("/");
        config_->overwriteAction.SetValue(static_cast<int32_t>(OverwriteMode::Always));
    }
    void TearDown() override {
        s2s_.reset();
        TransferTest::TearDown();
    }

    // Copies /pub/a.bin (10 bytes) into /in on the target.
    void Begin(OverwriteMode overwrite = OverwriteMode::Always,
               uint32_t targetAttributes = kRefused, uint32_t targetLook = KMQ_E_FTP_REPLY(500)) {
        target_ = std::make_unique<FileAttributes>();
        target_->SetName("in");
        target_->SetPath("/");
        target_->attributes = kAttributeDirectory;
        TransferOperationParameters params({&Remote("a.bin", 10)}, target_.get());
        params.sourceSession = session_.get();
        params.targetSession = targetSession_.get();
        auto source = std::make_unique<FakeConnection>();
        auto target = std::make_unique<FakeConnection>();
        src_ = source.get();
        dst_ = target.get();
        for (FakeConnection* c : {src_, dst_}) {
            c->answers["CWD"] = 0;
            c->answers["ATTR"] = kRefused;
        }
        dst_->answers["ATTR"] = targetAttributes;
        // A file given up is looked at by name from its folder before it is removed: the target
        // holds it whole, so it stays.
        dst_->answers["SIZE a.bin"] = 0;
        dst_->storedSize = 10;
        params.sourceConnection = std::move(source);
        params.targetConnection = std::move(target);
        params.overwriteMode = overwrite;
        params.transferType = kTransferTypeBinary;
        params.mode = TransferRunMode::ServerToServer;
        s2s_ = std::make_unique<ServerToServerTransferOperation>(
            TransferEnvironment(GetAppInterface()), clock_);
        s2s_->SetTrace([this](const std::string& line) {
            if (line.find(" end: ") != std::string::npos) {
                endTrace_.push_back(line);
            }
        });
        ASSERT_TRUE(s2s_->Initialize(params));
        s2s_->SetSink(&owner_);
        s2s_->Start();
        Idle();
        // Written over unasked, the target is still looked at once (`targetLook`: by default
        // one that does not tell, 500, so nothing is known of what it holds).
        if (overwrite == OverwriteMode::Always && Last(*dst_) == "SIZE /in/a.bin") {
            s2s_->OnGetSize(2, targetLook, 0, 0);
            Idle();
        }
        if (overwrite == OverwriteMode::Always && Last(*src_) == "SIZE /pub/a.bin") {
            s2s_->OnGetSize(1, 0, 10, 0);  // the source's size, its listing entry unread
            Idle();
        }
    }
    static std::string Last(const FakeConnection& c) {
        return c.commands.empty() ? std::string() : c.commands.back();
    }
    static bool Sent(const FakeConnection& c, const std::string& start) {
        for (const auto& command : c.commands) {
            if (command.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    static sockaddr_in Address(const char* host, uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, host, &address.sin_addr);
        address.sin_port = htons(port);
        return address;
    }
    void Passive(int32_t side, uint32_t code, const sockaddr_in* address) {
        s2s_->OnDataConnectionAddress(static_cast<uint32_t>(side), code, address);
        Idle();
    }
    void Sink(int32_t side, void (IConnectionSink::*call)(uint32_t, uint32_t), uint32_t code) {
        const size_t sent = dst_->commands.size();
        (static_cast<IConnectionSink&>(*s2s_).*call)(static_cast<uint32_t>(side), code);
        Idle();
        // Once both ends closed, the target is asked what it stored: what reached it relayed,
        // else (the servers moved the data) the whole file unless the test says otherwise.
        if (call == &IConnectionSink::OnCloseFile && code == 0 && dst_->commands.size() > sent &&
            Last(*dst_).rfind("SIZE ", 0) == 0) {
            const auto stored =
                static_cast<uint32_t>(dst_->uploaded.empty() ? stored_ : dst_->uploaded.size());
            s2s_->OnGetSize(2, 0, stored, 0);
            Idle();
        }
    }
    // The run gave up a file whose target's connection is gone: the target logs in again, for
    // the removal of what the file left there.
    void LogInForTheRemoval() {
        if (Last(*dst_) == "RECONNECT" && dst_->Sink() != s2s_.get()) {
            dst_->connected = true;
            dst_->Sink()->OnConnectStatus(dst_->Cookie(), 0);
            Idle();
        }
    }
    // Resume: the target holds 4 of the 10 bytes and both sides can restart.
    void AnswerSizesForAResume() {
        s2s_->OnGetAttributes(2, 0xE0000001, nullptr);
        Idle();
        s2s_->OnGetSize(2, 0, 4, 0);
        Idle();
        if (Last(*src_).rfind("ATTR", 0) == 0) {
            s2s_->OnGetAttributes(1, 0xE0000001, nullptr);
            Idle();
        }
        s2s_->OnGetSize(1, 0, 10, 0);
        Idle();
    }
    // A resumed direct open: the side's transfer command went after its restart reply.
    void CommandSent(int32_t side) {
        Sink(side, &IConnectionSink::OnOpenFile, KMQ_E_TRANSFER_COMMAND_SENT);
    }
    // Relay: both ends open, the target ready to take data.
    void OpenRelay() {
        Sink(1, &IConnectionSink::OnOpenFile, 0);
        Sink(2, &IConnectionSink::OnOpenFile, 0);
        Sink(2, &IConnectionSink::OnWrite, 0);
    }

    std::unique_ptr<Session> targetSession_;
    std::unique_ptr<FileAttributes> target_;
    std::unique_ptr<ServerToServerTransferOperation> s2s_;
    FakeConnection* src_ = nullptr;
    FakeConnection* dst_ = nullptr;
    std::vector<std::string> endTrace_;  // the ends' state changes
    int64_t stored_ = 10;                // what a direct copy's target says it stored
};

TEST_F(ServerToServerTest, TargetListensAndTheSourceConnectsToTheAddressGiven) {
    Begin();
    EXPECT_EQ(s2s_->GetDataPathMode(), 1);
    ASSERT_EQ(Last(*dst_), "PASV");
    const sockaddr_in address = Address("127.0.0.1", 1025);
    Passive(2, 0, &address);
    ASSERT_EQ(Last(*src_), "PORT");
    EXPECT_EQ(src_->portPeer.sin_addr.s_addr, address.sin_addr.s_addr);
    EXPECT_EQ(src_->portPeer.sin_port, address.sin_port);
    Passive(1, 0, nullptr);
    // Both transfer commands go over the control connections only.
    EXPECT_EQ(Last(*dst_), "OPEN /in/a.bin flags=1022 offset=0");
    EXPECT_EQ(Last(*src_), "OPEN /pub/a.bin flags=1021 offset=0");
    Sink(2, &IConnectionSink::OnOpenFile, 0);
    Sink(1, &IConnectionSink::OnOpenFile, 0);
    EXPECT_EQ(owner_.dataPaths, std::vector<int32_t>{0});
    Sink(1, &IConnectionSink::OnCloseFile, 0);
    EXPECT_EQ(owner_.completions, 0);
    Sink(2, &IConnectionSink::OnCloseFile, 0);
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0u);
    EXPECT_TRUE(owner_.Logged("10 bytes transferred"));
}

// Both servers answer 226 whatever reached the target: the size the target then says it stored
// decides. Short, the copy goes on as after a loss (both sides log in again and it resumes); a
// target that does not tell its size is taken at the servers' word.
TEST_F(ServerToServerTest, TheSizeTheTargetStoredDecidesWhetherACopyIsWhole) {
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t stored;
        bool whole;
        bool lost = false;  // the target's connection went with the question
    };
    const Case cases[] = {
        {"whole", 0, 10, true},
        {"short", 0, 4, false},
        {"longer", 0, 12, false},
        {"size not told", 0xE0000502, 0, true},
        {"lost with the connection", 0xE0000004, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = RecordingOwner();
        Begin();
        const sockaddr_in address = Address("127.0.0.1", 1025);
        Passive(2, 0, &address);
        Passive(1, 0, nullptr);
        Sink(2, &IConnectionSink::OnOpenFile, 0);
        Sink(1, &IConnectionSink::OnOpenFile, 0);
        Sink(1, &IConnectionSink::OnCloseFile, 0);
        static_cast<IConnectionSink&>(*s2s_).OnCloseFile(2, 0);
        Idle();
        ASSERT_EQ(Last(*dst_), "SIZE /in/a.bin");
        EXPECT_EQ(owner_.completions, 0);
        dst_->connected = !c.lost;
        s2s_->OnGetSize(2, c.code, c.stored, 0);
        Idle();
        if (c.lost) {
            // Not whole: the disconnect notice redoes the file.
            EXPECT_EQ(owner_.completions, 0);
            EXPECT_FALSE(owner_.Logged("transferred in"));
            s2s_.reset();
            continue;
        }
        if (c.whole) {
            EXPECT_EQ(owner_.completions, 1);
            EXPECT_EQ(owner_.result, 0u);
        } else {
            EXPECT_EQ(owner_.completions, 0);
            EXPECT_EQ(Last(*src_), "RECONNECT");
            EXPECT_EQ(Last(*dst_), "RECONNECT");
            EXPECT_TRUE(owner_.Logged(std::to_string(c.stored) + " of 10 bytes"));
        }
        EXPECT_EQ(owner_.Logged("transferred in"), c.whole);
        s2s_.reset();
    }
}

// A direct exchange: neither control connection sees the data, so each waits for its final reply
// without limit; once one server answered, the other has "Timeout" to answer too.
TEST_F(ServerToServerTest, DirectExchangeBoundsTheOtherSideOnceOneServerAnswered) {
    for (int32_t first : {1, 2}) {
        SCOPED_TRACE(first == 1 ? "source answers first" : "target answers first");
        owner_ = RecordingOwner();
        Begin();
        const sockaddr_in address = Address("127.0.0.1", 1025);
        Passive(2, 0, &address);
        Passive(1, 0, nullptr);
        Sink(2, &IConnectionSink::OnOpenFile, 0);
        Sink(1, &IConnectionSink::OnOpenFile, 0);
        EXPECT_FALSE(Sent(*src_, "TIMEOUT") || Sent(*dst_, "TIMEOUT"));
        const int32_t second = first == 1 ? 2 : 1;
        Sink(first, &IConnectionSink::OnCloseFile, 0);
        FakeConnection& waiting = second == 1 ? *src_ : *dst_;
        FakeConnection& done = first == 1 ? *src_ : *dst_;
        EXPECT_EQ(Last(waiting), "TIMEOUT");
        EXPECT_FALSE(Sent(done, "TIMEOUT"));
        Sink(second, &IConnectionSink::OnCloseFile, 0);
        EXPECT_EQ(owner_.result, 0u);
        s2s_.reset();
    }
}

// The start reply of one server can be read after the other server's final reply (its control
// connection is slower, or the client read the other first): its wait is bounded from its start.
TEST_F(ServerToServerTest, DirectExchangeBoundsAServerThatStartsAfterTheOtherAnswered) {
    for (int32_t late : {1, 2}) {
        SCOPED_TRACE(late == 1 ? "source starts late" : "target starts late");
        owner_ = RecordingOwner();
        Begin();
        const sockaddr_in address = Address("127.0.0.1", 1025);
        Passive(2, 0, &address);
        Passive(1, 0, nullptr);
        const int32_t early = late == 1 ? 2 : 1;
        FakeConnection& waiting = late == 1 ? *src_ : *dst_;
        FakeConnection& done = early == 1 ? *src_ : *dst_;
        Sink(early, &IConnectionSink::OnOpenFile, 0);
        Sink(early, &IConnectionSink::OnCloseFile, 0);
        EXPECT_FALSE(Sent(waiting, "TIMEOUT"));
        Sink(late, &IConnectionSink::OnOpenFile, 0);
        EXPECT_EQ(Last(waiting), "TIMEOUT");
        EXPECT_FALSE(Sent(done, "TIMEOUT"));
        Sink(late, &IConnectionSink::OnCloseFile, 0);
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, 0u);
        s2s_.reset();
    }
}

// Overwrite only if older: both servers list their file (by its name, from the folder the
// walk entered: a listing shows names, not paths) and the last-write times decide.
TEST_F(ServerToServerTest, OnlyIfOlderComparesTheListedTimes) {
    struct Case {
        const char* name;
        uint64_t targetWritten;
        bool replaced;
    };
    constexpr uint64_t kSourceWritten = 133000000000000000ull;
    const Case cases[] = {
        {"target older", kSourceWritten - 600000000, true},
        {"same time", kSourceWritten, false},
        {"target newer", kSourceWritten + 600000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = RecordingOwner();
        Begin(OverwriteMode::IfOlder, platform::kWouldBlock);
        ASSERT_EQ(Last(*dst_), "ATTR a.bin");
        src_->answers.erase("ATTR");
        FileAttributes listed = Entry("a.bin", kAttributeFile, 7);
        listed.lastWriteTime = c.targetWritten;
        s2s_->OnGetAttributes(2, 0, &listed);
        Idle();
        ASSERT_EQ(Last(*src_), "ATTR a.bin");
        listed = Entry("a.bin", kAttributeFile, 10);
        listed.lastWriteTime = kSourceWritten;
        s2s_->OnGetAttributes(1, 0, &listed);
        Idle();
        EXPECT_EQ(prompts_.overwriteQuestions, 0);
        EXPECT_EQ(Sent(*dst_, "PASV"), c.replaced);
        EXPECT_EQ(owner_.Logged("target is not older than the source"), !c.replaced);
        s2s_.reset();
    }
}

// A new target is settled before the source was asked anything: where the source's listing
// gave no size in bytes, its size is asked before the copy opens, so that what the target stored
// is held against it whatever the overwrite mode, and a cut copy never passes for whole.
TEST_F(ServerToServerTest, ACopyOntoANewTargetIsCheckedAgainstTheSourceSizeInEveryMode) {
    session_->SetOperatingSystemType(kSystemMacOs);  // a listing that counts no bytes
    for (const OverwriteMode overwrite : {OverwriteMode::IfOlder, OverwriteMode::Skip}) {
        SCOPED_TRACE(static_cast<int>(overwrite));
        owner_ = RecordingOwner();
        stored_ = 4;
        Begin(overwrite);
        ASSERT_EQ(Last(*dst_), "SIZE /in/a.bin");
        s2s_->OnGetSize(2, kRefused, 0, 0);  // no target
        Idle();
        ASSERT_EQ(Last(*src_), "SIZE /pub/a.bin");
        s2s_->OnGetSize(1, 0, 10, 0);
        Idle();
        const sockaddr_in address = Address("127.0.0.1", 1025);
        Passive(2, 0, &address);
        Passive(1, 0, nullptr);
        Sink(2, &IConnectionSink::OnOpenFile, 0);
        Sink(1, &IConnectionSink::OnOpenFile, 0);
        Sink(1, &IConnectionSink::OnCloseFile, 0);
        Sink(2, &IConnectionSink::OnCloseFile, 0);
        EXPECT_EQ(owner_.completions, 0);
        EXPECT_TRUE(owner_.Logged("4 of 10 bytes"));
        EXPECT_EQ(Last(*dst_), "RECONNECT");
        s2s_.reset();
    }
}

// The first data path: the two data connection types when they agree; else the source's when it
// has a setting of its own, the target's when not; the relay when direct exchanges are off or
// not both servers can take part. A failed path falls to the next one.
TEST(ServerToServerDataPathTest, FirstPathAndTheNext) {
    constexpr DataConnectionType kPassive = kDataConnectionPassive;
    constexpr DataConnectionType kActive = kDataConnectionActive;
    struct Case {
        const char* note;
        bool disabled, bothSupport;
        DataConnectionType source;
        bool sourceOwn;
        DataConnectionType target;
        DataPath path;
    };
    const Case cases[] = {
        {"disabled", true, true, kPassive, false, kPassive, DataPath::Relay},
        {"not both support it", false, false, kPassive, false, kPassive, DataPath::Relay},
        {"both passive", false, true, kPassive, false, kPassive, DataPath::TargetListens},
        {"both active", false, true, kActive, true, kActive, DataPath::TargetListens},
        {"source's own, passive", false, true, kPassive, true, kActive, DataPath::SourceListens},
        {"source's own, active", false, true, kActive, true, kPassive, DataPath::TargetListens},
        {"target's, active", false, true, kPassive, false, kActive, DataPath::SourceListens},
        {"target's, passive", false, true, kActive, false, kPassive, DataPath::TargetListens},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseDataPath(c.disabled, c.bothSupport, c.source, c.sourceOwn, c.target),
                  c.path)
            << c.note;
    }
    EXPECT_EQ(NextDataPath(DataPath::TargetListens), DataPath::SourceListens);
    EXPECT_EQ(NextDataPath(DataPath::SourceListens), DataPath::Relay);
    EXPECT_EQ(NextDataPath(DataPath::Relay), DataPath::Relay);
}

TEST_F(ServerToServerTest, FallbackLadder) {
    struct Case {
        const char* name;
        // Each step: the side answering and its code (0: success with an address).
        std::vector<std::pair<int32_t, uint32_t>> answers;
        int32_t mode;
        const char* firstOpenOnSource;  // empty: the target opens first
    };
    const Case cases[] = {
        {"target refuses PASV: source listens", {{2, 0xE0000502}}, 2, ""},
        {"PORT refused in mode 1: source listens", {{2, 0}, {1, 0xE0000502}}, 2, ""},
        {"both refuse PASV: relay",
         {{2, 0xE0000502}, {1, 0xE0000502}},
         3,
         "OPEN /pub/a.bin flags=21 offset=0"},
        {"PORT refused in mode 2: relay",
         {{2, 0xE0000502}, {1, 0}, {2, 0xE0000502}},
         3,
         "OPEN /pub/a.bin flags=21 offset=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        const sockaddr_in address = Address("127.0.0.1", 2000);
        for (const auto& [side, code] : c.answers) {
            Passive(side, code, code == 0 ? &address : nullptr);
        }
        EXPECT_EQ(s2s_->GetDataPathMode(), c.mode);
        if (c.mode == 2) {
            EXPECT_EQ(Last(*src_), "PASV");
            Passive(1, 0, &address);
            EXPECT_EQ(Last(*dst_), "PORT");
            Passive(2, 0, nullptr);
            EXPECT_EQ(Last(*dst_), "OPEN /in/a.bin flags=1022 offset=0");
            Sink(2, &IConnectionSink::OnOpenFile, 0);
            EXPECT_EQ(Last(*src_), "OPEN /pub/a.bin flags=1021 offset=0");
        } else {
            EXPECT_EQ(Last(*src_), c.firstOpenOnSource);
            EXPECT_FALSE(Sent(*dst_, "OPEN"));  // the target waits for the source
        }
        s2s_.reset();
    }
}

TEST_F(ServerToServerTest, DisabledDirectExchangesRelayEveryFile) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    EXPECT_EQ(s2s_->GetDataPathMode(), 3);
    EXPECT_FALSE(Sent(*src_, "PASV") || Sent(*dst_, "PASV"));
    EXPECT_EQ(Last(*src_), "OPEN /pub/a.bin flags=21 offset=0");
    Sink(1, &IConnectionSink::OnOpenFile, 0);
    EXPECT_EQ(Last(*dst_), "OPEN /in/a.bin flags=22 offset=0");
    Sink(2, &IConnectionSink::OnOpenFile, 0);
    EXPECT_EQ(owner_.dataPaths, std::vector<int32_t>{1});
}

TEST_F(ServerToServerTest, RefusedDirectTransferIsRetriedRelayedForThisAndLaterFiles) {
    Begin();
    const sockaddr_in address = Address("127.0.0.1", 2000);
    Passive(2, 0, &address);
    Passive(1, 0, nullptr);
    dst_->answers["ABOR"] = 0;                  // nothing left to abort
    const size_t told = dst_->commands.size();  // the target was told to store
    Sink(2, &IConnectionSink::OnOpenFile, 0xE0000502);
    Sink(1, &IConnectionSink::OnOpenFile, 0xE0000502);
    EXPECT_EQ(s2s_->GetDataPathMode(), 3);
    EXPECT_EQ(Last(*src_), "OPEN /pub/a.bin flags=21 offset=0");
    EXPECT_EQ(owner_.completions, 0);
    // Relayed, the target refuses again: nothing of the run reached it, and nothing is removed.
    Sink(1, &IConnectionSink::OnOpenFile, 0);
    Sink(2, &IConnectionSink::OnOpenFile, 0xE0000550);
    Sink(1, &IConnectionSink::OnAbort, 0);
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(std::find(dst_->commands.begin() + told, dst_->commands.end(), "CWD /in"),
              dst_->commands.end());
}

TEST_F(ServerToServerTest, RelayRefusedSourceNeverOpensTheTarget) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    src_->lastReply = "550 No such file.";
    Sink(1, &IConnectionSink::OnOpenFile, kRefused);
    EXPECT_FALSE(Sent(*dst_, "OPEN"));
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE000001Cu);
    EXPECT_EQ(s2s_->GetSkippedCount(), 1);
}

TEST_F(ServerToServerTest, RelayEndsOnlyWhenTheSourceDataConnectionClosed) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    src_->chunks = {"01234", ""};
    OpenRelay();
    Sink(1, &IConnectionSink::OnRead, 0);
    // An empty read is no end: the target stays open.
    EXPECT_EQ(dst_->uploaded, "01234");
    EXPECT_FALSE(Sent(*dst_, "CLOSEFILE"));
    src_->chunks = {"56789"};
    Sink(1, &IConnectionSink::OnRead, 0);
    Sink(1, &IConnectionSink::OnRead, kDataClosed);
    EXPECT_EQ(dst_->uploaded, "0123456789");
    EXPECT_TRUE(Sent(*dst_, "CLOSEFILE"));
    Sink(1, &IConnectionSink::OnCloseFile, 0);
    Sink(2, &IConnectionSink::OnCloseFile, 0);
    EXPECT_EQ(owner_.result, 0u);
    EXPECT_TRUE(owner_.Logged("10 bytes transferred"));
}

// Each end's state changes are traced from -> to through a relayed file: the source opened
// first, then the target, which takes data; the source's data closed; both ends closed.
TEST_F(ServerToServerTest, TraceTellsEachEndFromTo) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    src_->chunks = {"0123456789"};
    OpenRelay();
    Sink(1, &IConnectionSink::OnRead, kDataClosed);
    Sink(1, &IConnectionSink::OnCloseFile, 0);
    Sink(2, &IConnectionSink::OnCloseFile, 0);
    ASSERT_EQ(owner_.result, 0u);
    const std::vector<std::string> expected = {
        "source end: Idle -> Opening",      "source end: Opening -> Open",
        "target end: Idle -> Opening",      "target end: Opening -> Open",
        "target end: Open -> Ready",        "source end: Open -> DataClosed",
        "source end: DataClosed -> Closed", "target end: Ready -> Closed",
    };
    EXPECT_EQ(endTrace_, expected);
}

TEST_F(ServerToServerTest, RelayKeepsWhatASlowTargetDidNotTake) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    dst_->writeLimit = 3;
    src_->chunks = {"0123456789"};
    OpenRelay();
    Sink(1, &IConnectionSink::OnRead, kDataClosed);
    EXPECT_EQ(dst_->uploaded, "012");
    for (int i = 0; i < 3; ++i) {
        Sink(2, &IConnectionSink::OnWrite, 0);
    }
    EXPECT_EQ(dst_->uploaded, "0123456789");
    EXPECT_TRUE(Sent(*dst_, "CLOSEFILE"));
}

// A send that took part of the block succeeded, so the socket will send no write notice: the
// relay goes on sending until a send would block.
TEST_F(ServerToServerTest, RelayGoesOnAfterASendThatTookPartOfTheBlock) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    dst_->writeLimit = 3;
    dst_->partialSendsSucceed = true;
    src_->chunks = {"0123456789"};
    OpenRelay();
    Sink(1, &IConnectionSink::OnRead, kDataClosed);
    EXPECT_EQ(dst_->uploaded, "0123456789");
    EXPECT_TRUE(Sent(*dst_, "CLOSEFILE"));
}

TEST_F(ServerToServerTest, RelayTargetClosedBeforeTheDataEndedIsNotComplete) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    dst_->writeLimit = 3;
    src_->chunks = {"0123456789"};
    OpenRelay();
    Sink(1, &IConnectionSink::OnRead, 0);
    Sink(1, &IConnectionSink::OnCloseFile, 0);
    src_->answers["ABOR"] = 0;
    Sink(2, &IConnectionSink::OnCloseFile, 0);
    EXPECT_FALSE(owner_.Logged("transferred in"));
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE000001Cu);
}

TEST_F(ServerToServerTest, ReadFailureFinishesOnlyOnceBothEndsClosed) {
    config_->disableServerToServerTransfers.SetValue(1);
    Begin();
    OpenRelay();
    Sink(1, &IConnectionSink::OnRead, 10054);
    EXPECT_EQ(Last(*src_), "ABOR");
    EXPECT_EQ(Last(*dst_), "ABOR");
    EXPECT_EQ(owner_.completions, 0);
    Sink(1, &IConnectionSink::OnAbort, 0);
    EXPECT_EQ(owner_.completions, 0);
    Sink(2, &IConnectionSink::OnAbort, 0);
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE000001Cu);
}

TEST_F(ServerToServerTest, ResumedDirectFileCountsTheBytesMoved) {
    Begin(OverwriteMode::Resume);
    AnswerSizesForAResume();
    const sockaddr_in address = Address("127.0.0.1", 2000);
    Passive(2, 0, &address);
    Passive(1, 0, nullptr);
    CommandSent(2);
    EXPECT_EQ(Last(*src_), "OPEN /pub/a.bin flags=1021 offset=4");
    Sink(2, &IConnectionSink::OnOpenFile, 0);
    Sink(1, &IConnectionSink::OnOpenFile, 0);
    Sink(1, &IConnectionSink::OnCloseFile, 0);
    Sink(2, &IConnectionSink::OnCloseFile, 0);
    EXPECT_TRUE(owner_.Logged("10 bytes transferred"));
    EXPECT_FALSE(owner_.Logged("14 bytes"));
    EXPECT_EQ(s2s_ ? s2s_->GetDoneBytes() : 0, 10);
}

// A direct exchange tells the storing server (the target) its transfer command first, so that it
// takes the data as soon as the source sends it. A listening target: the source follows once the
// target's command went (after its restart reply when resuming), without waiting for the
// target's start reply. A connecting target: once it answered (it holds its data connection).
TEST_F(ServerToServerTest, ADirectExchangeTellsTheStoringServerFirst) {
    struct Case {
        const char* name;
        bool resumed;
        bool targetRefusesPassive;  // then the source listens
        size_t opensAfterAddress;   // journal entries after each step
        size_t opensAfterCommandSent;
        size_t opensAfterTargetStart;
    };
    const Case cases[] = {
        {"target listens", false, false, 2, 2, 2},
        {"target listens, resumed", true, false, 1, 2, 2},
        {"source listens", false, true, 1, 1, 2},
        {"source listens, resumed", true, true, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = RecordingOwner();
        Begin(c.resumed ? OverwriteMode::Resume : OverwriteMode::Always);
        if (c.resumed) {
            AnswerSizesForAResume();
        }
        std::vector<std::string> journal;
        for (FakeConnection* connection : {src_, dst_}) {
            connection->journal = &journal;
            connection->name = connection == src_ ? "source " : "target ";
        }
        const sockaddr_in address = Address("127.0.0.1", 2000);
        const int32_t listening = c.targetRefusesPassive ? 1 : 2;
        if (c.targetRefusesPassive) {
            Passive(2, 0xE0000502, nullptr);
        }
        Passive(listening, 0, &address);
        Passive(listening == 1 ? 2 : 1, 0, nullptr);
        const std::string offset = c.resumed ? "4" : "0";
        const std::vector<std::string> opens = {
            "target OPEN /in/a.bin flags=" + std::string(c.resumed ? "102E" : "1022") +
                " offset=" + offset,
            "source OPEN /pub/a.bin flags=1021 offset=" + offset};
        auto opened = [&](size_t count) {
            std::vector<std::string> seen;
            for (const std::string& entry : journal) {
                if (entry.find(" OPEN ") != std::string::npos) {
                    seen.push_back(entry);
                }
            }
            return seen == std::vector<std::string>(opens.begin(), opens.begin() + count);
        };
        EXPECT_TRUE(opened(c.opensAfterAddress));
        if (c.resumed) {
            CommandSent(2);
        }
        EXPECT_TRUE(opened(c.opensAfterCommandSent));
        Sink(2, &IConnectionSink::OnOpenFile, 0);
        EXPECT_TRUE(opened(c.opensAfterTargetStart));
        Sink(1, &IConnectionSink::OnOpenFile, 0);
        Sink(1, &IConnectionSink::OnCloseFile, 0);
        Sink(2, &IConnectionSink::OnCloseFile, 0);
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, 0u);
        s2s_.reset();
    }
}

// A side that loses its connection mid-file: both sides log in again, the file is checked anew
// and continues at the target's size, unless the source is no longer the file it was; the
// reconnects of one file are capped.
TEST_F(ServerToServerTest, ALostSideReconnectsAndTheFileResumesUntilTheCap) {
    struct Case {
        const char* name;
        int32_t lostSide;
        int32_t retryAttempts;
        int losses;
        uint32_t result;
        uint32_t sourceSizeAfter = 10;  // the source's size once logged in again
    };
    const Case cases[] = {
        {"target lost once: resumed", 2, 1, 1, 0},
        {"source lost once: resumed", 1, 1, 1, 0},
        {"lost again on the same file: the cap ends the run", 2, 1, 2, 0xE000001C},
        {"two attempts allowed: resumed twice", 1, 2, 2, 0},
        {"the source changed meanwhile: moved again from its start", 1, 1, 1, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = RecordingOwner();
        config_->retryAttempts.SetValue(c.retryAttempts);
        // The target is not there yet: what a reconnect finds there is the run's own, and so is
        // what a file given up leaves (it goes).
        Begin(OverwriteMode::Always, kRefused, KMQ_E_FTP_REPLY(550));
        dst_->answers["DELE a.bin"] = 0;
        const sockaddr_in address = Address("127.0.0.1", 2000);
        bool ended = false;
        for (int loss = 0; loss < c.losses && !ended; ++loss) {
            if (loss == 0) {
                Passive(2, 0, &address);
                Passive(1, 0, nullptr);
                Sink(2, &IConnectionSink::OnOpenFile, 0);
                Sink(1, &IConnectionSink::OnOpenFile, 0);
            }
            FakeConnection* lost = c.lostSide == 1 ? src_ : dst_;
            lost->connected = false;
            Sink(c.lostSide, &IConnectionSink::OnCloseFile, 0xE0000004);
            s2s_->OnDisconnect(static_cast<uint32_t>(c.lostSide), 10054);
            Idle();
            LogInForTheRemoval();
            if (owner_.completions != 0) {
                ended = true;
                break;
            }
            // Both sides log in again, even the one that stayed up.
            ASSERT_EQ(Last(*src_), "RECONNECT");
            ASSERT_EQ(Last(*dst_), "RECONNECT");
            lost->connected = true;
            // The overwrite rule is set aside: the target's size tells where to go on.
            dst_->answers["ATTR"] = 0xE0000001;
            Sink(1, &IConnectionSink::OnConnectStatus, 0);
            Sink(2, &IConnectionSink::OnConnectStatus, 0);
            ASSERT_EQ(Last(*src_), "CWD /pub");
            ASSERT_EQ(Last(*dst_), "SIZE /in/a.bin") << "the target is asked again";
            s2s_->OnGetSize(2, 0, 4 + loss, 0);
            Idle();
            s2s_->OnGetSize(1, 0, c.sourceSizeAfter, 0);
            Idle();
            Passive(2, 0, &address);
            Passive(1, 0, nullptr);
            CommandSent(2);
            const int offset = c.sourceSizeAfter == 10 ? 4 + loss : 0;
            EXPECT_EQ(Last(*src_), "OPEN /pub/a.bin flags=1021 offset=" + std::to_string(offset));
            Sink(2, &IConnectionSink::OnOpenFile, 0);
            Sink(1, &IConnectionSink::OnOpenFile, 0);
        }
        if (!ended) {
            stored_ = c.sourceSizeAfter;  // the target holds the file the source has now
            Sink(1, &IConnectionSink::OnCloseFile, 0);
            Sink(2, &IConnectionSink::OnCloseFile, 0);
        }
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, c.result);
        EXPECT_EQ(owner_.Logged("transferred in"), c.result == 0);
        s2s_.reset();
    }
}

// A relayed end whose connection goes mid-file, however that shows first: a send or read that
// fails at once, or an error notice while the control connection still stood, the disconnect
// notice only after. Both sides log in again, the file resumes at the target's size, and the
// repaired loss leaves no failure. An error without a loss fails the file, not the whole run.
TEST_F(ServerToServerTest, ARelayedEndLostMidFileIsMadeAgainHoweverTheLossShows) {
    struct Case {
        const char* name;
        int32_t side;
        bool atOnce;  // the call fails; else a notice brings the error
        bool lost;
        uint32_t result;
        bool retryRefused = false;  // the target refuses the file once logged in again
    };
    const Case cases[] = {
        {"the target's send fails, its connection gone", 2, true, true, 0},
        // What the first try left there is still the run's to deal with: the removal looks.
        {"the target refuses the file after the loss", 2, true, true, 0xE000001C, true},
        {"the target's write notice fails, then its connection goes", 2, false, true, 0},
        {"the source's read fails, its connection gone", 1, true, true, 0},
        {"the source's read notice fails, then its connection goes", 1, false, true, 0},
        {"the target's write notice fails, its connection stays", 2, false, false, 0xE000001C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = RecordingOwner();
        config_->disableServerToServerTransfers.SetValue(1);
        config_->retryAttempts.SetValue(1);
        // The target is not there yet: what a reconnect finds there is the run's own, and so is
        // what a file given up leaves (it goes).
        Begin(OverwriteMode::Always, kRefused, KMQ_E_FTP_REPLY(550));
        dst_->answers["DELE a.bin"] = 0;
        src_->chunks = {"0123"};
        OpenRelay();
        Sink(1, &IConnectionSink::OnRead, 0);
        ASSERT_EQ(dst_->uploaded, "0123");
        FakeConnection& failing = c.side == 1 ? *src_ : *dst_;
        if (c.atOnce) {
            failing.connected = false;
            (c.side == 1 ? src_->readError : dst_->writeError) = 10054;
            if (c.side == 2) {
                src_->chunks = {"4567"};  // read, but never sent
            }
            Sink(1, &IConnectionSink::OnRead, 0);
        } else {
            Sink(c.side, c.side == 1 ? &IConnectionSink::OnRead : &IConnectionSink::OnWrite, 10054);
        }
        if (!c.lost) {
            Sink(1, &IConnectionSink::OnAbort, 0);
            Sink(2, &IConnectionSink::OnAbort, 0);
        } else {
            EXPECT_EQ(owner_.completions, 0);
            failing.connected = false;
            s2s_->OnDisconnect(static_cast<uint32_t>(c.side), 10054);
            Idle();
            ASSERT_EQ(Last(*src_), "RECONNECT");
            ASSERT_EQ(Last(*dst_), "RECONNECT");
            failing.connected = true;
            src_->readError = dst_->writeError = 0;
            src_->chunks.clear();
            dst_->answers["ATTR"] = 0xE0000001;
            Sink(1, &IConnectionSink::OnConnectStatus, 0);
            Sink(2, &IConnectionSink::OnConnectStatus, 0);
            ASSERT_EQ(Last(*dst_), "SIZE /in/a.bin");
            s2s_->OnGetSize(2, 0, 4, 0);
            Idle();
            s2s_->OnGetSize(1, 0, 10, 0);
            Idle();
            ASSERT_EQ(Last(*src_), "OPEN /pub/a.bin flags=21 offset=4");
            if (c.retryRefused) {
                Sink(1, &IConnectionSink::OnOpenFile, 0);
                const size_t before = dst_->commands.size();
                Sink(2, &IConnectionSink::OnOpenFile, 0xE0000550);
                Sink(1, &IConnectionSink::OnAbort, 0);
                const std::vector<std::string> after(dst_->commands.begin() + before,
                                                     dst_->commands.end());
                EXPECT_NE(std::find(after.begin(), after.end(), "CWD /in"), after.end());
                EXPECT_EQ(owner_.completions, 1);
                EXPECT_EQ(owner_.result, c.result);
                s2s_.reset();
                continue;
            }
            src_->chunks = {"456789"};
            OpenRelay();
            Sink(1, &IConnectionSink::OnRead, kDataClosed);
            Sink(1, &IConnectionSink::OnCloseFile, 0);
            Sink(2, &IConnectionSink::OnCloseFile, 0);
            EXPECT_EQ(dst_->uploaded, "0123456789");
        }
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, c.result);
        EXPECT_EQ(owner_.Logged("transferred in"), c.result == 0);
        s2s_.reset();
    }
}

TEST_F(ServerToServerTest, AFailureBeforeTheLossKeepsTheRunFailed) {
    Begin();
    s2s_.reset();
    // Two files: the first is refused by both servers relayed, the second loses its target.
    config_->disableServerToServerTransfers.SetValue(1);
    target_ = std::make_unique<FileAttributes>();
    target_->SetName("in");
    target_->SetPath("/");
    target_->attributes = kAttributeDirectory;
    TransferOperationParameters params({&Remote("bad.bin", 3), &Remote("b.bin", 3)}, target_.get());
    params.sourceSession = session_.get();
    params.targetSession = targetSession_.get();
    auto source = std::make_unique<FakeConnection>();
    auto target = std::make_unique<FakeConnection>();
    src_ = source.get();
    dst_ = target.get();
    for (FakeConnection* c : {src_, dst_}) {
        c->answers["CWD"] = 0;
        c->answers["ATTR"] = kRefused;
        c->answers["SIZE"] = 0;
        c->storedSize = 3;
    }
    params.sourceConnection = std::move(source);
    params.targetConnection = std::move(target);
    params.overwriteMode = OverwriteMode::Always;
    params.transferType = kTransferTypeBinary;
    params.mode = TransferRunMode::ServerToServer;
    s2s_ = std::make_unique<ServerToServerTransferOperation>(TransferEnvironment(GetAppInterface()),
                                                             clock_);
    ASSERT_TRUE(s2s_->Initialize(params));
    s2s_->SetSink(&owner_);
    s2s_->Start();
    Idle();
    ASSERT_EQ(Last(*src_), "OPEN /pub/bad.bin flags=21 offset=0");
    Sink(1, &IConnectionSink::OnOpenFile, kRefused);
    ASSERT_EQ(Last(*src_), "OPEN /pub/b.bin flags=21 offset=0");
    dst_->connected = false;
    s2s_->OnDisconnect(2, 10054);
    Idle();
    dst_->connected = true;
    Sink(1, &IConnectionSink::OnConnectStatus, 0);
    Sink(2, &IConnectionSink::OnConnectStatus, 0);
    ASSERT_EQ(Last(*src_), "OPEN /pub/b.bin flags=21 offset=0");
    src_->chunks = {"abc"};
    OpenRelay();
    Sink(1, &IConnectionSink::OnRead, kDataClosed);
    Sink(1, &IConnectionSink::OnCloseFile, 0);
    Sink(2, &IConnectionSink::OnCloseFile, 0);
    EXPECT_EQ(dst_->uploaded, "abc");
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE000001Cu);
}

// A server whose working directory cannot be read, or a session with tree detection off: that
// side enters folders by name, names files bare and climbs back by the path it took (a side that
// knows none and has nothing more to do stays); the other side keeps full paths.
TEST_F(ServerToServerTest, ASideWithoutAWorkingDirectoryMovesByName) {
    struct Case {
        const char* name;
        bool sourceRelative;
        bool targetRelative;
        std::vector<std::string> source;
        std::vector<std::string> target;
    };
    const Case cases[] = {
        {"both by name",
         true,
         true,
         {"CWD /pub/tree", "LIST", "OPEN f0 flags=21 offset=0", "CLOSEFILE"},
         {"CWD /in", "CWD tree", "MKD tree", "CWD tree", "OPEN f0 flags=22 offset=0", "CLOSEFILE",
          "CWD /in"}},
        {"source by name",
         true,
         false,
         {"CWD /pub/tree", "LIST", "OPEN f0 flags=21 offset=0", "CLOSEFILE"},
         {"CWD /in", "CWD /in/tree", "MKD /in/tree", "CWD /in/tree",
          "OPEN /in/tree/f0 flags=22 offset=0", "CLOSEFILE"}},
        {"target by name",
         false,
         true,
         {"CWD /pub/tree", "LIST", "OPEN /pub/tree/f0 flags=21 offset=0", "CLOSEFILE"},
         {"CWD /in", "CWD tree", "MKD tree", "CWD tree", "OPEN f0 flags=22 offset=0", "CLOSEFILE",
          "CWD /in"}},
    };
    config_->disableServerToServerTransfers.SetValue(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = RecordingOwner();
        session_->SetDisableDirectoryTreeDetection(false, false);
        targetSession_->SetDisableDirectoryTreeDetection(false, false);
        // The source's directory is unknown and PWD is refused; the target's is switched off.
        session_->SetServerDirectory(c.sourceRelative ? "" : "/home/user");
        targetSession_->SetDisableDirectoryTreeDetection(c.targetRelative, false);
        auto& folder = Remote("tree", 0);
        folder.attributes = kAttributeDirectory;
        target_ = std::make_unique<FileAttributes>();
        target_->SetName("in");
        target_->SetPath("/");
        target_->attributes = kAttributeDirectory;
        TransferOperationParameters params({&folder}, target_.get());
        params.sourceSession = session_.get();
        params.targetSession = targetSession_.get();
        auto source = std::make_unique<FakeConnection>();
        auto target = std::make_unique<FakeConnection>();
        src_ = source.get();
        dst_ = target.get();
        src_->answers = {{"CWD", 0}, {"CDUP", 0}, {"ATTR", kRefused}, {"SIZE", 0}};
        // A file written over unasked is looked at once: not there in the folder just made.
        dst_->answers = {
            {"CDUP", 0}, {"MKD", 0}, {"ATTR", kRefused}, {"SIZE", KMQ_E_FTP_REPLY(550)}};
        params.sourceConnection = std::move(source);
        params.targetConnection = std::move(target);
        params.overwriteMode = OverwriteMode::Always;
        params.transferType = kTransferTypeBinary;
        params.mode = TransferRunMode::ServerToServer;
        s2s_ = std::make_unique<ServerToServerTransferOperation>(
            TransferEnvironment(GetAppInterface()), clock_);
        ASSERT_TRUE(s2s_->Initialize(params));
        s2s_->SetSink(&owner_);
        s2s_->Start();
        Idle();
        if (c.sourceRelative) {
            ASSERT_EQ(Last(*src_), "PWD");
            s2s_->OnGetCurrentDirectory(1, 0xE0000550, nullptr);
            Idle();
            EXPECT_TRUE(session_->GetDisableDirectoryTreeDetection());
        }
        // The target's directory changes, answered in turn; its probe of "tree" fails, so the
        // folder is made.
        bool probed = false;
        auto answerTarget = [&] {
            for (size_t sent = 0; sent != dst_->commands.size();) {
                sent = dst_->commands.size();
                const std::string last = Last(*dst_);
                if (last.rfind("CWD", 0) != 0) {
                    return;
                }
                const bool probe = !probed && (last == "CWD tree" || last == "CWD /in/tree");
                probed = probed || probe;
                Sink(2, &IConnectionSink::OnChangeDirectory, probe ? kRefused : 0);
            }
        };
        answerTarget();
        ASSERT_EQ(Last(*src_), "LIST");
        src_->listing.push_back(Entry("f0", kAttributeFile, 3));
        Sink(1, &IConnectionSink::OnOpenDirectory, 0);
        Sink(1, &IConnectionSink::OnCloseDirectory, 0);
        answerTarget();
        src_->chunks = {"abc"};
        OpenRelay();
        Sink(1, &IConnectionSink::OnRead, kDataClosed);
        Sink(1, &IConnectionSink::OnCloseFile, 0);
        Sink(2, &IConnectionSink::OnCloseFile, 0);
        answerTarget();  // the climb back
        EXPECT_EQ(dst_->uploaded, "abc");
        auto moves = [](const FakeConnection& conn) {
            std::vector<std::string> seen;
            for (const auto& command : conn.commands) {
                for (const char* kind : {"CWD", "CDUP", "MKD", "LIST", "OPEN", "CLOSEFILE"}) {
                    if (command.rfind(kind, 0) == 0) {
                        seen.push_back(command);
                        break;
                    }
                }
            }
            return seen;
        };
        EXPECT_EQ(moves(*src_), c.source);
        EXPECT_EQ(moves(*dst_), c.target);
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, 0u);
        s2s_.reset();
    }
    session_->SetDisableDirectoryTreeDetection(false, false);
}

// The target moves by name and its folder "sub" is a link the server follows: CDUP from there
// would land beside the link's target and store f1 there. The walk climbs back by the path it
// took to the folder above.
TEST_F(ServerToServerTest, ATargetMovingByNameClimbsBackByThePathItTook) {
    config_->disableServerToServerTransfers.SetValue(1);
    targetSession_->SetDisableDirectoryTreeDetection(true, false);
    auto& folder = Remote("tree", 0);
    folder.attributes = kAttributeDirectory;
    target_ = std::make_unique<FileAttributes>();
    target_->SetName("in");
    target_->SetPath("/");
    target_->attributes = kAttributeDirectory;
    TransferOperationParameters params({&folder}, target_.get());
    params.sourceSession = session_.get();
    params.targetSession = targetSession_.get();
    auto source = std::make_unique<FakeConnection>();
    auto target = std::make_unique<FakeConnection>();
    src_ = source.get();
    dst_ = target.get();
    src_->answers = {{"CWD", 0}, {"ATTR", kRefused}, {"SIZE", 0}};
    dst_->answers = {{"CWD", 0}, {"CDUP", 0}, {"ATTR", kRefused}, {"SIZE", KMQ_E_FTP_REPLY(550)}};
    dst_->lastReply = "250 Ok.";
    dst_->replies["CWD sub"] = "250 \"/elsewhere/target\" is the current directory.";
    params.sourceConnection = std::move(source);
    params.targetConnection = std::move(target);
    params.overwriteMode = OverwriteMode::Always;
    params.transferType = kTransferTypeBinary;
    params.mode = TransferRunMode::ServerToServer;
    s2s_ = std::make_unique<ServerToServerTransferOperation>(TransferEnvironment(GetAppInterface()),
                                                             clock_);
    ASSERT_TRUE(s2s_->Initialize(params));
    s2s_->SetSink(&owner_);
    s2s_->Start();
    Idle();
    const std::map<std::string, std::vector<FileAttributes>> listings = {
        {"CWD /pub/tree", {Entry("sub", kAttributeDirectory, 0), Entry("f1", kAttributeFile, 2)}},
        {"CWD /pub/tree/sub", {Entry("g0", kAttributeFile, 2)}},
    };
    std::string entered;
    for (int guard = 0; guard < 20 && owner_.completions == 0; ++guard) {
        for (const auto& command : src_->commands) {
            if (command.rfind("CWD", 0) == 0) {
                entered = command;
            }
        }
        if (Last(*src_) == "LIST") {
            for (const auto& entry : listings.at(entered)) {
                src_->listing.push_back(entry);
            }
            src_->commands.push_back("LISTED");
            Sink(1, &IConnectionSink::OnOpenDirectory, 0);
            Sink(1, &IConnectionSink::OnCloseDirectory, 0);
        } else if (Last(*src_).rfind("OPEN", 0) == 0) {
            src_->chunks = {"ab"};
            dst_->uploaded.clear();  // what the target stored of this file
            OpenRelay();
            Sink(1, &IConnectionSink::OnRead, kDataClosed);
            Sink(1, &IConnectionSink::OnCloseFile, 0);
            Sink(2, &IConnectionSink::OnCloseFile, 0);
        } else {
            break;
        }
    }
    std::vector<std::string> moves;
    for (const auto& command : dst_->commands) {
        if (command.rfind("CWD", 0) == 0 || command == "CDUP" || command.rfind("OPEN", 0) == 0) {
            moves.push_back(command.substr(0, command.find(" flags")));
        }
    }
    const std::vector<std::string> expected = {"CWD /in",      "CWD tree", "CWD sub", "OPEN g0",
                                               "CWD /in/tree", "OPEN f1",  "CWD /in"};
    EXPECT_EQ(moves, expected);
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0u);
    targetSession_->SetDisableDirectoryTreeDetection(false, false);
}

TEST_F(ServerToServerTest, OneSessionServesBothSidesOverTwoConnections) {
    target_ = std::make_unique<FileAttributes>();
    target_->SetName("in");
    target_->SetPath("/");
    target_->attributes = kAttributeDirectory;
    TransferOperationParameters params({&Remote("a.bin", 10)}, target_.get());
    params.sourceSession = session_.get();
    params.targetSession = session_.get();
    auto source = std::make_unique<FakeConnection>();
    src_ = source.get();
    params.sourceConnection = std::move(source);
    auto offered = std::make_unique<FakeConnection>();
    FakeConnection* unused = offered.get();
    params.targetConnection = std::move(offered);
    params.mode = TransferRunMode::ServerToServer;
    s2s_ = std::make_unique<ServerToServerTransferOperation>(TransferEnvironment(GetAppInterface()),
                                                             clock_);
    ASSERT_TRUE(s2s_->Initialize(params));
    // The target side does not share the source's control connection, nor take the one offered.
    EXPECT_EQ(params.targetConnection.get(), unused);
    s2s_->SetSink(&owner_);
    s2s_->Start();
    Idle();
    EXPECT_TRUE(unused->commands.empty());
    EXPECT_TRUE(src_->commands.empty());
    // The target side logged in a connection of its own (which fails here: no network).
    EXPECT_TRUE(owner_.statuses.end() !=
                std::find(owner_.statuses.begin(), owner_.statuses.end(),
                          "Establishing destination server connection..."));
}

TEST_F(ServerToServerTest, APostponedOverwriteQuestionWaitsUntilPromptsAreAllowed) {
    app_.promptsPostponed = true;
    Begin(OverwriteMode::Ask, 0xE0000001);
    ASSERT_EQ(Last(*dst_), "SIZE /in/a.bin");
    s2s_->OnGetSize(2, 0, 4, 0);
    Idle();
    if (Last(*src_).rfind("ATTR", 0) == 0) {
        s2s_->OnGetAttributes(1, 0xE0000001, nullptr);
        Idle();
    }
    s2s_->OnGetSize(1, 0, 10, 0);
    Idle();
    EXPECT_EQ(prompts_.overwriteQuestions, 0);
    clock_.advance(500);
    Idle();
    EXPECT_EQ(prompts_.overwriteQuestions, 0);
    EXPECT_EQ(owner_.waits, (std::vector<int32_t>{1, 1}));
    app_.promptsPostponed = false;
    clock_.advance(500);
    Idle();
    EXPECT_EQ(owner_.waits, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(prompts_.overwriteQuestions, 1);  // asked now; the bench's answer cancels
    EXPECT_EQ(owner_.result, 0xE0000015u);
    EXPECT_FALSE(Sent(*dst_, "OPEN") || Sent(*dst_, "PASV"));
    clock_.advance(500);
    Idle();
    EXPECT_EQ(owner_.waits.size(), 3u);  // the timer is gone
}

}  // namespace
}  // namespace transfertest
