/*
 * Runs the transfer queue over a session cache and a fake connection, and checks what the queue
 * reports to its sink: a result for each item it ran and one for its end. A test parks a
 * connection in the cache, makes the queue, adds items and starts it; an item's operation takes
 * the parked connection and the cache gets it back for the next item. The test then plays the
 * server through the connection's sink. Queue and operations move on by posted steps, so Idle()
 * has to run before the outcome of an answer can be seen.
 */
#include <sys/stat.h>

#include <set>
#include <utility>

#include "src/connection/session/SessionCache.h"
#include "src/operations/queue/TransferQueue.h"
#include "tests/operations/transfer_fixture.h"
#include "tests/util/UnansweredPrompts.h"

namespace transfertest {
namespace {

// Ends the data in both directions, with opposite meaning: after the chunks of a download it is
// the normal end of the file, while as the answer to a write it means that the upload was cut off.
constexpr uint32_t kDataClosed = 0xE0000019;
constexpr uint32_t kFailed = 0xE000001C;
constexpr uint32_t kCancelled = 0xE0000015;
// 2023-11-14 22:13:20 UTC as a FILETIME.
constexpr uint64_t kSomeTime = 116444736000000000ULL + 1700000000ULL * 10000000ULL;

// Keeps what the queue reports, in the order of the calls. The queue holds a pointer to the sink,
// so a test clears it by assigning a fresh value to the same object.
class RecordingQueueSink final : public IQueueSink {
  public:
    void OnQueueStatus(const char* text) override { statuses.push_back(text); }
    void OnQueueLog(const MessageString* lines, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) {
            // The text is taken by its length and copied, so the entry still holds once the
            // caller's lines are gone.
            logs.emplace_back(lines[i].text, static_cast<size_t>(lines[i].length));
        }
    }
    void OnItemProgress(uintptr_t, int32_t) override {}
    int32_t OnItemComplete(uintptr_t id, int32_t result) override {
        items.emplace_back(id, result);
        // The answer steers the queue: with 1 it goes on to the next item, with 0 it stops after
        // this one and makes no completion call.
        return goOn;
    }
    int32_t OnQueueWaitForPrompt(int32_t) override { return 0; }
    void OnQueueComplete(uint32_t result) override { completions.push_back(result); }
    // Searches status texts and log lines alike, so a test need not know which of the two ways a
    // message took.
    bool Said(const std::string& part) const {
        for (const auto* list : {&statuses, &logs}) {
            for (const auto& line : *list) {
                if (line.find(part) != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    }

    std::vector<std::string> statuses;
    std::vector<std::string> logs;
    std::vector<std::pair<uintptr_t, int32_t>> items;
    std::vector<uint32_t> completions;
    int32_t goOn = 1;
};

class TransferQueueTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        // The plain pointer has to be read before the next line moves the session into the cache,
        // which leaves session_ empty. From then on the cache owns the session, and items name it
        // by sessionId.
        session = session_.get();
        sessionId = cache.Insert("/Work/Site", std::move(session_));
        local = std::make_unique<ShellFileObject>((dir_ / "local").string());
        remoteDir = std::make_unique<FileAttributes>();
        remoteDir->SetName("pub");
        remoteDir->SetPath("/");
        remoteDir->attributes = kAttributeDirectory;
    }
    void TearDown() override {
        // The queue has to go first. It points to sink, which is declared after it and would
        // otherwise be destroyed before it, and its factory uses the clock of the base fixture.
        queue.reset();
        TransferTest::TearDown();
    }

    // Parks a fresh connected fake for the session; the queue's items take it from there.
    FakeConnection& Park() {
        auto connection = std::make_unique<FakeConnection>();
        // The reference is taken before ownership moves on. It stays good as long as the cache or
        // an operation holds the connection, so a test can keep using it from item to item.
        FakeConnection& made = *connection;
        // The scripted answers are set before the connection is parked, so they are in place when
        // an item takes it.
        Script(made);
        std::unique_ptr<Connection> parked = std::move(connection);
        EXPECT_TRUE(cache.ParkConnection(sessionId, parked));
        return made;
    }
    void MakeQueue() {
        queue = std::make_unique<TransferQueue>(
            cache, TransferEnvironment(nullptr), [this](bool serverToServer) {
                // Counted before the lookup, so that the first creation is number 1 and one that
                // yields nothing counts as well. A test can therefore read from made how many
                // items the queue tried to start.
                ++made;
                std::unique_ptr<TransferOperation> operation;
                if (!serverToServer && failCreate.count(made) == 0) {
                    operation = std::make_unique<SingleServerTransferOperation>(
                        TransferEnvironment(GetAppInterface()), clock_);
                }
                return operation;
            });
        ASSERT_TRUE(queue->CreateHelperWindow());
        queue->SetSink(&sink);
    }
    // The item holds bare pointers to the file and to the local directory, so both must outlive
    // the queue's work on it. The fixed transfer type keeps the question about the type from
    // coming up.
    TransferQueueItem Download(FileAttributes& file, uintptr_t id) {
        TransferQueueItem item;
        item.itemId = id;
        item.direction = kQueueTargetToSource;
        item.sourceSessionId = sessionId;
        item.sourceObject = &file;
        item.targetDirectory = local.get();
        item.transferType = 2;
        item.overwriteMode = OverwriteMode::Always;
        return item;
    }
    // The file's content is derived from its name, so a test can tell what arrived: "u.bin" holds
    // "up:u.bin", which is 8 bytes.
    TransferQueueItem Upload(const std::string& name, uintptr_t id) {
        WriteFile(Local(name), "up:" + name);
        // The objects are held by pointer, so the address given to an item stays the same when a
        // later upload makes the vector grow.
        uploads.push_back(std::make_unique<ShellFileObject>(Local(name)));
        TransferQueueItem item;
        item.itemId = id;
        item.direction = kQueueSourceToTarget;
        item.sourceObject = uploads.back().get();
        item.targetSessionId = sessionId;
        item.targetDirectory = remoteDir.get();
        item.transferType = 2;
        item.overwriteMode = OverwriteMode::Always;
        return item;
    }
    // Answers the pending RETR with the data, or refuses it.
    static void Deliver(FakeConnection& conn, const std::string& data, bool refuse = false) {
        IConnectionSink& sink = *conn.Sink();
        const uint32_t side = conn.Cookie();
        if (refuse) {
            // A refused open is the whole answer: no data and no close follow it.
            sink.OnOpenFile(side, 0xE0000550);
            return;
        }
        sink.OnOpenFile(side, 0);
        // The data must be waiting in the connection before OnRead announces it. There is no
        // Idle() in here, so the caller can still act before the queue takes its next step.
        conn.chunks.push_back(data);
        sink.OnRead(side, 0);
        sink.OnRead(side, kDataClosed);
        sink.OnCloseFile(side, 0);
    }
    static int CountOf(const FakeConnection& conn, const std::string& prefix) {
        int n = 0;
        for (const auto& command : conn.commands) {
            n += command.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // Declared ahead of the cache because the cache is built from it, and members are initialized
    // in the order of their declaration.
    SessionIdSource ids;
    SessionCache cache{ids, "", &app_};
    Session* session = nullptr;
    uint32_t sessionId = 0;
    std::unique_ptr<ShellFileObject> local;
    std::unique_ptr<FileAttributes> remoteDir;
    std::vector<std::unique_ptr<ShellFileObject>> uploads;
    std::unique_ptr<TransferQueue> queue;
    RecordingQueueSink sink;
    int made = 0;
    std::set<int> failCreate;  // creations (1-based) that give no operation
};

TEST_F(TransferQueueTest, AnEmptyQueueCompletesWithSuccessFromItsFirstStep) {
    MakeQueue();
    // Start only posts the first step, and it is that step which finds nothing to do. The
    // completion therefore comes in Idle(), after the caller has got its return value.
    ASSERT_TRUE(queue->Start());
    EXPECT_TRUE(sink.completions.empty());  // not from inside Start
    EXPECT_FALSE(queue->Start());           // running already
    Idle();
    EXPECT_EQ(sink.completions, std::vector<uint32_t>{0});
    EXPECT_TRUE(queue->IsIdle());
}

TEST_F(TransferQueueTest, AFailedItemDoesNotStopTheQueueWhichEndsWithItsResult) {
    FakeConnection& conn = Park();
    MakeQueue();
    queue->AddItem(Download(Remote("a.bin", 1, kSomeTime), 11));
    queue->AddItem(Download(Remote("b.bin", 1, kSomeTime), 12));
    queue->AddItem(Download(Remote("c.bin", 1, kSomeTime), 13));
    ASSERT_TRUE(queue->Start());
    Idle();
    // Every item runs over the one parked connection: the cache gets it back after each.
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(conn.commands.back(), std::string("OPEN ") + name + ".bin flags=21 offset=0");
        // Only the middle item is refused, so there is a success on either side of the failure.
        Deliver(conn, name, name[0] == 'b');
        Idle();
    }
    EXPECT_EQ(made, 3);
    EXPECT_EQ(ReadFile(Local("a.bin")), "a");
    EXPECT_FALSE(std::filesystem::exists(Local("b.bin")));
    EXPECT_EQ(ReadFile(Local("c.bin")), "c");
    const std::vector<std::pair<uintptr_t, int32_t>> expected = {
        {11, kQueueItemDoneTargetToSource},
        {12, kQueueItemFailed},
        {13, kQueueItemDoneTargetToSource}};
    EXPECT_EQ(sink.items, expected);
    // The last item succeeded, but the failure of the second is kept as the result of the whole
    // queue.
    EXPECT_EQ(sink.completions, std::vector<uint32_t>{kFailed});
    EXPECT_NE(cache.TakeConnection(sessionId), nullptr);  // parked again at the end
}

TEST_F(TransferQueueTest, AnItemThatCannotStartFailsAndTheQueueGoesOnToItsEnd) {
    struct Case {
        const char* name;
        bool noOperation;
        bool noTarget;
        // Zero leaves the item's own session id in place; another value replaces it.
        uint32_t session;
    };
    const Case cases[] = {
        {"no operation made", true, false, 0},
        {"refused by the operation", false, true, 0},
        {"session not in the cache", false, false, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink = RecordingQueueSink();
        // failCreate counts creations from 1, so the count has to start again for each case.
        made = 0;
        failCreate = c.noOperation ? std::set<int>{1} : std::set<int>{};
        FakeConnection& conn = Park();
        MakeQueue();
        TransferQueueItem bad = Download(Remote("bad.bin", 1), 1);
        if (c.noTarget) {
            bad.targetDirectory = nullptr;
        }
        if (c.session != 0) {
            bad.sourceSessionId = c.session;
        }
        // The bad item goes in first, so that the good one can only run if the queue gets past the
        // failure.
        queue->AddItem(bad);
        queue->AddItem(Download(Remote("good.bin", 4), 2));
        ASSERT_TRUE(queue->Start());
        Idle();
        // The good item runs over the connection that the failed one left parked.
        ASSERT_FALSE(conn.commands.empty());
        ASSERT_EQ(conn.commands.back(), "OPEN good.bin flags=21 offset=0");
        Deliver(conn, "good");
        Idle();
        const std::vector<std::pair<uintptr_t, int32_t>> expected = {
            {1, kQueueItemFailed}, {2, kQueueItemDoneTargetToSource}};
        EXPECT_EQ(sink.items, expected);
        EXPECT_EQ(sink.completions, std::vector<uint32_t>{kFailed});
        EXPECT_TRUE(sink.Said("The queued transfer could not be started"));
        EXPECT_NE(cache.TakeConnection(sessionId), nullptr);
    }
}

TEST_F(TransferQueueTest, WithNothingParkedTheItemConnectsByItselfAndItsFailureEndsTheQueue) {
    MakeQueue();
    queue->AddItem(Download(Remote("a.bin", 1), 1));
    ASSERT_TRUE(queue->Start());
    Idle();
    // Nobody answers the item's own attempt to connect. The jump of 600000 ms, ten minutes, lets
    // its waiting run out without a real delay.
    clock_.advance(600000);
    Idle();
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_EQ(sink.items[0].second, kQueueItemFailed);
    ASSERT_EQ(sink.completions.size(), 1u);
    // Only checked to be a failure; which code it carries is left to the way the connecting
    // failed.
    EXPECT_NE(sink.completions[0], 0u);
}

TEST_F(TransferQueueTest, CancelAbortsTheRunningFileWhichIsMarkedIncompleteAndStopsTheQueue) {
    FakeConnection& conn = Park();
    MakeQueue();
    queue->AddItem(Download(Remote("big.bin", 100, kSomeTime), 1));
    queue->AddItem(Download(Remote("next.bin", 1), 2));
    ASSERT_TRUE(queue->Start());
    Idle();
    IConnectionSink& operation = *conn.Sink();
    operation.OnOpenFile(conn.Cookie(), 0);
    // 7 of the 100 listed bytes arrive, so the cancel meets a file that is open and partly
    // written.
    conn.chunks.push_back("partial");
    operation.OnRead(conn.Cookie(), 0);
    ASSERT_TRUE(queue->Cancel());
    Idle();
    // Cancel has only asked for the stop. The abort command goes out in Idle(), and the operation
    // then waits for the server's answer to it, which the next line gives.
    EXPECT_EQ(conn.commands.back(), "ABOR");
    operation.OnAbort(conn.Cookie(), 0);
    clock_.advance(600);
    Idle();
    EXPECT_TRUE(sink.Said("Transfer operation canceled.  Closing connections..."));
    EXPECT_TRUE(sink.Said("File transfer aborted:"));
    EXPECT_TRUE(sink.Said("Transfer operation stopped."));
    // The second item gets no result at all, not even a cancelled one, since it was never begun.
    EXPECT_EQ(sink.items, (std::vector<std::pair<uintptr_t, int32_t>>{{1, kQueueItemCancelled}}));
    EXPECT_EQ(sink.completions, std::vector<uint32_t>{kCancelled});
    EXPECT_EQ(made, 1);  // the next item never started
    EXPECT_EQ(CountOf(conn, "OPEN"), 1);
    struct stat st {};
    // st starts out zeroed, so the time checked next would also be 0 if stat had failed. The
    // return value has to be checked first.
    ASSERT_EQ(::stat(Local("big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 0);      // a cut file looks older than any listed time
    EXPECT_FALSE(queue->Cancel());  // stopped
}

TEST_F(TransferQueueTest, CancelBetweenTwoItemsStartsNoFurtherItem) {
    FakeConnection& conn = Park();
    MakeQueue();
    queue->AddItem(Download(Remote("a.bin", 1), 1));
    queue->AddItem(Download(Remote("b.bin", 1), 2));
    ASSERT_TRUE(queue->Start());
    Idle();
    Deliver(conn, "a");  // the next item's step is now posted
    // The first item is finished and the second has not begun, so there is no file to abort. The
    // step already posted must notice the cancel and end the queue instead of creating another
    // operation.
    ASSERT_TRUE(queue->Cancel());
    Idle();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(sink.completions, std::vector<uint32_t>{kCancelled});
    EXPECT_EQ(sink.items.size(), 1u);
}

TEST_F(TransferQueueTest, ASinkThatSaysStopLeavesTheQueueIdleWithoutCompletion) {
    FakeConnection& conn = Park();
    MakeQueue();
    // Set before the start, so that the very first item result is answered with stop.
    sink.goOn = 0;
    queue->AddItem(Download(Remote("a.bin", 1), 1));
    queue->AddItem(Download(Remote("b.bin", 1), 2));
    ASSERT_TRUE(queue->Start());
    Idle();
    Deliver(conn, "a");
    Idle();
    EXPECT_EQ(made, 1);
    // Unlike Cancel, which ends in a completion with kCancelled, a stop asked for by the sink is
    // followed by no further call.
    EXPECT_TRUE(sink.completions.empty());
    EXPECT_TRUE(queue->IsIdle());
}

TEST_F(TransferQueueTest, UploadsReportTheirOwnDirection) {
    FakeConnection& conn = Park();
    MakeQueue();
    queue->AddItem(Upload("u.bin", 7));
    ASSERT_TRUE(queue->Start());
    Idle();
    // Uploads open with flags=22, where the downloads in these tests show flags=21.
    ASSERT_EQ(conn.commands.back(), "OPEN u.bin flags=22 offset=0");
    conn.Sink()->OnOpenFile(conn.Cookie(), 0);
    conn.Sink()->OnWrite(conn.Cookie(), 0);
    Idle();
    conn.Sink()->OnCloseFile(conn.Cookie(), 0);
    Idle();
    EXPECT_EQ(conn.uploaded, "up:u.bin");
    // The result names the direction the item ran in, so a sink can tell a finished upload from a
    // finished download without looking up the item.
    EXPECT_EQ(sink.items,
              (std::vector<std::pair<uintptr_t, int32_t>>{{7, kQueueItemDoneSourceToTarget}}));
    EXPECT_EQ(sink.completions, std::vector<uint32_t>{0});
}

// Answers the question for the transfer type with binary, for all files, and counts how often it
// was put.
class TypeQuestions final : public UnansweredPrompts {
  public:
    int ChooseTransferType(int& transferType, bool& forAll, std::string_view) override {
        ++asked;
        transferType = kTransferTypeBinary;
        forAll = true;  // "Bi[n]ary for all undefined file types"
        return 1;
    }
    int asked = 0;
};

// A type chosen "for all undefined file types" during one item holds for the items after it:
// the question comes once per queue.
TEST_F(TransferQueueTest, ATypeChosenForAllHoldsForTheLaterItems) {
    config_->transferType.SetValue(0);  // nothing decides the type of an unknown extension
    TypeQuestions questions;
    // The app now points to a local object. The last line of the test puts the fixture's prompts
    // back before that object goes out of scope.
    app_.prompts = &questions;
    FakeConnection& conn = Park();
    MakeQueue();
    for (const char* name : {"a.xyz", "b.xyz", "c.xyz"}) {
        // The first letter serves as the id, which gives the three items the distinct ids 97, 98
        // and 99.
        TransferQueueItem item = Download(Remote(name, 1), name[0]);
        // -1 leaves the type open, in place of the fixed one from Download, so that each item
        // would have to ask if the first answer were not carried over.
        item.transferType = -1;
        queue->AddItem(item);
    }
    ASSERT_TRUE(queue->Start());
    Idle();
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(conn.commands.back(), std::string("OPEN ") + name + ".xyz flags=21 offset=0");
        Deliver(conn, name);
        Idle();
    }
    EXPECT_EQ(questions.asked, 1);
    EXPECT_EQ(sink.completions, std::vector<uint32_t>{0});
    app_.prompts = &prompts_;
}

// A partial copy of an upload is newer than the whole local file, so a later compare would take
// it for the newer side: an upload that the item gave up on part way is removed from the server
// before the item ends. A file the server refused or took whole stays.
TEST_F(TransferQueueTest, AnUploadGivenUpPartWayIsRemovedFromTheServer) {
    enum class End { Whole, Refused, DataLost, Cancelled, CancelledWhileChecked };
    constexpr KnownTarget kAbsent{TargetPresence::Absent, -1};
    struct Case {
        const char* name;
        End end;
        // This decides about the removal: the same lost connection removes the file where it was
        // known to be absent before, and leaves it where nothing was known.
        KnownTarget known;  // what the owner found on the server before
        int32_t itemResult;
        uint32_t queueResult;
        bool removed;
    };
    const Case cases[] = {
        {"sent whole", End::Whole, kAbsent, kQueueItemDoneSourceToTarget, 0, false},
        {"refused by the server", End::Refused, kAbsent, kQueueItemFailed, kFailed, false},
        {"data connection lost", End::DataLost, kAbsent, kQueueItemFailed, kFailed, true},
        {"cancelled", End::Cancelled, kAbsent, kQueueItemCancelled, kCancelled, true},
        // Nothing known of what was there: it may be an old file the server kept aside.
        {"lost, nothing known before", End::DataLost, {}, kQueueItemFailed, kFailed, false},
        // Sent whole and taken: Ctrl-C while its stored size is asked cuts nothing.
        {"cancelled while checked", End::CancelledWhileChecked, kAbsent, kQueueItemCancelled,
         kCancelled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink = RecordingQueueSink();
        FakeConnection& conn = Park();
        conn.answers["SIZE"] = 0;  // what the server holds of the file after its end
        if (c.end == End::CancelledWhileChecked) {
            // Without a prepared answer the SIZE command stays pending, which holds the item in
            // its check for as long as the test needs.
            conn.answers.erase("SIZE");  // the answer is still to come
        }
        // 8 is the length of "up:u.bin", so the stored size confirms a whole upload. In the other
        // cases the server reports 0 bytes for the file.
        conn.storedSize = c.end == End::Whole ? 8 : 0;
        conn.answers["DELE"] = 0;
        MakeQueue();
        TransferQueueItem item = Upload("u.bin", 7);
        item.knownTarget = c.known;
        queue->AddItem(item);
        ASSERT_TRUE(queue->Start());
        Idle();
        ASSERT_EQ(conn.commands.back(), "OPEN u.bin flags=22 offset=0");
        IConnectionSink& operation = *conn.Sink();
        const uint32_t side = conn.Cookie();
        switch (c.end) {
            case End::Whole:
            case End::DataLost:
                operation.OnOpenFile(side, 0);
                // The two cases part only here: the same open and close surround either a write
                // that went through or one that lost its data connection.
                operation.OnWrite(side, c.end == End::Whole ? 0 : kDataClosed);
                Idle();
                operation.OnCloseFile(side, 0);
                break;
            case End::Refused:
                operation.OnOpenFile(side, 0xE0000550);
                break;
            case End::CancelledWhileChecked:
                operation.OnOpenFile(side, 0);
                operation.OnWrite(side, 0);
                Idle();
                // The upload itself is over with this close. What is still open is the check of
                // the stored size, and the cancel is placed right in it.
                operation.OnCloseFile(side, 0);
                Idle();
                ASSERT_EQ(conn.commands.back(), "SIZE u.bin");
                ASSERT_TRUE(queue->Cancel());
                Idle();
                clock_.advance(600);
                Idle();
                // Nothing goes out while the answer is still to come.
                EXPECT_EQ(conn.commands.back(), "SIZE u.bin");
                break;
            case End::Cancelled:
                operation.OnOpenFile(side, 0);
                // The file is open on the server but nothing has been confirmed as written, which
                // already counts as given up part way.
                ASSERT_TRUE(queue->Cancel());
                Idle();
                operation.OnAbort(side, 0);
                clock_.advance(600);
                break;
        }
        // Shared by all the ends: it runs what the last answer or the moved clock has set off,
        // including the removal of the file, before anything is checked.
        Idle();
        EXPECT_EQ(CountOf(conn, "DELE u.bin"), c.removed ? 1 : 0);
        // The message and the DELE belong together: each appears exactly in the cases where the
        // file is removed.
        EXPECT_EQ(sink.Said("'/pub/u.bin' is incomplete"), c.removed);
        EXPECT_EQ(sink.items, (std::vector<std::pair<uintptr_t, int32_t>>{{7, c.itemResult}}));
        EXPECT_EQ(sink.completions, std::vector<uint32_t>{c.queueResult});
        EXPECT_NE(cache.TakeConnection(sessionId), nullptr);  // parked again
        // The old queue is gone before the next round replaces the sink's content and parks
        // another connection.
        queue.reset();
    }
}

}  // namespace
}  // namespace transfertest
