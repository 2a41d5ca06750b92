/*
 * Drives whole downloads and uploads of the transfer operation against a fake connection, without
 * a server. A test starts a run, checks the last command the operation sent, plays the server by
 * calling the operation's sink, and calls Idle so that pending work runs before the next check.
 * Commands listed in the fake's answers are answered by the fake, and the others wait for the
 * test, which is how a test stops a run at a chosen question. Time moves only when the test
 * advances its clock, so timers and abort waits are stepped by hand. The outcome is read from the
 * recording owner, the prompts, the files on disk and the session's stored restart record.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "src/operations/transfer/CutUploadRemoval.h"
#include "src/operations/transfer/restart/SessionRestartRecord.h"
#include "tests/operations/transfer_fixture.h"

namespace transfertest {
namespace {

// Given to OnRead as the end of the data. It does not tell whether the file is whole: Deliver ends
// a complete file with it, and the "cut short" case ends 3 of 10 bytes with it too.
constexpr uint32_t kDataClosed = 0xE0000019;
// 2023-11-14 22:13:20 UTC as a FILETIME.
constexpr uint64_t kSomeTime = 116444736000000000ULL + 1700000000ULL * 10000000ULL;
// Lies below the 116444736000000000 offset of the Unix epoch, so converting it like an ordinary
// time would give a date before 1970.
constexpr uint64_t kUnknownDate = 94354848000000000ULL;

// A missing file gives 0, because the structure starts zeroed and stat leaves it so on failure.
// Where a test expects 0 as a real stamp, it also reads the file's contents to prove that the file
// is there.
int64_t ModifiedSeconds(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

// While it lives, every write that would grow a file fails ("file too large"), as a full disk's
// writes do.
class NoRoomForFiles {
  public:
    NoRoomForFiles() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Growing a file past the limit raises SIGXFSZ, whose default action ends the process.
        // Ignored, the signal lets the write return an error that the operation can handle, so
        // this has to come before the limit is lowered.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes to 0. The hard limit keeps its value, since an unprivileged
        // process could not raise it again in the destructor.
        rlimit none = saved_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // Undoes the constructor in reverse, so the signal stays ignored until files may grow again.
    // Both settings hold for the whole process, so the object's scope should be kept as short as
    // the failing writes.
    ~NoRoomForFiles() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the handler a second time, possibly while another
    // instance still counts on them.
    NoRoomForFiles(const NoRoomForFiles&) = delete;
    NoRoomForFiles& operator=(const NoRoomForFiles&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// Drives one accepted RETR to its end with the given chunks.
void Deliver(TransferTest& t, IConnectionSink& sink, FakeConnection& conn, uint32_t side,
             std::vector<std::string> chunks) {
    // The sink hears of the accepted open before any data. Each chunk is then queued before the
    // OnRead that announces it, because the operation fetches the bytes from the connection while
    // handling that call.
    sink.OnOpenFile(side, 0);
    for (auto& chunk : chunks) {
        conn.chunks.push_back(chunk);
        sink.OnRead(side, 0);
    }
    sink.OnRead(side, kDataClosed);
    sink.OnCloseFile(side, 0);
}

class TransferFlowTest : public TransferTest {
  public:
    using TransferTest::Idle;
};

// Opening the local file for overwriting would empty it, so that must wait until the server has
// accepted the RETR. Here the server refuses, and the old contents have to survive both the start
// of the run and the refusal.
TEST_F(TransferFlowTest, RefusedRetrKeepsTheExistingFileByteForByte) {
    WriteFile(Local("a.bin"), "precious old bytes");
    StartDownload({&Remote("a.bin", 5)}, OverwriteMode::Always);
    ASSERT_EQ(LastCommand(), "OPEN a.bin flags=21 offset=0");
    EXPECT_EQ(ReadFile(Local("a.bin")), "precious old bytes");  // nothing opened yet
    Sink().OnOpenFile(Side(), 0xE0000550);
    Idle();
    EXPECT_EQ(ReadFile(Local("a.bin")), "precious old bytes");
    EXPECT_EQ(owner_.completions, 1);
    // The run reports its own failure code, not the 0xE0000550 the server's refusal came with.
    EXPECT_EQ(owner_.result, 0xE000001Cu);
    EXPECT_TRUE(owner_.returned);
}

TEST_F(TransferFlowTest, DownloadWritesTheDataAndStampsOnlyKnownTimes) {
    struct Case {
        int32_t type;
        std::vector<std::string> chunks;
        std::string expected;
        uint64_t lastWrite;
        bool sizeAnswered;  // the one-item listing is refused either way
        bool stamped;
    };
    // The second case splits a CR LF pair between two reads, so the CR has to be carried over to
    // the next chunk. Its 14 bytes on the wire become 12 in the file, whereas type 2 keeps
    // "bin\r\n" as it came.
    const Case cases[] = {
        {2, {"bin\r\n", "ary"}, "bin\r\nary", kSomeTime, false, true},
        {1, {"line1\r", "\nline2\r\n"}, "line1\nline2\n", kSomeTime, false, true},
        {2, {"12345"}, "12345", kUnknownDate, false, false},  // the listing's "no date" mark
        {2, {"12345"}, "12345", 0, false, false},
        // SIZE tells the length only: the time the item was listed with stays (a server that
        // refuses "LIST -L name" but answers SIZE).
        {2, {"12345"}, "12345", kSomeTime, true, true},
        {2, {"12345"}, "12345", 0, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "f" + std::to_string(n++) + ".txt";
        owner_ = RecordingOwner();
        // Leaving SIZE without an answer keeps the run waiting there, so that the test can give
        // the size itself; with the refusal in place the run passes straight on to the open.
        Script = [&c](FakeConnection& f) {
            f.answers["CWD"] = 0;
            f.answers["ATTR"] = 0xE0000550;
            if (!c.sizeAnswered) {
                f.answers["SIZE"] = 0xE0000550;
            }
        };
        StartDownload({&Remote(name, c.expected.size(), c.lastWrite)}, OverwriteMode::Always,
                      c.type);
        if (c.sizeAnswered) {
            ASSERT_EQ(LastCommand(), "SIZE " + name);
            Sink().OnGetSize(Side(), 0, static_cast<uint32_t>(c.expected.size()), 0);
            Idle();
        }
        Deliver(*this, Sink(), *conn_, Side(), c.chunks);
        Idle();
        EXPECT_EQ(ReadFile(Local(name)), c.expected);
        EXPECT_EQ(owner_.result, 0u);
        // The summary counts the file's bytes, not the wire's CR LF pairs.
        EXPECT_TRUE(owner_.Logged(std::to_string(c.expected.size()) + " bytes transferred"));
        // Works out to 1700000000, the seconds since 1970 that kSomeTime stands for. A file that
        // was not stamped carries the time of the test run instead, so the comparison below yields
        // false for it.
        const int64_t stamp = static_cast<int64_t>((kSomeTime - 116444736000000000ULL) / 10000000);
        EXPECT_EQ(ModifiedSeconds(Local(name)) == stamp, c.stamped);
    }
}

// Three ways of stopping after 3 of 10 bytes must leave the same result: the partial data is kept,
// and its time is set so old that the file cannot pass for a finished copy.
TEST_F(TransferFlowTest, ADownloadLeftIncompleteLooksOlderThanAnyListedTime) {
    struct Case {
        const char* name;
        std::function<void()> end;  // after "123" of the 10 bytes arrived
    };
    const Case cases[] = {
        {"cut short",
         [this] {
             Sink().OnRead(Side(), kDataClosed);
             Sink().OnCloseFile(Side(), 0);
         }},
        {"data failed",
         [this] {
             Sink().OnRead(Side(), 0xE0000001);
             Sink().OnCloseFile(Side(), 0);
         }},
        {"cancelled",
         [this] {
             // The fake answers the ABOR by itself here, but the operation also waits on the clock
             // before it lets go, so the time has to move on before the final Idle.
             conn_->answers["ABOR"] = 0;
             operation_->Abort();
             Idle();
             clock_.advance(600);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "cut" + std::to_string(n++) + ".bin";
        owner_ = RecordingOwner();
        StartDownload({&Remote(name, 10, kSomeTime)}, OverwriteMode::Always);
        Sink().OnOpenFile(Side(), 0);
        conn_->chunks.push_back("123");
        Sink().OnRead(Side(), 0);
        c.end();
        Idle();
        EXPECT_EQ(ReadFile(Local(name)), "123");
        // The item was listed with 1700000000 seconds, so 0 shows that neither the listed time nor
        // the time of writing was left on the file.
        EXPECT_EQ(ModifiedSeconds(Local(name)), 0);  // 1970-01-01 00:00:00 UTC
    }
}

// The local file holds 5 of the server's 10 bytes, so the open asks for offset 5 and the server
// sends just the remaining "67890". The old half must be appended to, not overwritten.
TEST_F(TransferFlowTest, ResumeAppendsAtTheTargetsSize) {
    WriteFile(Local("r.bin"), "12345");
    Script = [](FakeConnection& c) {
        c.answers["CWD"] = 0;
        c.answers["ATTR"] = 0xE0000001;  // falls back to SIZE, which the test answers
    };
    StartDownload({&Remote("r.bin", 10)}, OverwriteMode::Resume);
    ASSERT_EQ(LastCommand(), "SIZE r.bin");
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    ASSERT_EQ(LastCommand(), "OPEN r.bin flags=21 offset=5");
    Deliver(*this, Sink(), *conn_, Side(), {"67890"});
    Idle();
    EXPECT_EQ(ReadFile(Local("r.bin")), "1234567890");
    EXPECT_EQ(owner_.result, 0u);
}

// Local and remote size are both 10, which leaves nothing to resume. The file counts as skipped,
// yet the run still succeeds with result 0, and no OPEN has to be answered.
TEST_F(TransferFlowTest, ResumeModeSkipsACompleteTargetWithoutAsking) {
    WriteFile(Local("done.bin"), "1234567890");
    Script = [](FakeConnection& c) {
        c.answers["CWD"] = 0;
        c.answers["ATTR"] = 0xE0000001;
    };
    StartDownload({&Remote("done.bin", 10)}, OverwriteMode::Resume);
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    EXPECT_EQ(prompts_.overwriteQuestions, 0);
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0u);
    EXPECT_EQ(operation_->GetSkippedCount(), 1);
    EXPECT_EQ(ReadFile(Local("done.bin")), "1234567890");
}

TEST_F(TransferFlowTest, ALocalWriteErrorCancelsTheRun) {
    // No room for the file: every later file would meet the full disk too.
    auto& full = Remote("full", 5);
    full.SetName("full");
    auto& next = Remote("next.bin", 2);
    target_ = nullptr;
    StartDownload({&full, &next}, OverwriteMode::Always);
    ASSERT_EQ(LastCommand(), "OPEN full flags=21 offset=0");
    {
        // The first item's writes fail.
        NoRoomForFiles noRoom;
        // The accepted open, the write and the Idle all stay inside the scope, because the write
        // error has to arise while the limit is in force.
        Sink().OnOpenFile(Side(), 0);
        conn_->chunks.push_back("hello");
        Sink().OnRead(Side(), 0);
        Idle();
    }
    EXPECT_TRUE(owner_.Logged("writing the transfer file"));
    // The server is still sending the refused file, so the transfer has to be aborted on the wire
    // before the run can end.
    EXPECT_EQ(LastCommand(), "ABOR");
    Sink().OnAbort(Side(), 0);
    clock_.advance(600);
    Idle();
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE0000015u);  // cancelled, as the status text says
    // A failure of this one file alone would have moved the run on to the next item, as a refused
    // RETR does.
    EXPECT_FALSE(std::filesystem::exists(Local("next.bin")));
}

TEST_F(TransferFlowTest, UploadConvertsLineEndsAndCompletes) {
    // The middle line already ends in CR LF and must not get a second CR. Seven local bytes
    // therefore grow by two, one for each bare LF, to nine on the wire.
    WriteFile(Local("up.txt"), "a\nb\r\nc\n");
    auto source = std::make_unique<ShellFileObject>(Local("up.txt"));
    StartUpload({source.get()}, OverwriteMode::Always, 1);
    ASSERT_EQ(LastCommand(), "OPEN up.txt flags=12 offset=0");
    Sink().OnOpenFile(Side(), 0);
    // A status of 0 tells the operation that the connection can take data. The fake accepts the
    // whole text in this one call.
    Sink().OnWrite(Side(), 0);
    Idle();
    EXPECT_EQ(conn_->uploaded, "a\r\nb\r\nc\r\n");
    // Having sent the last byte, the operation closes the data connection itself and then waits:
    // the upload counts as done once the server confirms it through OnCloseFile.
    ASSERT_EQ(LastCommand(), "CLOSEFILE");
    Sink().OnCloseFile(Side(), 0);
    Idle();
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0u);
    EXPECT_TRUE(owner_.Logged("7 bytes transferred"));  // the local file's 7, not the wire's 9
}

TEST_F(TransferFlowTest, UploadOverAListedTargetWhoseSizeIsRefusedStillAsks) {
    WriteFile(Local("t.txt"), "new text\n");
    // Neither ATTR nor SIZE gets an answer here, so that the test can let the first succeed and
    // the second fail.
    Script = [](FakeConnection& c) { c.answers["CWD"] = 0; };
    auto source = std::make_unique<ShellFileObject>(Local("t.txt"));
    StartUpload({source.get()}, OverwriteMode::Ask, 1);
    ASSERT_EQ(LastCommand(), "ATTR t.txt");
    // The listing proves that the target exists, with 4 bytes. The refused SIZE afterwards must
    // not be read as proof that the file is missing, or the upload would overwrite it without a
    // question.
    FileAttributes listed;
    listed.SetName("t.txt");
    listed.attributes = kAttributeFile;
    listed.size = 4;
    Sink().OnGetAttributes(Side(), 0, &listed);
    Idle();
    ASSERT_EQ(LastCommand(), "SIZE t.txt");
    Sink().OnGetSize(Side(), 0xE0000550, 0, 0);  // "550 SIZE not allowed in ASCII mode."
    Idle();
    EXPECT_EQ(prompts_.overwriteQuestions, 1);  // not overwritten unasked
    // Still the last command, which shows that no OPEN went out.
    EXPECT_EQ(LastCommand(), "SIZE t.txt");
    EXPECT_EQ(owner_.result, 0xE0000015u);  // the bench's prompt cancels
}

TEST_F(TransferFlowTest, AFailedDataConnectionFailsTheFileUnlessTheLossIsMended) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "connection lost" : "server closed normally");
        owner_ = RecordingOwner();
        // One reconnect is allowed, which is just enough for the variant that loses the
        // connection.
        config_->retryAttempts.SetValue(1);
        WriteFile(Local("d.bin"), "0123456789");
        auto source = std::make_unique<ShellFileObject>(Local("d.bin"));
        StartUpload({source.get()}, OverwriteMode::Always);
        // The fake takes 4 of the 10 bytes and then stops, so the data is incomplete when the next
        // OnWrite reports the failure.
        conn_->writeLimit = 4;
        Sink().OnOpenFile(Side(), 0);
        Sink().OnWrite(Side(), 0);
        Sink().OnWrite(Side(), 10054);
        ASSERT_EQ(LastCommand(), "CLOSEFILE");
        // With the control connection intact there is nothing to reconnect, and the server's
        // positive reply does not outweigh the failed write. The file is skipped, the run fails,
        // and no summary of transferred bytes is logged.
        if (!lost) {
            Sink().OnCloseFile(Side(), 0);  // 226 although the data did not all arrive
            Idle();
            EXPECT_EQ(owner_.result, 0xE000001Cu);
            EXPECT_EQ(operation_->GetSkippedCount(), 1);
            EXPECT_FALSE(owner_.Logged("transferred in"));
            continue;
        }
        // Set before the callbacks, so that the connection already reads as down when the
        // operation reacts to the failed close.
        conn_->connected = false;
        Sink().OnCloseFile(Side(), 0xE0000004);
        Sink().OnDisconnect(Side(), 0xE0000004);
        Idle();
        ASSERT_EQ(LastCommand(), "RECONNECT");
        conn_->connected = true;
        Sink().OnConnectStatus(Side(), 0);
        Idle();
        // The upload begins again from offset 0 although 4 bytes had gone out before the loss.
        ASSERT_EQ(LastCommand(), "OPEN d.bin flags=22 offset=0");
        conn_->writeLimit = UINT32_MAX;
        Sink().OnOpenFile(Side(), 0);
        Sink().OnWrite(Side(), 0);
        Sink().OnCloseFile(Side(), 0);
        Idle();
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, 0u);
        // The second attempt made up for the first, so the file no longer counts as skipped and
        // the run ends clean.
        EXPECT_EQ(operation_->GetSkippedCount(), 0);
    }
}

// Only 4 of 100 bytes have gone out when the run is aborted. The log has to name the remote file
// as incomplete, and the file counts as skipped even before the server answers the ABOR.
TEST_F(TransferFlowTest, AbortedUploadSendsAbor) {
    WriteFile(Local("big.bin"), std::string(100, 'x'));
    auto source = std::make_unique<ShellFileObject>(Local("big.bin"));
    StartUpload({source.get()}, OverwriteMode::Always);
    conn_->writeLimit = 4;
    Sink().OnOpenFile(Side(), 0);
    Sink().OnWrite(Side(), 0);
    operation_->Abort();
    Idle();
    EXPECT_EQ(LastCommand(), "ABOR");
    EXPECT_TRUE(owner_.Logged("File transfer aborted: '/pub/big.bin' is incomplete."));
    EXPECT_EQ(operation_->GetSkippedCount(), 1);
    Sink().OnAbort(Side(), 0);
    // The server's answer alone does not finish the run; the wait that follows it has to run out
    // on the clock as well.
    clock_.advance(600);
    Idle();
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE0000015u);
}

// Ctrl-C while a whole upload's stored size is asked: its answer is still to come on the run's
// connection, so the removal of what an earlier file left there logs in anew rather than send its
// commands behind the question (it would take the question's answer for its own).
TEST_F(TransferFlowTest, TheRemovalNeverSpeaksWhileTheStoredSizeIsAsked) {
    WriteFile(Local("a.bin"), "aaaa");
    WriteFile(Local("b.bin"), "bbbb");
    auto a = std::make_unique<ShellFileObject>(Local("a.bin"));
    auto b = std::make_unique<ShellFileObject>(Local("b.bin"));
    // Telling the run that the targets were absent beforehand means that anything left under those
    // names comes from this run, which makes the cut a.bin a candidate for removal.
    StartUpload({a.get(), b.get()}, OverwriteMode::Always, 2, TransferRunMode::QueueItem,
                KnownTarget{TargetPresence::Absent, -1});
    // Without a canned answer the SIZE question for b.bin stays open, which is the state this test
    // needs at the moment of the abort.
    conn_->answers.erase("SIZE");
    // a.bin: taken, its data lost while the control connection stays: given up part way.
    Sink().OnOpenFile(Side(), 0);
    Sink().OnWrite(Side(), 10054);
    Idle();
    Sink().OnCloseFile(Side(), 0);
    Idle();
    // rfind with position 0 tests for a prefix, so the flags and the offset of the command do not
    // matter here.
    ASSERT_EQ(LastCommand().rfind("OPEN b.bin", 0), 0u) << LastCommand();
    // b.bin: sent whole and taken; its stored size is asked.
    Sink().OnOpenFile(Side(), 0);
    Sink().OnWrite(Side(), 0);
    Idle();
    Sink().OnCloseFile(Side(), 0);
    Idle();
    ASSERT_EQ(LastCommand(), "SIZE b.bin");
    // Taken before the abort, so that index asked is the first command sent after it. The
    // ASSERT_GT below guards that index, as nothing might have been sent at all.
    const size_t asked = conn_->commands.size();
    operation_->Abort();
    Idle();
    ASSERT_GT(conn_->commands.size(), asked);
    EXPECT_EQ(conn_->commands[asked], "DISCONNECT");
}

// The removal of cut uploads names a file only by its full path: a relative folder could lead to
// a namesake elsewhere on the server, which stays.
TEST_F(TransferTest, TheRemovalTakesOnlyFilesNamedByAFullPath) {
    struct Case {
        const char* directory;
        bool removed;
    };
    const Case cases[] = {{"/pub", true}, {"pub", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        auto connection = std::make_unique<FakeConnection>();
        // The connection is moved into the removal below, so its command log is reached through
        // this reference, which stays valid as long as the removal keeps the connection.
        FakeConnection& conn = *connection;
        Script(conn);
        bool done = false;
        CutUploadRemoval removal(
            *session_, std::move(connection), 2, [](const std::string&, int32_t) {}, nullptr,
            [&done] { done = true; });
        // The record is the same in all three cases: written, acknowledged and absent when opened.
        // The directory is the one thing that varies, so it alone decides between removal and
        // refusal.
        TargetRecord record;
        record.written = record.acknowledged = true;
        record.heldAtOpen = KnownTarget{TargetPresence::Absent, -1};
        removal.Start({CutTarget{c.directory, "f.bin", record}});
        Idle();
        // The callback is due even when nothing may be deleted, otherwise whoever waits for the
        // removal would never go on.
        EXPECT_TRUE(done);
        EXPECT_EQ(std::count(conn.commands.begin(), conn.commands.end(), "DELE f.bin"),
                  c.removed ? 1 : 0);
    }
}

// Each change of the stage and of the close ladder is traced from -> to, in order: the ladder
// climbs to the ABOR and stops there once the server answered it.
TEST_F(TransferFlowTest, TraceTellsTheStageAndTheCloseLadderFromTo) {
    WriteFile(Local("big.bin"), std::string(100, 'x'));
    auto source = std::make_unique<ShellFileObject>(Local("big.bin"));
    StartUpload({source.get()}, OverwriteMode::Always);
    conn_->writeLimit = 4;
    // The accepted open accounts for the first traced line, the change from Idle to Data. No
    // OnWrite follows, so all later lines come from the abort.
    Sink().OnOpenFile(Side(), 0);
    operation_->Abort();
    Sink().OnAbort(Side(), 0);
    clock_.advance(600);
    Idle();
    ASSERT_EQ(owner_.completions, 1);
    const std::vector<std::string> expected = {
        "stage: Idle -> Data",
        "close step: None -> Begin",
        "close step: Begin -> SendAbort",
        "close step: SendAbort -> AwaitAbort",
    };
    // Comparing the whole vector also catches a step too many, such as a further rung climbed
    // after the clock passed the wait although the ABOR had been answered.
    EXPECT_EQ(trace_, expected);
}

TEST_F(TransferFlowTest, ReconnectKeepsAFailedRunFailedAndIsCapped) {
    WriteFile(Local("a.bin"), "old");
    StartDownload({&Remote("a.bin", 5), &Remote("b.bin", 5)}, OverwriteMode::Always);
    Sink().OnOpenFile(Side(), 0xE0000550);  // a.bin fails
    Idle();
    // A refused file does not stop the run: the next item is opened at once, and the failure is
    // kept for the final result.
    ASSERT_EQ(LastCommand(), "OPEN b.bin flags=21 offset=0");
    Sink().OnOpenFile(Side(), 0);
    conn_->connected = false;
    Sink().OnDisconnect(Side(), 10054);
    Idle();
    ASSERT_EQ(LastCommand(), "RECONNECT");
    conn_->connected = true;
    Sink().OnConnectStatus(Side(), 0);
    Idle();
    // No byte of b.bin had arrived before the loss, so the whole file is delivered after the
    // reconnect.
    Deliver(*this, Sink(), *conn_, Side(), {"12345"});
    Idle();
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE000001Cu);  // the reconnect did not clear the earlier failure
}

// A run needs at least one item and exactly one session that tells its direction. The first
// operation gets a session but no items, the second an item but both sessions. Each has its own
// operation, so that the first refusal cannot influence the second.
TEST_F(TransferFlowTest, RefusedParametersAreRefusedAtInitialize) {
    SingleServerTransferOperation operation(TransferEnvironment(&app_), clock_);
    ShellFileObject target(Local(""));
    TransferOperationParameters none({}, &target);
    none.sourceSession = session_.get();
    EXPECT_FALSE(operation.Initialize(none));
    SingleServerTransferOperation both(TransferEnvironment(&app_), clock_);
    TransferOperationParameters twoSessions({&Remote("x", 1)}, &target);
    twoSessions.sourceSession = session_.get();
    twoSessions.targetSession = session_.get();
    EXPECT_FALSE(both.Initialize(twoSessions));
}

// Follows the fallback command by command. Entering the path as a folder fails, so the run goes to
// the parent, asks for the size under the bare name because ATTR is refused, and then opens it as
// a file.
TEST_F(TransferTest, ADownloadPathThatIsNoDirectoryIsFetchedAsAFile) {
    auto& named = Remote("maybe", 0);
    named.attributes = 0;  // unknown: taken as a directory first
    // CWD has no canned answer, as the test must refuse the first one and accept the second.
    Script = [](FakeConnection& c) { c.answers["ATTR"] = 0xE0000550; };
    StartDownload({&named}, OverwriteMode::Always);
    ASSERT_EQ(LastCommand(), "CWD /pub/maybe");
    Sink().OnChangeDirectory(Side(), 0xE0000550);
    Idle();
    ASSERT_EQ(LastCommand(), "CWD /pub");
    Sink().OnChangeDirectory(Side(), 0);
    Idle();
    ASSERT_EQ(LastCommand(), "SIZE maybe");
    Sink().OnGetSize(Side(), 0, 2, 0);
    Idle();
    ASSERT_EQ(LastCommand(), "OPEN maybe flags=21 offset=0");
    Deliver(*this, Sink(), *conn_, Side(), {"hi"});
    Idle();
    EXPECT_EQ(ReadFile(Local("maybe")), "hi");
    EXPECT_EQ(owner_.result, 0u);
}

namespace transfertest {
namespace {

FileAttributes Entry(const std::string& name, uint32_t attributes, uint64_t size) {
    FileAttributes entry;
    entry.SetName(name);
    entry.attributes = attributes;
    entry.size = size;
    return entry;
}

TEST_F(TransferTest, DirectoryDownloadListsOnceAndCountsPerTickNotPerEntry) {
    auto& folder = Remote("tree", 0);
    folder.attributes = kAttributeDirectory;
    StartDownload({&folder}, OverwriteMode::Always);
    ASSERT_EQ(LastCommand(), "LIST");
    // The local folder exists before the server has answered the listing, so even an empty remote
    // folder leaves its counterpart.
    EXPECT_TRUE(std::filesystem::is_directory(Local("tree")));
    for (int i = 0; i < 5; ++i) {
        conn_->listing.push_back(Entry("f" + std::to_string(i), kAttributeFile, 1));
    }
    // The entry for the folder itself must be neither counted nor followed: the file count below
    // stays 5, and a walk into "." would not end.
    conn_->listing.push_back(Entry(".", kAttributeDirectory, 0));
    Sink().OnOpenDirectory(Side(), 0);
    // Half a second lets the progress timer fire once while the listing is still open.
    clock_.advance(500);
    Idle();
    Sink().OnCloseDirectory(Side(), 0);
    Idle();
    int counts = 0;
    for (const auto& status : owner_.statuses) {
        counts += status == "5 directory entries retrieved." ? 1 : 0;
    }
    EXPECT_EQ(counts, 2);  // one tick, one end
    EXPECT_EQ(operation_->GetFileCount(), 5);
    ASSERT_EQ(LastCommand(), "OPEN f0 flags=21 offset=0");
    // The command just before the first OPEN is the LIST, so no second CWD went out between them.
    EXPECT_EQ(conn_->commands[conn_->commands.size() - 2], "LIST");  // already in the folder
}

// Downloads /pub/tree holding f0, sub/g0 and f1 by answering each listing and open as it
// comes; gives the directory changes, listings and opens in order.
std::vector<std::string> WalkTree(TransferTest& t, FakeConnection*& conn,
                                  std::function<void()> idle,
                                  std::function<IConnectionSink&()> sink,
                                  std::function<uint32_t()> side) {
    std::map<std::string, std::vector<FileAttributes>> listings = {
        {"tree",
         {Entry("f0", kAttributeFile, 1), Entry("sub", kAttributeDirectory, 0),
          Entry("f1", kAttributeFile, 1)}},
        {"sub", {Entry("g0", kAttributeFile, 1)}},
    };
    std::vector<std::string> seen;
    // CDUP adds nothing here, so the back of this list is the folder a LIST refers to as long as
    // the walk enters a folder by CWD just before listing it.
    std::vector<std::string> entered;  // folders by the last CWD that named one
    size_t done = 0;
    // The bound of 50 rounds stops a run that keeps repeating itself. A normal walk leaves through
    // the break, once the last command is neither a listing nor an open.
    for (int guard = 0; guard < 50 && done < conn->commands.size() + 1; ++guard) {
        for (; done < conn->commands.size(); ++done) {
            const std::string& command = conn->commands[done];
            if (command.rfind("CWD", 0) == 0 || command == "CDUP" || command == "LIST" ||
                command.rfind("OPEN", 0) == 0) {
                // Shortens "OPEN f0 flags=21 offset=0" to "OPEN f0". In a command without flags
                // find gives npos, and substr then keeps the whole text.
                seen.push_back(command.substr(0, command.find(" flags")));
            }
            if (command.rfind("CWD", 0) == 0) {
                // Takes what follows the last slash or blank, so "CWD /pub/tree" and "CWD tree"
                // both give "tree" and find the same listing.
                entered.push_back(command.substr(command.find_last_of("/ ") + 1));
            }
        }
        // A copy, because answering the command makes the operation append to the list, which may
        // move its strings in memory.
        const std::string last = conn->commands.back();
        if (last == "LIST") {
            // The entries are queued before the sink is told that the directory is open. A folder
            // without a prepared listing comes out empty, since operator[] creates the missing
            // entry.
            for (auto& entry : listings[entered.back()]) {
                conn->listing.push_back(entry);
            }
            // Sink and side are asked for afresh at each step through callables, so that no value
            // from before a state change is reused.
            sink().OnOpenDirectory(side(), 0);
            idle();
            sink().OnCloseDirectory(side(), 0);
        } else if (last.rfind("OPEN", 0) == 0) {
            Deliver(t, sink(), *conn, side(), {"x"});
        } else {
            break;
        }
        idle();
    }
    return seen;
}

TEST_F(TransferTest, FilesOfOneFolderShareOneDirectoryChange) {
    struct Case {
        bool relative;
        std::vector<std::string> expected;
    };
    // f1 comes after the folder sub in the listing, which forces the walk to return to tree before
    // opening it. Files that share the current folder, like f0 after the LIST, are opened without
    // another CWD.
    const Case cases[] = {
        {false,
         {"CWD /pub/tree", "LIST", "OPEN f0", "CWD /pub/tree/sub", "LIST", "OPEN g0",
          "CWD /pub/tree", "OPEN f1"}},
        // Relative mode enters the item as given, then moves by name and climbs back by the
        // path it took.
        {true,
         {"CWD /pub/tree", "LIST", "OPEN f0", "CWD sub", "LIST", "OPEN g0", "CWD /pub/tree",
          "OPEN f1", "CWD /home/user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // Clears what the previous case downloaded, so that the files checked at the end come from
        // this case.
        std::filesystem::remove_all(Local("tree"));
        owner_ = RecordingOwner();
        session_->SetDisableDirectoryTreeDetection(c.relative, false);
        Script = [](FakeConnection& conn) {
            conn.answers["CWD"] = 0;
            conn.answers["CDUP"] = 0;
            conn.answers["ATTR"] = 0xE0000550;
            conn.answers["SIZE"] = 0xE0000550;
        };
        auto& folder = Remote("tree", 0);
        folder.attributes = kAttributeDirectory;
        StartDownload({&folder}, OverwriteMode::Always);
        const auto seen = WalkTree(
            *this, conn_, [this] { Idle(); }, [this]() -> IConnectionSink& { return Sink(); },
            [this] { return Side(); });
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(ReadFile(Local("tree/sub/g0")), "x");
        EXPECT_EQ(ReadFile(Local("tree/f1")), "x");
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, 0u);
    }
}

// Moving by name, a folder that is a link the server follows leads into the link's target:
// CDUP from there lands in the target's parent, where f1 would be read from a namesake. The walk
// climbs back by the path it took; where no path is known it stops before naming anything more.
TEST_F(TransferTest, AWalkByNameClimbsBackByThePathItTook) {
    struct Case {
        const char* name;
        const char* item;  // the folder's path as given
        const char* subReply;
        std::vector<std::string> expected;
        uint32_t result;
    };
    // In the first case the walk goes back with the path it had used for tree, not with one
    // derived from the link's target. In the second the replies carry no path, so f1 is given up:
    // opening it from the wrong folder could fetch a different file of the same name.
    const Case cases[] = {
        {"the sub folder is a link",
         "/pub",
         "250 \"/pub/elsewhere/target\" is the current directory.",
         {"CWD /pub/tree", "LIST", "OPEN f0", "CWD sub", "LIST", "OPEN g0", "CWD /pub/tree",
          "OPEN f1"},
         0},
        {"no folder is ever named",
         "",
         "250 Ok.",
         {"CWD tree", "LIST", "OPEN f0", "CWD sub", "LIST", "OPEN g0"},
         0xE000001C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Local("tree"));
        owner_ = RecordingOwner();
        session_->SetDisableDirectoryTreeDetection(false, false);
        session_->SetServerDirectory("");
        const std::string subReply = c.subReply;
        Script = [&subReply](FakeConnection& conn) {
            conn.answers["PWD"] = 0xE0000550;  // refused: the walk moves by name
            conn.answers["CWD"] = 0;
            conn.answers["CDUP"] = 0;
            conn.answers["ATTR"] = 0xE0000550;
            conn.answers["SIZE"] = 0xE0000550;
            // Two levels of replies: this text stands for the commands in general, and the entry
            // for "CWD sub" replaces it for that single command.
            conn.lastReply = "250 Ok.";
            conn.replies["CWD sub"] = subReply;
        };
        auto& folder = Remote("tree", 0);
        folder.attributes = kAttributeDirectory;
        folder.SetPath(c.item);
        StartDownload({&folder}, OverwriteMode::Always);
        const auto seen = WalkTree(
            *this, conn_, [this] { Idle(); }, [this]() -> IConnectionSink& { return Sink(); },
            [this] { return Side(); });
        EXPECT_EQ(seen, c.expected);
        // Both cases fetch g0, since the trouble lies in leaving sub and not in entering it.
        EXPECT_EQ(ReadFile(Local("tree/sub/g0")), "x");
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, c.result);
        EXPECT_EQ(owner_.Logged("the way back out of this folder cannot be told"), c.result != 0);
    }
    session_->SetDisableDirectoryTreeDetection(false, false);
}

TEST_F(TransferTest, SkipModeStillResumesAfterAReconnect) {
    Script = [](FakeConnection& c) {
        c.answers["CWD"] = 0;
        c.answers["ATTR"] = 0xE0000001;
    };
    // No target at first; the partial file the lost connection leaves must be resumed, not
    // skipped as an existing target.
    StartDownload({&Remote("part.bin", 10)}, OverwriteMode::Skip);
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    ASSERT_EQ(LastCommand(), "OPEN part.bin flags=21 offset=0");
    Sink().OnOpenFile(Side(), 0);
    // Three bytes reach the disk before the loss, and it is this count that comes back as offset=3
    // in the second OPEN.
    conn_->chunks.push_back("abc");
    Sink().OnRead(Side(), 0);
    conn_->connected = false;
    Sink().OnDisconnect(Side(), 10054);
    Idle();
    conn_->connected = true;
    Sink().OnConnectStatus(Side(), 0);
    Idle();
    // The size is asked again after the reconnect, as the decision about the existing local file
    // is made anew.
    ASSERT_EQ(LastCommand(), "SIZE part.bin");
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    EXPECT_EQ(LastCommand(), "OPEN part.bin flags=21 offset=3");
    Deliver(*this, Sink(), *conn_, Side(), {"defghij"});
    Idle();
    EXPECT_EQ(ReadFile(Local("part.bin")), "abcdefghij");
}

TEST_F(TransferTest, ALossMidFileIsOneReconnectAndTheResumedRunSucceeds) {
    // With a single attempt allowed, counting the three reports of one loss as separate failures
    // would use up the limit and end the run.
    config_->retryAttempts.SetValue(1);
    Script = [](FakeConnection& c) {
        c.answers["CWD"] = 0;
        c.answers["ATTR"] = 0xE0000001;
    };
    StartDownload({&Remote("cut.bin", 10)}, OverwriteMode::Always);
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    Sink().OnOpenFile(Side(), 0);
    conn_->chunks.push_back("abc");
    Sink().OnRead(Side(), 0);
    // The server drops both connections: the data ends, the close fails, then the disconnect.
    conn_->connected = false;
    Sink().OnRead(Side(), kDataClosed);
    Sink().OnCloseFile(Side(), 0xE0000004);
    Sink().OnDisconnect(Side(), 0xE0000004);
    Idle();
    EXPECT_EQ(std::count(conn_->commands.begin(), conn_->commands.end(), "RECONNECT"), 1);
    // The run must still be open here; had the failed close been taken as the file's end, the
    // owner would already have been told.
    ASSERT_EQ(owner_.completions, 0);
    conn_->connected = true;
    Sink().OnConnectStatus(Side(), 0);
    Idle();
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    // The 3 bytes kept from the first attempt set the offset, and the 7 delivered below complete
    // the 10.
    ASSERT_EQ(LastCommand(), "OPEN cut.bin flags=21 offset=3");
    Deliver(*this, Sink(), *conn_, Side(), {"defghij"});
    Idle();
    EXPECT_EQ(ReadFile(Local("cut.bin")), "abcdefghij");
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0u);
    EXPECT_EQ(operation_->GetSkippedCount(), 0);
}

// In ASCII mode converted line ends make the local length differ from the position in the server's
// file, so 2 local bytes cannot serve as an offset. Resume mode therefore falls back to the
// overwrite question.
TEST_F(TransferTest, ReconnectResumeRestartsAsciiFromTheStart) {
    WriteFile(Local("t.txt"), "ab");
    Script = [](FakeConnection& c) {
        c.answers["CWD"] = 0;
        c.answers["ATTR"] = 0xE0000001;
    };
    StartDownload({&Remote("t.txt", 10)}, OverwriteMode::Resume, 1);
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    EXPECT_EQ(prompts_.overwriteQuestions, 1);  // ASCII never resumes, so mode 4 asks
    EXPECT_EQ(owner_.result, 0xE0000015u);      // the bench's prompt cancels
}

TEST_F(TransferTest, ReconnectsPerFileAreCapped) {
    config_->retryAttempts.SetValue(1);
    StartDownload({&Remote("x.bin", 10)}, OverwriteMode::Always);
    Sink().OnOpenFile(Side(), 0);
    // The first loss uses up the one allowed reconnect. The file is opened again and lost again,
    // and this time the run ends as failed without another attempt.
    Sink().OnDisconnect(Side(), 10054);
    Idle();
    ASSERT_EQ(LastCommand(), "RECONNECT");
    Sink().OnConnectStatus(Side(), 0);
    Idle();
    Sink().OnOpenFile(Side(), 0);
    Sink().OnDisconnect(Side(), 10054);
    Idle();
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE000001Cu);
}

TEST_F(TransferTest, ADirectoryLinkLoopEndsAtTheDepthLimit) {
    // A server whose directory "d" always lists another "d" (a link to itself).
    auto& top = Remote("d", 0);
    top.attributes = kAttributeDirectory;
    StartDownload({&top}, OverwriteMode::Always);
    int levels = 0;
    // The loop has its own bound of 200, so that a missing depth limit shows up as a failed
    // expectation and not as an endless test.
    while (LastCommand() == "LIST" && levels < 200) {
        // Marked as directory and link at once, so the walk does follow it. Each answered LIST
        // leads one level deeper, to another folder of the same name.
        conn_->listing.push_back(Entry("d", kAttributeDirectory | kAttributeLink, 0));
        Sink().OnOpenDirectory(Side(), 0);
        Sink().OnCloseDirectory(Side(), 0);
        Idle();
        ++levels;
    }
    EXPECT_LT(levels, 100);
    EXPECT_TRUE(owner_.Logged("directory tree too deep"));
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(owner_.result, 0xE000001Cu);
}

TEST_F(TransferTest, TheOwnerMayDeleteTheOperationWhenToldOfTheEnd) {
    // The owner gets the address of the test's pointer and not the operation itself, so it can
    // clear that pointer from inside the completion call. The operation must not touch its own
    // members after that call returns.
    owner_.deleteOnComplete = &operation_;
    StartDownload({&Remote("gone.bin", 3)}, OverwriteMode::Always);
    Deliver(*this, Sink(), *conn_, Side(), {"abc"});
    Idle();  // the end comes from a posted message of the operation's own window
    EXPECT_EQ(owner_.completions, 1);
    EXPECT_EQ(operation_, nullptr);
    // Moves time on after the deletion, so that a timer or message left behind would still fire
    // and reach the destroyed object during this test.
    clock_.advance(1000);
    Idle();
}

}  // namespace
}  // namespace transfertest

namespace transfertest {
namespace {

TEST_F(TransferTest, AServerWithoutAWorkingDirectoryIsWalkedByName) {
    session_->SetServerDirectory("");
    StartDownload({&Remote("a.bin", 2)}, OverwriteMode::Always);
    ASSERT_EQ(LastCommand(), "PWD");
    // Refusing PWD switches the session to moving by name. The flag is kept on the session, not
    // just in this run, and the file is then opened by the path it was listed with, without a CWD
    // before it.
    Sink().OnGetCurrentDirectory(Side(), 0xE0000550, nullptr);
    Idle();
    EXPECT_TRUE(session_->GetDisableDirectoryTreeDetection());
    // The item keeps the path it was given; the local file takes only its name.
    ASSERT_EQ(LastCommand(), "OPEN /pub/a.bin flags=21 offset=0");
    Deliver(*this, Sink(), *conn_, Side(), {"ok"});
    Idle();
    EXPECT_EQ(ReadFile(Local("a.bin")), "ok");
    EXPECT_EQ(owner_.result, 0u);
}

}  // namespace
}  // namespace transfertest

namespace transfertest {
namespace {

// The server is asked for "FILE.TXT;3" in both cases, because the version picks the file there.
// The setting affects only the local name, which loses the ";3" unless retention is switched on.
TEST_F(TransferTest, VmsFilesArriveWithoutTheirVersionUnlessKept) {
    struct Case {
        int32_t retain;
        std::string local;
    };
    const Case cases[] = {{0, "FILE.TXT"}, {1, "FILE.TXT;3"}};
    session_->SetOperatingSystemType(kSystemVms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        owner_ = RecordingOwner();
        config_->retainFileVersionNumber.SetValue(c.retain);
        auto& file = Remote("FILE.TXT", 2);
        file.version = 3;
        StartDownload({&file}, OverwriteMode::Always);
        ASSERT_EQ(LastCommand(), "OPEN FILE.TXT;3 flags=21 offset=0");
        Deliver(*this, Sink(), *conn_, Side(), {"ok"});
        Idle();
        EXPECT_EQ(ReadFile(Local(c.local)), "ok");
        std::filesystem::remove(Local(c.local));
    }
}

// The session's setting decides the remote name: 0 keeps it as it is, 1 makes it upper case and 2
// lower case. The local source is opened under its real name each time, and looking at the OPEN is
// enough, so no upload is carried through.
TEST_F(TransferTest, UploadNamesFollowTheSessionsFileSystemCase) {
    WriteFile(Local("MixedCase.Txt"), "1");
    const std::pair<int32_t, std::string> cases[] = {
        {0, "MixedCase.Txt"}, {1, "MIXEDCASE.TXT"}, {2, "mixedcase.txt"}};
    for (const auto& [fileSystemCase, name] : cases) {
        SCOPED_TRACE(name);
        session_->GetConfiguration().fileSystemCase = fileSystemCase;
        auto source = std::make_unique<ShellFileObject>(Local("MixedCase.Txt"));
        StartUpload({source.get()}, OverwriteMode::Always);
        EXPECT_EQ(LastCommand(), "OPEN " + name + " flags=22 offset=0");
    }
}

}  // namespace
}  // namespace transfertest

namespace transfertest {
namespace {

TEST_F(TransferTest, APostponedOverwriteQuestionWaitsUntilPromptsAreAllowed) {
    WriteFile(Local("p.bin"), "old");
    app_.promptsPostponed = true;
    Script = [](FakeConnection& c) {
        c.answers["CWD"] = 0;
        c.answers["ATTR"] = 0xE0000001;
    };
    StartDownload({&Remote("p.bin", 10)}, OverwriteMode::Ask);
    Sink().OnGetSize(Side(), 0, 10, 0);
    Idle();
    EXPECT_EQ(prompts_.overwriteQuestions, 0);
    // One more tick with prompts still held back adds a second 1 to the owner's waits and asks
    // nothing.
    clock_.advance(500);
    Idle();
    EXPECT_EQ(prompts_.overwriteQuestions, 0);
    EXPECT_EQ(owner_.waits, (std::vector<int32_t>{1, 1}));
    app_.promptsPostponed = false;
    // Clearing the flag does not trigger anything by itself. The next tick notices it, reports 0
    // to end the wait, and puts the question.
    clock_.advance(500);
    Idle();
    EXPECT_EQ(owner_.waits, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(prompts_.overwriteQuestions, 1);  // asked now; the test's answer cancels
    EXPECT_EQ(owner_.result, 0xE0000015u);
    EXPECT_EQ(ReadFile(Local("p.bin")), "old");
    clock_.advance(500);
    Idle();
    EXPECT_EQ(owner_.waits.size(), 3u);  // the timer is gone
}

}  // namespace
}  // namespace transfertest

TEST_F(TransferFlowTest, AnUnfinishedRunLeavesItsRestartRecordAndAFinishedOneClearsIt) {
    SessionConfiguration& stored = session_->GetConfiguration();
    // Switches on the saving of restart state, without which the aborted run would not be expected
    // to leave a record.
    saveRestart_ = 1;
    stored.restartParameters = "1\n2\n0\n/pub/old\n/nowhere";  // superseded by this run's record
    WriteFile(Local("big.bin"), std::string(100, 'x'));
    auto source = std::make_unique<ShellFileObject>(Local("big.bin"));
    StartUpload({source.get()}, OverwriteMode::Always);
    conn_->writeLimit = 4;
    Sink().OnOpenFile(Side(), 0);
    Sink().OnWrite(Side(), 0);
    operation_->Abort();
    Idle();
    Sink().OnAbort(Side(), 0);
    clock_.advance(600);
    Idle();
    ASSERT_EQ(owner_.result, 0xE0000015u);
    EXPECT_EQ(stored.restartParameters, "");
    // The older restartParameters field is emptied above, and the new record is read back through
    // the session's configuration.
    const TransferRestartParameters record = GetTransferRestartParameters(stored, nullptr);
    ASSERT_FALSE(record.IsEmpty());
    EXPECT_EQ(record.Values().direction, kRestartUpload);
    EXPECT_EQ(record.Values().sourceKind, kShellFileObjectType);
    EXPECT_EQ(record.Values().targetKind, kFileAttributesType);
    EXPECT_EQ(record.Values().mode, static_cast<int32_t>(TransferRunMode::UploadPaths));
    EXPECT_EQ(record.Values().fileCount, 1);
    // The record holds the target in serialized form, and the kind stored beside it tells the
    // reader which type to rebuild. The buffer needs a name because reading advances it.
    SerializeBuffer target = record.TargetObject();
    const auto folder = ReadRestartObject(record.Values().targetKind, target);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->Equals(*remoteTarget_));
    EXPECT_FALSE(record.DirectoryList().IsEmpty());

    // The same session now completes a different run, which must leave no record that could offer
    // a restart of work already done.
    owner_ = RecordingOwner();
    StartDownload({&Remote("done.bin", 3)}, OverwriteMode::Always);
    Deliver(*this, Sink(), *conn_, Side(), {"abc"});
    Idle();
    ASSERT_EQ(owner_.result, 0u);
    EXPECT_EQ(stored.transferRestartParameters, "");
}

TEST_F(TransferFlowTest, ARestoredRunResumesTheFileItWasMovingWithoutAsking) {
    SessionConfiguration& stored = session_->GetConfiguration();
    saveRestart_ = 1;
    WriteFile(Local("big.bin"), std::string(100, 'x'));
    auto source = std::make_unique<ShellFileObject>(Local("big.bin"));
    StartUpload({source.get()}, OverwriteMode::Always);
    conn_->writeLimit = 4;
    Sink().OnOpenFile(Side(), 0);
    Sink().OnWrite(Side(), 0);
    operation_->Abort();
    Idle();
    Sink().OnAbort(Side(), 0);
    clock_.advance(600);
    Idle();
    ASSERT_FALSE(stored.transferRestartParameters.empty());

    // The restore takes items, target and options from the record alone.
    Script = [](FakeConnection& c) { c.answers["CWD"] = 0; };
    owner_ = RecordingOwner();
    // Items and target are left out on purpose. An ordinary run without items is refused at
    // Initialize, but in Restore mode they are taken from the record; the session and the
    // connection still have to be supplied.
    TransferOperationParameters params({}, nullptr);
    params.targetSession = session_.get();
    auto connection = std::make_unique<FakeConnection>();
    conn_ = connection.get();
    Script(*conn_);
    params.targetConnection = std::move(connection);
    params.mode = TransferRunMode::Restore;
    // Keeps this run from writing a record of its own, so the check after Run sees just whether
    // the old one was taken.
    params.saveRestartState = 0;
    Run(params);
    EXPECT_EQ(stored.transferRestartParameters, "");  // taken: a second restore has nothing
    ASSERT_EQ(LastCommand(), "ATTR big.bin");
    FileAttributes listed;
    listed.SetName("big.bin");
    listed.attributes = kAttributeFile;
    // The server claims 40 bytes although the first run's fake took 4 per write. The offset of 40
    // below thus shows that the server's size decides where to go on, not what the earlier run had
    // counted.
    listed.size = 40;
    Sink().OnGetAttributes(Side(), 0, &listed);
    Idle();
    ASSERT_EQ(LastCommand(), "SIZE big.bin");
    Sink().OnGetSize(Side(), 0, 40, 0);
    Idle();
    // The first run was set to overwrite, which would mean starting at 0. Being restored turns
    // that into a resume for the file that was under way, and without a question.
    EXPECT_EQ(prompts_.overwriteQuestions, 0);
    EXPECT_EQ(LastCommand().rfind("OPEN big.bin", 0), 0u) << LastCommand();
    EXPECT_NE(LastCommand().find("offset=40"), std::string::npos) << LastCommand();

    // Records that do not fit the run are refused at Initialize.
    const std::string upload = stored.transferRestartParameters;
    struct Case {
        const char* what;
        std::string record;
        bool download;
    };
    // Describes a download, from a remote item to a local one, while the run below supplies a
    // target session and is therefore an upload.
    TransferRestartParameters wrongKinds;
    TransferRestartValues values;
    values.sourceKind = kFileAttributesType;
    values.targetKind = kShellFileObjectType;
    wrongKinds.Set(values, nullptr, SerializeBuffer(), SerializeBuffer(), SerializeBuffer());
    const Case cases[] = {
        {"no record", "", false},
        {"damaged record", "x0200", false},
        {"kinds of the other direction", wrongKinds.ToString(), false},
    };
    for (const Case& c : cases) {
        // The record is put in place before each Initialize, since the operation reads it from the
        // session's configuration and not from the parameters.
        stored.transferRestartParameters = c.record;
        TransferOperationParameters refused({}, nullptr);
        refused.targetSession = session_.get();
        refused.mode = TransferRunMode::Restore;
        SingleServerTransferOperation operation(TransferEnvironment(&app_), clock_);
        EXPECT_FALSE(operation.Initialize(refused)) << c.what;
    }
}

}  // namespace
}  // namespace transfertest
