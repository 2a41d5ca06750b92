// The compare: how a pair is classified (times at the precision the listing shows, sizes, kinds),
// how remote names pair with local ones, a whole compare of a local tree with a fake server, and
// a cancel at every point where a callback could come next.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include "platform/EventLoop.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingDateSystemTime.h"
#include "src/connection/session/SessionCache.h"
#include "src/operations/compare/ComparisonCache.h"
#include "src/operations/compare/ComparisonStatus.h"
#include "src/operations/compare/PairDisplay.h"
#include "src/operations/compare/PairNameIndex.h"
#include "src/operations/compare/SingleServerCompareOperation.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"
#include "src/store/FileTypeManager.h"
#include "src/store/SynchronizeTask.h"
#include "src/util/IPrompts.h"
#include "tests/common/CapturedWarnings.h"
#include "tests/common/PrivateHives.h"
#include "tests/operations/remote_fixture.h"
#include "tests/util/UnansweredPrompts.h"

namespace comparetest {
namespace {

using remotetest::FakeServer;

constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
// 2023-11-14 00:00:00 UTC, a midnight.
constexpr int64_t kMidnight = 1699920000;

// The FILETIME of kMidnight plus the given time of day (any sign) and milliseconds.
uint64_t At(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds = 0) {
    const int64_t unix = kMidnight + (hours * 60 + minutes) * 60 + seconds;
    return kUnixEpoch + static_cast<uint64_t>(unix) * kTicksPerSecond +
           static_cast<uint64_t>(milliseconds) * (kTicksPerSecond / 1000);
}

class CompareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("compare");
        dir_ = hives_->Dir();
        ASSERT_FALSE(dir_.empty());
        config_ = std::make_unique<GlobalConfiguration>(&app_);
        app_.configuration = config_.get();
        app_.startDirectory = dir_.string();
        SessionConfiguration configuration(&app_, 1);
        int32_t type = 0;
        ASSERT_TRUE(configuration.SetFromURL("ftp://ftp.example.com/", &type));
        auto session = std::make_unique<Session>(configuration, &app_, clock_);
        session->SetOperatingSystemType(kSystemUnix);
        session->SetTimeZone("UTC");
        session->SetServerDirectory("/");
        session_ = session.get();
        sessionId_ = cache_.Insert("/Work/Site", std::move(session));
    }
    void TearDown() override {
        config_.reset();
        hives_.reset();
    }

    std::optional<PrivateHives> hives_;
    std::filesystem::path dir_;
    platform::FakeClock clock_;
    platform::EventLoop loop_{clock_};
    StandInApp app_;
    std::unique_ptr<GlobalConfiguration> config_;
    SessionIdSource ids_;
    SessionCache cache_{ids_, "", &app_};
    Session* session_ = nullptr;
    uint32_t sessionId_ = 0;
};

// ---- Classification ----

struct Side {
    char kind;  // 'f' file, 'd' directory, '-' missing
    uint64_t time = 0;
    uint64_t size = 0;
    TimePrecision precision = TimePrecision::kSecond;  // what the listing line showed
};

struct StatusCase {
    const char* note;
    Side local;   // the source
    Side remote;  // the target
    uint32_t status;
    const char* text;
    int32_t taskType = SynchronizeTask::kUpload;
    int32_t transferType = kTransferTypeBinary;
    int32_t system = kSystemUnix;
    int64_t sizeAnswer = 0;  // what SIZE told of the target (0: nothing)
    bool localLink = false;  // the local side is a symbolic link
};

TEST_F(CompareTest, PairsAreClassifiedAtThePrecisionTheListingShows) {
    using T = SynchronizeTask;
    const uint64_t unknown = kUnknownListingDate;
    constexpr TimePrecision kNoTime = TimePrecision::kUnknown;
    constexpr TimePrecision kMinutes = TimePrecision::kMinute;
    constexpr TimePrecision kDays = TimePrecision::kDay;
    const StatusCase cases[] = {
        // A listed time with seconds: compared to the second.
        {"seconds, below a second apart",
         {'f', At(12, 34, 56, 700), 5},
         {'f', At(12, 34, 56), 5},
         kComparisonIdentical,
         "Identical times, Identical sizes"},
        {"seconds, source a second later",
         {'f', At(12, 34, 57), 5},
         {'f', At(12, 34, 56), 5},
         kComparisonSourceNewer,
         "Source is more recent, Identical sizes"},
        {"seconds, target a second later",
         {'f', At(12, 34, 55), 5},
         {'f', At(12, 34, 56), 5},
         kComparisonTargetNewer,
         "Target is more recent, Identical sizes"},
        // A listed time on a whole minute: the local time counts to the minute.
        {"minutes, same minute",
         {'f', At(12, 34, 59), 5},
         {'f', At(12, 34, 0), 5, kMinutes},
         kComparisonIdentical,
         "Identical times, Identical sizes"},
        {"minutes, source a minute later",
         {'f', At(12, 35, 0), 5},
         {'f', At(12, 34, 0), 5, kMinutes},
         kComparisonSourceNewer,
         "Source is more recent, Identical sizes"},
        {"minutes, target a minute later",
         {'f', At(12, 33, 59), 5},
         {'f', At(12, 34, 0), 5, kMinutes},
         kComparisonTargetNewer,
         "Target is more recent, Identical sizes"},
        // A line that shows seconds counts them, whole minute or not.
        {"seconds on a whole minute",
         {'f', At(12, 34, 30), 5},
         {'f', At(12, 34, 0), 5},
         kComparisonSourceNewer,
         "Source is more recent, Identical sizes"},
        // A time of day counts to the minute, the first minute of a day too.
        {"minutes at midnight, changed later that day",
         {'f', At(15, 0, 0), 5},
         {'f', At(0, 0, 0), 5, kMinutes},
         kComparisonSourceNewer,
         "Source is more recent, Identical sizes"},
        {"minutes at midnight, same minute",
         {'f', At(0, 0, 59), 5},
         {'f', At(0, 0, 0), 5, kMinutes},
         kComparisonIdentical,
         "Identical times, Identical sizes"},
        // A date shown without a time: only the day counts.
        {"days, same day",
         {'f', At(15, 0, 0), 5},
         {'f', At(0, 0, 0), 5, kDays},
         kComparisonIdentical,
         "Identical times, Identical sizes"},
        {"days, source a day later",
         {'f', At(25, 0, 0), 5},
         {'f', At(0, 0, 0), 5, kDays},
         kComparisonSourceNewer,
         "Source is more recent, Identical sizes"},
        {"days, target a day later",
         {'f', At(-1, 0, 0), 5},
         {'f', At(0, 0, 0), 5, kDays},
         kComparisonTargetNewer,
         "Target is more recent, Identical sizes"},
        // Equal times: the sizes are told, and never change the result, whatever the task.
        {"sizes differ, upload",
         {'f', At(1, 2, 3), 6},
         {'f', At(1, 2, 3), 5},
         kComparisonIdentical,
         "Identical times, Target is smaller"},
        {"sizes differ, download",
         {'f', At(1, 2, 3), 4},
         {'f', At(1, 2, 3), 5},
         kComparisonIdentical,
         "Identical times, Source is smaller",
         T::kDownload},
        {"sizes differ, both ways",
         {'f', At(1, 2, 3), 4},
         {'f', At(1, 2, 3), 5},
         kComparisonIdentical,
         "Identical times, Source is smaller",
         T::kBothWays},
        // A time that could not be read says nothing of which side is newer, and sizes that
        // differ do not either (in ASCII on a server with other line ends they differ for the
        // same text): the pair is copied in neither direction.
        {"sizes differ, time not listed",
         {'f', At(1, 2, 3), 4},
         {'f', unknown, 5, kNoTime},
         kComparisonInvalid,
         "Time unknown, Source is smaller"},
        {"time not listed, same size",
         {'f', At(1, 2, 3), 5},
         {'f', unknown, 5, kNoTime},
         kComparisonInvalid,
         "Time unknown, Identical sizes"},
        {"time not listed, download",
         {'f', At(1, 2, 3), 4},
         {'f', unknown, 5, kNoTime},
         kComparisonInvalid,
         "Time unknown, Source is smaller",
         T::kDownload},
        // A local file may really be dated 1900-01-01 00:00:00, the value an unreadable listed
        // time is shown with: it is a time like any other.
        {"local file of 1900",
         {'f', unknown, 6},
         {'f', At(1, 2, 3), 5},
         kComparisonTargetNewer,
         "Target is more recent, Target is smaller"},
        {"local file of 1900, download",
         {'f', unknown, 6},
         {'f', At(1, 2, 3), 5},
         kComparisonTargetNewer,
         "Target is more recent, Target is smaller",
         T::kDownload},
        {"ascii on a Windows server",
         {'f', At(1, 2, 3), 4},
         {'f', unknown, 5, kNoTime},
         kComparisonInvalid,
         "Time unknown, Source is smaller",
         T::kUpload,
         kTransferTypeASCII,
         kSystemWindowsNt},
        {"ascii on a Unix server",
         {'f', At(1, 2, 3), 4},
         {'f', unknown, 5, kNoTime},
         kComparisonInvalid,
         "Time unknown, Source is smaller",
         T::kUpload,
         kTransferTypeASCII,
         kSystemUnix},
        {"binary on a Windows server",
         {'f', At(1, 2, 3), 4},
         {'f', unknown, 5, kNoTime},
         kComparisonInvalid,
         "Time unknown, Source is smaller",
         T::kUpload,
         kTransferTypeBinary,
         kSystemWindowsNt},
        // A size from SIZE goes before the listed one; a SIZE of 0 tells nothing.
        {"SIZE tells the size the listing does not",
         {'f', At(1, 2, 4), 9},
         {'f', At(1, 2, 3), 4},
         kComparisonSourceNewer,
         "Source is more recent, Identical sizes",
         T::kUpload,
         kTransferTypeBinary,
         kSystemUnix,
         9},
        {"SIZE tells a larger size",
         {'f', At(1, 2, 2), 9},
         {'f', At(1, 2, 3), 9},
         kComparisonTargetNewer,
         "Target is more recent, Source is smaller",
         T::kUpload,
         kTransferTypeASCII,
         kSystemUnix,
         11},
        {"a SIZE of 0 leaves the listed size",
         {'f', At(1, 2, 4), 4},
         {'f', At(1, 2, 3), 5},
         kComparisonSourceNewer,
         "Source is more recent, Source is smaller",
         T::kUpload,
         kTransferTypeBinary,
         kSystemUnix,
         0},
        // Kinds.
        {"two directories", {'d', At(1, 0, 0)}, {'d', At(2, 0, 0)}, kComparisonIdentical, ""},
        {"file facing a directory",
         {'f', At(1, 0, 0)},
         {'d', At(1, 0, 0)},
         kComparisonInvalid,
         "Source is a file, target a directory"},
        {"directory facing a file",
         {'d', At(1, 0, 0)},
         {'f', At(1, 0, 0)},
         kComparisonInvalid,
         "Source is a directory, target a file"},
        {"source only", {'f', At(1, 0, 0)}, {'-'}, kComparisonSourceOnly, "Source only"},
        {"source directory only", {'d', At(1, 0, 0)}, {'-'}, kComparisonSourceOnly, "Source only"},
        {"target only", {'-'}, {'f', At(1, 0, 0)}, kComparisonTargetOnly, "Target only"},
        {"neither side", {'-'}, {'-'}, kComparisonInvalid, "Invalid"},
        // A local link is never written through; an upload reads through it.
        {"linked file, download",
         {'f', At(1, 0, 0), 5},
         {'f', At(2, 0, 0), 5},
         kComparisonInvalid,
         "The local side is a symbolic link",
         T::kDownload,
         kTransferTypeBinary,
         kSystemUnix,
         0,
         true},
        {"linked folder, both ways",
         {'d', At(1, 0, 0)},
         {'d', At(1, 0, 0)},
         kComparisonInvalid,
         "The local side is a symbolic link",
         T::kBothWays,
         kTransferTypeBinary,
         kSystemUnix,
         0,
         true},
        {"linked file, upload",
         {'f', At(2, 0, 0), 5},
         {'f', At(1, 0, 0), 5},
         kComparisonSourceNewer,
         "Source is more recent, Identical sizes",
         T::kUpload,
         kTransferTypeBinary,
         kSystemUnix,
         0,
         true},
        {"linked file on the local side only, download",
         {'f', At(1, 0, 0), 5},
         {'-'},
         kComparisonSourceOnly,
         "Source only",
         T::kDownload,
         kTransferTypeBinary,
         kSystemUnix,
         0,
         true},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.note);
        session_->SetOperatingSystemType(c.system);
        ComparisonEntry entry;
        entry.sessionCache = &cache_;
        entry.targetSessionId = sessionId_;
        entry.taskType = c.taskType;
        ComparisonNode pair;
        pair.entry = &entry;
        pair.transferType = c.transferType;
        pair.targetSize = c.sizeAnswer;
        pair.localLink = c.localLink;
        if (c.local.kind != '-') {
            pair.source = std::make_unique<FileAttributes>();  // what it is does not matter
            LocalFindData recorded;
            recorded.attributes = c.local.kind == 'd' ? kAttributeDirectory : kAttributeFile;
            recorded.lastWriteTime = c.local.time;
            recorded.size = c.local.size;
            pair.RecordLocal(recorded);
        }
        if (c.remote.kind != '-') {
            auto remote = std::make_unique<FileAttributes>();
            remote->SetName("f");
            remote->SetPath("/pub");
            remote->attributes = c.remote.kind == 'd' ? kAttributeDirectory : kAttributeFile;
            remote->lastWriteTime = c.remote.time;
            remote->lastWritePrecision = c.remote.precision;
            remote->size = c.remote.size;
            pair.target = std::move(remote);
        }
        std::string text = "unchanged";
        EXPECT_EQ(GetComparisonStatus(&pair, text), c.status);
        EXPECT_EQ(text, c.text);
    }
    std::string text;
    EXPECT_EQ(GetComparisonStatus(nullptr, text), kComparisonInvalid);
    EXPECT_EQ(text, "<unknown>");
}

// The type a file's size is asked in: its file type, else the global type; when neither says
// ASCII or binary, the type chosen for all, else the default type; else the user is asked (0).
TEST_F(CompareTest, TheTypeOfASizeFollowsFileTypesThenTheChoiceForAllThenTheDefault) {
    struct Case {
        int32_t fileType;  // of ".dat"; -1: no file type owns it
        int32_t global, remembered, defaultType, expected;
    };
    const Case cases[] = {
        {kTransferTypeASCII, 2, 2, 2, kTransferTypeASCII},
        {0, 2, 2, 1, kTransferTypeBinary},
        {0, 2, -1, 1, kTransferTypeASCII},
        {0, 2, -1, -1, 0},
        {-1, 1, 2, 2, kTransferTypeASCII},
        {-1, 0, -1, 2, kTransferTypeBinary},
        {-1, 0, 1, 2, kTransferTypeASCII},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileType << " " << c.global << " " << c.remembered
                                        << " " << c.defaultType);
        FileTypeManager types;
        if (c.fileType >= 0) {
            ASSERT_GE(types.AddForExtension("dat", c.fileType), 0);
        }
        app_.fileTypes = &types;
        config_->transferType.SetValue(c.global);
        EXPECT_EQ(CompareTransferType(TransferEnvironment(&app_), "report.dat", c.remembered,
                                      c.defaultType),
                  c.expected);
        app_.fileTypes = nullptr;
    }
}

TEST_F(CompareTest, AnEntryAnswersForEachSideByItsKind) {
    const std::string local = (dir_ / "here.txt").string();
    std::ofstream(local) << "12345";
    ComparisonEntry entry;
    entry.sessionCache = &cache_;
    entry.targetSessionId = sessionId_;
    ShellFileObject file(local);
    FileAttributes remote;
    remote.SetPath("/pub");
    remote.SetName("there.txt");
    remote.attributes = kAttributeFile;
    remote.size = 42;

    LocalFindData data;
    ASSERT_TRUE(entry.GetSourceInformation(&file, data));
    EXPECT_EQ(data.size, 5u);
    ASSERT_TRUE(entry.GetTargetInformation(&remote, data));
    EXPECT_EQ(data.size, 42u);
    std::string path;
    ASSERT_TRUE(entry.GetSourcePath(&file, path));
    EXPECT_EQ(path, local);
    ASSERT_TRUE(entry.GetTargetPath(&remote, path));
    EXPECT_EQ(path, "/pub/there.txt");
    // A remote side whose session is not in the cache answers nothing.
    entry.targetSessionId = sessionId_ + 1;
    EXPECT_FALSE(entry.GetTargetInformation(&remote, data));
    EXPECT_FALSE(entry.GetTargetPath(&remote, path));
    EXPECT_FALSE(entry.GetSourceInformation(nullptr, data));

    // A pair's local side answers what was recorded when the pair was made.
    ComparisonNode pair;
    pair.entry = &entry;
    pair.source = std::make_unique<ShellFileObject>(local);
    ASSERT_TRUE(entry.GetSourceInformation(pair.source.get(), data));
    pair.RecordLocal(data);
    std::ofstream(local) << "a longer text now";
    LocalFindData recorded;
    ASSERT_TRUE(entry.GetPairSourceInformation(pair, recorded));
    EXPECT_EQ(recorded.size, 5u);
}

// A pair's local and remote sides are its source and target, or its target and source, as the
// entry's session ids say; so are an entry's questions about them.
TEST_F(CompareTest, LocalAndRemoteSidesFollowTheSessionIds) {
    const std::string local = (dir_ / "here.txt").string();
    std::ofstream(local) << "12345";
    for (const bool remoteSource : {false, true}) {
        SCOPED_TRACE(remoteSource ? "remote source" : "remote target");
        ComparisonEntry entry;
        entry.sessionCache = &cache_;
        (remoteSource ? entry.sourceSessionId : entry.targetSessionId) = sessionId_;
        ComparisonNode pair;
        pair.entry = &entry;
        auto remote = std::make_unique<FileAttributes>();
        remote->SetPath("/pub");
        remote->SetName("there.txt");
        remote->attributes = kAttributeFile;
        remote->size = 42;
        FileSystemObject* remoteItem = remote.get();
        (remoteSource ? pair.source : pair.target) = std::move(remote);
        (remoteSource ? pair.target : pair.source) = std::make_unique<ShellFileObject>(local);
        pair.sourceSize = 1;
        pair.targetSize = 2;

        EXPECT_EQ(entry.RemoteSource(), remoteSource);
        EXPECT_EQ(entry.RemoteSessionId(), sessionId_);
        EXPECT_EQ(entry.GetRemoteSession(), session_);
        EXPECT_EQ(pair.Remote().get(), remoteItem);
        EXPECT_EQ(pair.Local().get(), (remoteSource ? pair.target : pair.source).get());
        EXPECT_EQ(pair.RemoteSize(), remoteSource ? 1 : 2);
        LocalFindData data;
        ASSERT_TRUE(entry.GetLocalInformation(pair.Local().get(), data));
        EXPECT_EQ(data.size, 5u);
        std::string path;
        ASSERT_TRUE(entry.GetLocalPath(pair.Local().get(), path));
        EXPECT_EQ(path, local);
        ASSERT_TRUE(entry.GetRemotePath(pair.Remote().get(), path));
        EXPECT_EQ(path, "/pub/there.txt");
    }
}

// ---- Pairing ----

TEST(PairNameIndexTest, RemoteNamesPairWithLocalOnesOnce) {
    struct Case {
        const char* note;
        std::vector<std::string> local;
        bool caseSensitive;
        std::vector<std::pair<std::string, int64_t>> remote;  // name, the slot it takes
    };
    const Case cases[] = {
        {"exact names", {"b", "a", "c"}, true, {{"c", 2}, {"a", 1}, {"b", 0}, {"d", -1}}},
        {"a name pairs once", {"a"}, true, {{"a", 0}, {"a", -1}}},
        {"case counts on a case-sensitive server",
         {"Readme.TXT"},
         true,
         {{"README.txt", -1}, {"Readme.TXT", 0}}},
        // A further name of another case gets no partner: it makes a pair of its own.
        {"case folds elsewhere", {"Readme.TXT"}, false, {{"README.txt", 0}, {"readme.txt", -1}}},
        {"the exact twin before a fold twin",
         {"a.txt", "A.TXT"},
         false,
         {{"A.TXT", 1}, {"a.txt", 0}, {"A.txt", -1}}},
        {"a fold twin when the exact one is taken",
         {"x", "X"},
         false,
         {{"x", 0}, {"x", 1}, {"x", -1}}},
        // A remote name a download would sanitise pairs with the name it would get.
        {"sanitised names", {"a_b"}, true, {{"a/b", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        PairNameIndex index;
        const std::vector<std::string> names = c.local;
        index.Build(
            static_cast<uint32_t>(names.size()),
            [&names](uint32_t i) { return std::string_view(names[i]); }, c.caseSensitive);
        for (const auto& [name, slot] : c.remote) {
            EXPECT_EQ(index.Take(name), slot) << name;
        }
    }
}

// ---- A whole compare ----

class RecordingCompareSink final : public ICompareOperationSink {
  public:
    void OnStatus(const char*) override { Event(); }
    void OnLog(const MessageString* records, int32_t count, int32_t which) override {
        for (int32_t i = 0; i < count; ++i) {
            logs.emplace_back(records[i].text, static_cast<size_t>(records[i].length));
            logSides.push_back(which);
        }
        Event();
    }
    void OnProgress(int32_t) override { Event(); }
    void OnTick() override {}
    int32_t OnWaitForPrompt(int32_t waiting) override {
        waits.push_back(waiting);
        return 0;
    }
    void OnPairCompared(ComparisonNode* pair) override {
        pairs.push_back(pair);
        Event();
    }
    void OnPairRefreshed(ComparisonNode* pair) override { refreshed.push_back(pair); }
    void OnCompareComplete(uint32_t result) override { completions.push_back(result); }
    void OnRefreshComplete() override { ++refreshesComplete; }
    void OnCompareStarted() override {}

    // Called at each report; a test may cancel from here.
    std::function<void()> onEvent;
    std::vector<ComparisonNode*> pairs;
    std::vector<std::string> logs;
    std::vector<int32_t> logSides;  // the remote side each log record names
    std::vector<uint32_t> completions;
    std::vector<int32_t> waits;  // OnWaitForPrompt calls in order
    std::vector<ComparisonNode*> refreshed;
    int refreshesComplete = 0;

  private:
    void Event() {
        if (onEvent) {
            onEvent();
        }
    }
};

class WholeCompareTest : public CompareTest {
  protected:
    void SetUp() override {
        CompareTest::SetUp();
        // As the command line sets it (binary unless /DefaultType says otherwise).
        config_->transferType.SetValue(kTransferTypeBinary);
        std::filesystem::create_directories(dir_ / "local");
        FreshServer();
    }
    // A new server with an empty /pub, parked in the cache for the compare to take.
    void FreshServer() {
        std::unique_ptr<Connection> old = cache_.TakeConnection(sessionId_);
        old.reset();
        auto server = std::make_unique<FakeServer>();
        server_ = server.get();
        alive_ = server_->alive;
        server_->cwd = "/";
        server_->Folder("/pub");
        std::unique_ptr<Connection> parked = std::move(server);
        ASSERT_TRUE(cache_.ParkConnection(sessionId_, parked));
    }
    void LocalFile(const std::string& name, const std::string& content, int64_t unixTime) {
        const std::filesystem::path path = dir_ / "local" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        const timespec times[2] = {{unixTime, 0}, {unixTime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    void LocalFolder(const std::string& name) {
        std::filesystem::create_directories(dir_ / "local" / name);
    }
    static uint64_t FileTime(int64_t unixTime) {
        return kUnixEpoch + static_cast<uint64_t>(unixTime) * kTicksPerSecond;
    }
    void Start(int32_t taskType = SynchronizeTask::kUpload) {
        SynchronizeTask task;
        task.name = "Quick Synchronize";
        task.type = taskType;
        SynchronizeSource source;
        source.fileObjectPath = (dir_ / "local").string();
        task.sources.push_back(source);
        SynchronizeTarget target;
        target.sessionPath = "/Work/Site";
        target.fileObjectPath = "/pub";
        task.targets.push_back(target);
        SynchronizeProfile profile;
        profile.tasks.push_back(task);
        compare_ = std::make_unique<SingleServerCompareOperation>(
            &cache_, TransferEnvironment(&app_), clock_);
        ASSERT_TRUE(compare_->SetProfile(profile));
        compare_->SetSink(&sink_);
        compare_->Start();
    }
    // One step: a posted message of the loop, else the server's next answer. False when
    // nothing is left to do.
    bool Step() {
        if (loop_.runOnce(0) > 0) {
            return true;
        }
        if (*alive_ && !server_->answers.empty()) {
            return server_->Pump(1), true;
        }
        return false;
    }
    void RunToEnd() {
        for (int n = 0; n < 100000 && Step(); ++n) {
        }
    }
    // The pair's path relative to the compared folders; "." for the root.
    std::string Relative(const ComparisonNode* pair) const {
        std::string path;
        if (pair->target) {
            pair->entry->GetTargetPath(pair->target.get(), path);
            return path == "/pub" ? "." : path.substr(std::string("/pub/").size());
        }
        pair->entry->GetSourcePath(pair->source.get(), path);
        return path.substr((dir_ / "local").string().size() + 1);
    }
    // The status of each reported pair by its relative path.
    std::map<std::string, uint32_t> Statuses() const {
        std::map<std::string, uint32_t> statuses;
        for (ComparisonNode* pair : sink_.pairs) {
            std::string text;
            statuses[Relative(pair)] = GetComparisonStatus(pair, text);
        }
        return statuses;
    }
    static bool IsDirectoryPairForTest(const ComparisonNode* pair) {
        return pair->source ? (pair->localAttributes & kAttributeDirectory) != 0
                            : static_cast<const FileAttributes&>(*pair->target).IsDirectory();
    }
    // Runs the compare `start` begins on a fresh server, cancelling it before each step in turn,
    // until a run is over before its cancel.
    void CancelAtEveryStep(const std::function<void()>& start) {
        bool ended = false;
        for (size_t at = 0; at < 1000 && !ended; ++at) {
            SCOPED_TRACE("cancel before step " + std::to_string(at));
            compare_.reset();
            sink_ = RecordingCompareSink();
            FreshServer();
            start();
            size_t step = 0;
            while (step < at && Step()) {
                ++step;
            }
            const bool done = !sink_.completions.empty();
            const size_t commands = *alive_ ? server_->commands.size() : 0;
            EXPECT_EQ(compare_->Cancel(), 0);
            if (done) {
                // Over already: nothing changes.
                RunToEnd();
                EXPECT_EQ(sink_.completions.size(), 1u);
                ended = true;
                continue;
            }
            const bool cancelled = compare_->GetResult() == kCompareCancelled;
            RunToEnd();
            if (cancelled) {
                EXPECT_TRUE(sink_.completions.empty());
                EXPECT_FALSE(*alive_);  // the connection is dropped, not parked
            } else {
                // Between the last combination and its end: the compare finishes as it would.
                EXPECT_EQ(sink_.completions.size(), 1u);
                EXPECT_EQ(server_->commands.size(), commands);
            }
            EXPECT_EQ(compare_->Cancel(), 0);  // and again: nothing runs
        }
        EXPECT_TRUE(ended);
    }
    int Sent(const std::string& command) const {
        return static_cast<int>(
            std::count(server_->commands.begin(), server_->commands.end(), command));
    }

    FakeServer* server_ = nullptr;
    std::shared_ptr<bool> alive_;
    RecordingCompareSink sink_;
    std::unique_ptr<SingleServerCompareOperation> compare_;
};

// Every pair is reported once with its classification; a folder on one side only is reported
// and never listed; a file facing a folder is skipped and the compare still goes to its end.
TEST_F(WholeCompareTest, EveryPairIsReportedOnceWithItsClassification) {
    const int64_t old = kMidnight - 3 * 86400 + 7;  // seconds, so the listing shows them
    const int64_t recent = kMidnight + 3600 + 11;
    LocalFile("new.txt", "only here", recent);
    LocalFile("same.txt", "same", old);
    server_->File("/pub/same.txt", 4, FileTime(old));
    LocalFile("changed.txt", "newer here", recent);
    server_->File("/pub/changed.txt", 3, FileTime(old));
    LocalFile("stale.txt", "older here", old);
    server_->File("/pub/stale.txt", 20, FileTime(recent));
    LocalFile("grown.txt", "same time, longer", old);
    server_->File("/pub/grown.txt", 4, FileTime(old));
    LocalFile("sub/deep.txt", "in a folder here only", recent);
    LocalFile("both/inner.txt", "same", old);
    server_->Folder("/pub/both");
    server_->File("/pub/both/inner.txt", 4, FileTime(old));
    LocalFile("thing/inside.txt", "a folder here", recent);
    server_->File("/pub/thing", 5, FileTime(old));
    server_->File("/pub/remote.txt", 11, FileTime(recent));
    server_->Folder("/pub/rsub");
    server_->File("/pub/rsub/r.txt", 5, FileTime(recent));
    LocalFile("case.txt", "lower", old);
    server_->File("/pub/Case.txt", 5, FileTime(old));

    Start();
    RunToEnd();

    std::map<std::string, uint32_t> statuses;
    std::map<std::string, int> times;
    for (ComparisonNode* pair : sink_.pairs) {
        std::string text;
        const std::string name = Relative(pair) + (pair->source && pair->target ? "" : "#");
        statuses[name] = GetComparisonStatus(pair, text);
        ++times[name];
    }
    const std::map<std::string, uint32_t> expected = {
        {".", kComparisonIdentical},
        {"new.txt#", kComparisonSourceOnly},
        {"same.txt", kComparisonIdentical},
        {"changed.txt", kComparisonSourceNewer},
        {"stale.txt", kComparisonTargetNewer},
        {"grown.txt", kComparisonIdentical},  // the times decide, not the sizes
        {"sub#", kComparisonSourceOnly},
        {"both", kComparisonIdentical},
        {"both/inner.txt", kComparisonIdentical},
        {"thing", kComparisonInvalid},
        {"remote.txt#", kComparisonTargetOnly},
        {"rsub#", kComparisonTargetOnly},
        {"case.txt#", kComparisonSourceOnly},  // a Unix server tells case apart
        {"Case.txt#", kComparisonTargetOnly},
    };
    EXPECT_EQ(statuses, expected);
    for (const auto& [name, count] : times) {
        EXPECT_EQ(count, 1) << name;
    }
    // One-sided folders are never entered; the folder on both sides is.
    EXPECT_EQ(Sent("CWD /pub/both"), 1);
    EXPECT_EQ(Sent("CWD /pub/rsub"), 0);
    EXPECT_EQ(Sent("CWD /pub/thing"), 0);
    // The skipped pair is the compare's failure; it still went to its end.
    EXPECT_EQ(sink_.completions, std::vector<uint32_t>{kCompareSkipped});
    EXPECT_TRUE(compare_->ReachedEnd());
    // The connection is back in the cache.
    EXPECT_NE(cache_.TakeConnection(sessionId_), nullptr);
}

// SIZE is asked once for every file on both sides, in the type the file would move in, and its
// answer is the target's size in the pair; a refused SIZE leaves the listed size. One-sided
// files and folders are never asked about.
TEST_F(WholeCompareTest, EveryFileOnBothSidesIsSizedInItsType) {
    FileTypeManager types;
    ASSERT_GE(types.AddForExtension("txt", kTransferTypeASCII), 0);
    app_.fileTypes = &types;
    const int64_t old = kMidnight - 3 * 86400 + 7;
    LocalFile("a.txt", "one\ntwo\n", old);
    server_->File("/pub/a.txt", 8, FileTime(old));
    server_->sizeAnswers["/pub/a.txt"] = 10;  // the lines counted with CR LF
    LocalFile("b.bin", "12345", old);
    server_->File("/pub/b.bin", 5, FileTime(old));
    LocalFile("new.bin", "x", old);
    server_->File("/pub/remote.bin", 1, FileTime(old));
    LocalFile("both/c.bin", "1234", old);
    server_->Folder("/pub/both");
    server_->File("/pub/both/c.bin", 4, FileTime(old));
    server_->sizeAnswers["/pub/both/c.bin"] = -1;

    Start();
    RunToEnd();

    std::vector<std::string> asked;
    for (const std::string& command : server_->commands) {
        if (command.rfind("SIZE ", 0) == 0) {
            asked.push_back(command);
        }
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked,
              (std::vector<std::string>{"SIZE (A) a.txt", "SIZE (I) b.bin", "SIZE (I) c.bin"}));
    using Seen = std::tuple<int32_t, int64_t, std::string>;  // type, SIZE, the size text
    std::map<std::string, Seen> seen;
    for (ComparisonNode* pair : sink_.pairs) {
        std::string text;
        GetComparisonStatus(pair, text);
        const size_t comma = text.rfind(", ");
        seen[Relative(pair)] = {pair->transferType, pair->targetSize,
                                comma == std::string::npos ? "" : text.substr(comma + 2)};
    }
    EXPECT_EQ(seen["a.txt"], (Seen{kTransferTypeASCII, 10, "Source is smaller"}));
    EXPECT_EQ(seen["b.bin"], (Seen{kTransferTypeBinary, 5, "Identical sizes"}));
    EXPECT_EQ(seen["both/c.bin"], (Seen{kTransferTypeBinary, 0, "Identical sizes"}));
    EXPECT_EQ(std::get<1>(seen["new.bin"]), 0);
    EXPECT_EQ(std::get<1>(seen["remote.bin"]), 0);
    EXPECT_EQ(sink_.completions, std::vector<uint32_t>{0u});
    app_.fileTypes = nullptr;
}

// A file copied onto the server carries what the compare found there: nothing (absent), or its
// size in bytes: SIZE in binary, else the listing's where it counts bytes; an ASCII SIZE counts
// other line ends and is no byte count. A folder carries nothing.
TEST_F(WholeCompareTest, ACopyOntoTheServerCarriesWhatTheCompareFoundThere) {
    FileTypeManager types;
    ASSERT_GE(types.AddForExtension("txt", kTransferTypeASCII), 0);
    app_.fileTypes = &types;
    const int64_t old = kMidnight - 3 * 86400 + 7;
    const int64_t recent = kMidnight + 3600 + 11;
    LocalFile("sized.bin", "newer here", recent);
    server_->File("/pub/sized.bin", 3, FileTime(old));
    server_->sizeAnswers["/pub/sized.bin"] = 7;
    LocalFile("unsized.bin", "newer here", recent);
    server_->File("/pub/unsized.bin", 4, FileTime(old));
    server_->sizeAnswers["/pub/unsized.bin"] = -1;
    LocalFile("a.txt", "one\ntwo\n", recent);
    server_->File("/pub/a.txt", 8, FileTime(old));
    server_->sizeAnswers["/pub/a.txt"] = 10;
    LocalFile("new.bin", "only here", recent);
    LocalFile("sub/deep.bin", "in a folder here only", recent);

    Start();
    RunToEnd();

    using Known = std::pair<TargetPresence, int64_t>;
    std::map<std::string, Known> known;
    for (ComparisonNode* pair : sink_.pairs) {
        CompareTransferItem item;
        if (compare_->MakeTransferItem(pair, item, kCompareSourceToTarget)) {
            known[Relative(pair)] = {item.target.presence, item.target.size};
        }
    }
    EXPECT_EQ(known, (std::map<std::string, Known>{
                         {"sized.bin", {TargetPresence::Exists, 7}},
                         {"unsized.bin", {TargetPresence::Exists, 4}},
                         {"a.txt", {TargetPresence::Exists, 8}},
                         {"new.bin", {TargetPresence::Absent, -1}},
                         {"sub", {TargetPresence::Unknown, -1}},
                     }));
    app_.fileTypes = nullptr;
}

// The type question for a file that nothing types: asked once when the answer holds for all
// files, and a cancelled question cancels the compare.
// Answers the type question with ASCII for all, or cancels it; other questions go unanswered.
class TypeQuestions final : public UnansweredPrompts {
  public:
    int ChooseTransferType(int& type, bool& forAll, std::string_view name) override {
        names.emplace_back(name);
        preselected = type;
        type = kTransferTypeASCII;
        forAll = true;
        return answer;
    }
    int answer = 1;
    int preselected = 0;
    std::vector<std::string> names;
};

TEST_F(WholeCompareTest, AnUndefinedTypeIsAskedBeforeItsSize) {
    struct Case {
        int answer;
        size_t questions;
        std::vector<std::string> sized;
        uint32_t result;
    };
    const Case cases[] = {
        {1, 1, {"SIZE (A) a.dat", "SIZE (A) b.dat"}, 0},
        {2, 1, {}, kCompareCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        compare_.reset();
        sink_ = RecordingCompareSink();
        FreshServer();
        config_->transferType.SetValue(0);  // nothing types an unknown extension
        TypeQuestions questions;
        questions.answer = c.answer;
        app_.prompts = &questions;
        for (const char* name : {"a.dat", "b.dat"}) {
            LocalFile(name, "data", kMidnight);
            server_->File(std::string("/pub/") + name, 4, FileTime(kMidnight));
        }
        Start();
        RunToEnd();
        app_.prompts = nullptr;
        EXPECT_EQ(questions.names.size(), c.questions);
        EXPECT_EQ(questions.preselected, kTransferTypeBinary);
        std::vector<std::string> sized;
        for (const std::string& command : server_->commands) {
            if (command.rfind("SIZE ", 0) == 0) {
                sized.push_back(command);
            }
        }
        std::sort(sized.begin(), sized.end());
        EXPECT_EQ(sized, c.sized);
        EXPECT_EQ(sink_.completions, std::vector<uint32_t>{c.result});
    }
}

// While the application postpones prompts, the type question of a pair to size waits, telling
// the owner at every tick, and is asked once prompts are allowed; then the size goes out.
TEST_F(WholeCompareTest, AnUndefinedTypeWaitsWhilePromptsArePostponed) {
    config_->transferType.SetValue(0);  // nothing types an unknown extension
    TypeQuestions questions;
    app_.prompts = &questions;
    app_.promptsPostponed = true;
    LocalFile("a.dat", "data", kMidnight);
    server_->File("/pub/a.dat", 4, FileTime(kMidnight));
    Start();
    RunToEnd();
    EXPECT_TRUE(questions.names.empty());
    EXPECT_EQ(Sent("SIZE (A) a.dat") + Sent("SIZE (I) a.dat"), 0);
    clock_.advance(500);
    RunToEnd();
    EXPECT_EQ(sink_.waits, (std::vector<int32_t>{1, 1}));
    EXPECT_TRUE(sink_.completions.empty());
    app_.promptsPostponed = false;
    clock_.advance(500);
    RunToEnd();
    app_.prompts = nullptr;
    EXPECT_EQ(sink_.waits, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(questions.names, std::vector<std::string>{"a.dat"});
    EXPECT_EQ(Sent("SIZE (A) a.dat"), 1);
    EXPECT_EQ(sink_.completions, std::vector<uint32_t>{0});
}

// A file whose listed time could not be read is reported, copied in neither direction (its
// classification says so), named in the log, and the compare ends with the skip.
TEST_F(WholeCompareTest, APairWithAnUnreadableTimeIsSkippedAndSaysSo) {
    LocalFile("unread.txt", "a local copy", kMidnight);
    server_->File("/pub/unread.txt", 3, kUnknownListingDate, TimePrecision::kUnknown);
    LocalFile("same.txt", "same", kMidnight + 7);
    server_->File("/pub/same.txt", 4, FileTime(kMidnight + 7));

    Start();
    RunToEnd();

    const std::map<std::string, uint32_t> expected = {
        {".", kComparisonIdentical},
        {"unread.txt", kComparisonInvalid},
        {"same.txt", kComparisonIdentical},
    };
    EXPECT_EQ(Statuses(), expected);
    EXPECT_EQ(sink_.completions, std::vector<uint32_t>{kCompareSkipped});
    const bool said = std::any_of(sink_.logs.begin(), sink_.logs.end(), [](const std::string& l) {
        return l.find("unread.txt") != std::string::npos &&
               l.find("could not be read") != std::string::npos;
    });
    EXPECT_TRUE(said);
}

// vsftpd and pure-ftpd leave names that start with '.' out of a listing asked without "a". The
// compare asks with it where the session sends option letters; where it sends none, a local-only
// dot file is asked for with SIZE before a copy could write over it, and found, it is skipped.
TEST_F(WholeCompareTest, ADotFileTheListingMayHideIsNeverTakenAsMissing) {
    struct Case {
        const char* note;
        int32_t listOptions;
        uint32_t envStatus;  // of the pair ".env", newer on the server
        uint32_t completion;
    };
    const Case cases[] = {
        {"letters sent: asked with a", 0x400, kComparisonTargetNewer, 0},
        {"a bare listing: asked for", 0, kComparisonInvalid, kCompareSkipped},
    };
    for (const Case& c : cases) {
        FreshServer();
        server_->hidesDotNames = true;
        session_->GetConfiguration().listOptions = c.listOptions;
        LocalFile(".env", "older", kMidnight);
        LocalFile("env.txt", "only here", kMidnight);
        server_->File("/pub/.env", 5, FileTime(kMidnight + 3600));
        sink_ = RecordingCompareSink();
        Start();
        RunToEnd();
        const std::map<std::string, uint32_t> expected = {
            {".", kComparisonIdentical},
            {".env", c.envStatus},
            {"env.txt", kComparisonSourceOnly},
        };
        EXPECT_EQ(Statuses(), expected) << c.note;
        EXPECT_EQ(sink_.completions, std::vector<uint32_t>{c.completion}) << c.note;
        EXPECT_EQ(Sent("SIZE (I) .env"), 1) << c.note;
        EXPECT_EQ(Sent("SIZE (I) env.txt"), 0) << c.note;  // only a dot name may be hidden
    }
}

// A local link where the task may copy onto the local side is reported once as skipped and
// never entered, and no copy is made of it; an upload reads through it, as a plain upload does.
TEST_F(WholeCompareTest, ALocalLinkIsNeverEnteredWhereACopyWouldWriteThroughIt) {
    struct Case {
        int32_t taskType;
        int32_t direction;  // the copy the task makes of a pair
        bool entered;
    };
    const Case cases[] = {
        {SynchronizeTask::kDownload, kCompareTargetToSource, false},
        {SynchronizeTask::kBothWays, kCompareTargetToSource, false},
        {SynchronizeTask::kUpload, kCompareSourceToTarget, true},
    };
    const int64_t old = kMidnight - 3 * 86400 + 7;
    const int64_t recent = kMidnight + 3600 + 11;
    std::filesystem::create_directories(dir_ / "elsewhere");
    LocalFile("../elsewhere/x.txt", "theirs", old);
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "local" / "linked");
    std::filesystem::create_symlink(dir_ / "elsewhere" / "x.txt", dir_ / "local" / "file.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskType);
        compare_.reset();
        sink_ = RecordingCompareSink();
        FreshServer();
        server_->Folder("/pub/linked");
        // Older than the local file for the upload, newer for the others: each would copy.
        const uint64_t there = FileTime(c.entered ? old - 86400 : recent);
        server_->File("/pub/linked/x.txt", 20, there);
        server_->File("/pub/file.txt", 20, there);
        Start(c.taskType);
        RunToEnd();
        EXPECT_EQ(Sent("CWD /pub/linked"), c.entered ? 1 : 0);
        // A pair never copied is not asked about either.
        EXPECT_EQ(std::count_if(server_->commands.begin(), server_->commands.end(),
                                [](const std::string& command) {
                                    return command.rfind("SIZE ", 0) == 0 &&
                                           command.find("file.txt") != std::string::npos;
                                }),
                  c.entered ? 1 : 0);
        std::map<std::string, bool> copied;
        for (ComparisonNode* pair : sink_.pairs) {
            CompareTransferItem item;
            copied[Relative(pair)] = compare_->MakeTransferItem(pair, item, c.direction);
        }
        if (c.entered) {
            EXPECT_EQ(
                copied,
                (std::map<std::string, bool>{
                    {".", false}, {"linked", false}, {"linked/x.txt", true}, {"file.txt", true}}));
            EXPECT_EQ(sink_.completions, std::vector<uint32_t>{0});
        } else {
            EXPECT_EQ(copied, (std::map<std::string, bool>{
                                  {".", false}, {"linked", false}, {"file.txt", false}}));
            EXPECT_EQ(sink_.completions, std::vector<uint32_t>{kCompareSkipped});
            EXPECT_EQ(std::count_if(sink_.logs.begin(), sink_.logs.end(),
                                    [](const std::string& line) {
                                        return line.find("symbolic link") != std::string::npos;
                                    }),
                      2);
        }
        EXPECT_TRUE(compare_->ReachedEnd());
    }
}

// A pair's transfer state is stored; a pair copied either way has its folder read again when no
// pair there is still queued: the pairs already made take what both sides hold now, none is
// added, every pair of the folder is handed back, and the copied pair now compares identical.
TEST_F(WholeCompareTest, RefreshStoresTheStateAndReadsACopiedPairsFolderAgain) {
    using N = ComparisonNode;
    const int64_t old = kMidnight - 3 * 86400 + 7;
    const int64_t recent = kMidnight + 3600 + 11;
    const struct {
        const char* note;
        const char* pair;  // "": none; ".": the root
        int32_t state;
        bool siblingQueued;
        RefreshResult result;
    } cases[] = {
        {"no pair", "", N::kStateTransferredToTarget, false, RefreshResult::kNothing},
        {"the root folder", ".", N::kStateTransferredToTarget, false, RefreshResult::kNothing},
        {"failed", "sub/changed.txt", N::kStateFailed, false, RefreshResult::kStateSet},
        {"queued", "sub/changed.txt", N::kStateQueuedToTarget, false, RefreshResult::kStateSet},
        {"canceled", "sub/changed.txt", N::kStateCanceled, false, RefreshResult::kStateSet},
        {"a sibling still queued", "sub/changed.txt", N::kStateTransferredToTarget, true,
         RefreshResult::kSiblingQueued},
        {"uploaded", "sub/changed.txt", N::kStateTransferredToTarget, false,
         RefreshResult::kRereading},
        {"downloaded", "sub/changed.txt", N::kStateTransferredToSource, false,
         RefreshResult::kRereading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        FreshServer();
        LocalFile("sub/changed.txt", "newer here", recent);
        server_->Folder("/pub/sub");
        server_->File("/pub/sub/changed.txt", 3, FileTime(old));
        LocalFile("sub/same.txt", "same", old);
        server_->File("/pub/sub/same.txt", 4, FileTime(old));
        server_->File("/pub/sub/remote.txt", 5, FileTime(old));
        sink_ = RecordingCompareSink();
        Start();
        RunToEnd();
        ASSERT_EQ(sink_.completions, std::vector<uint32_t>{0});
        std::map<std::string, ComparisonNode*> byName;
        for (ComparisonNode* pair : sink_.pairs) {
            byName[Relative(pair)] = pair;
        }
        ComparisonNode* pair = *c.pair == 0 ? nullptr : byName.at(c.pair);
        if (c.siblingQueued) {
            byName.at("sub/same.txt")->transferState = N::kStateQueuedToTarget;
        }
        const size_t children = byName.at("sub")->children.size();
        // The copy, as the queue made it: the server's file is the local one now.
        server_->File("/pub/sub/changed.txt", 10, FileTime(recent));
        server_->commands.clear();

        EXPECT_EQ(compare_->Refresh(pair, c.state), c.result);
        RunToEnd();

        const bool reread = c.result == RefreshResult::kRereading;
        if (pair != nullptr && pair->parent != nullptr) {
            // A pair read again is reported anew.
            EXPECT_EQ(pair->transferState, reread ? N::kStateReported : c.state);
        }
        EXPECT_EQ(Sent("LIST"), reread ? 1 : 0);
        EXPECT_EQ(sink_.refreshesComplete, reread ? 1 : 0);
        EXPECT_EQ(sink_.completions, std::vector<uint32_t>{0});
        EXPECT_EQ(byName.at("sub")->children.size(), children);
        std::vector<std::string> refreshed;
        for (ComparisonNode* p : sink_.refreshed) {
            refreshed.push_back(Relative(p));
        }
        std::sort(refreshed.begin(), refreshed.end());
        const std::vector<std::string> all = {"sub/changed.txt", "sub/remote.txt", "sub/same.txt"};
        EXPECT_EQ(refreshed, reread ? all : std::vector<std::string>{});
        if (pair != nullptr && pair->parent != nullptr) {
            std::string text;
            EXPECT_EQ(GetComparisonStatus(pair, text),
                      reread ? kComparisonIdentical : kComparisonSourceNewer)
                << text;
        }
        compare_.reset();
    }
}

// While a compare runs, its connection and walk are its own: Refresh stores a pair's state and
// reads nothing, even for a copied pair; the compare goes on to its end as before.
TEST_F(WholeCompareTest, RefreshWhileACompareRunsStoresTheStateAndReadsNothing) {
    const int64_t old = kMidnight - 3 * 86400 + 7;
    LocalFile("changed.txt", "newer here", kMidnight + 3600);
    server_->File("/pub/changed.txt", 3, FileTime(old));
    LocalFile("sub/same.txt", "same", old);
    server_->Folder("/pub/sub");
    server_->File("/pub/sub/same.txt", 4, FileTime(old));
    std::vector<RefreshResult> results;
    sink_.onEvent = [this, &results] {
        if (results.empty() && !sink_.pairs.empty() && sink_.pairs.back()->parent != nullptr &&
            !IsDirectoryPairForTest(sink_.pairs.back())) {
            ComparisonNode* pair = sink_.pairs.back();
            results.push_back(compare_->Refresh(pair, ComparisonNode::kStateTransferredToTarget));
            EXPECT_EQ(pair->transferState, ComparisonNode::kStateTransferredToTarget);
        }
    };
    Start();
    RunToEnd();
    EXPECT_EQ(results, std::vector<RefreshResult>{RefreshResult::kStateSet});
    EXPECT_EQ(Sent("LIST"), 2);
    EXPECT_EQ(sink_.refreshesComplete, 0);
    EXPECT_TRUE(sink_.refreshed.empty());
    EXPECT_EQ(sink_.completions, std::vector<uint32_t>{0});
}

// A compare that ends early gives its connection back as one that ends normally does, so a
// later Refresh reads a copied pair's folder again.
TEST_F(WholeCompareTest, ACompareEndedEarlyGivesItsConnectionBack) {
    const int64_t old = kMidnight - 3 * 86400 + 7;
    const struct {
        const char* note;
        bool failedLogin;       // the parked connection is closed and cannot log in again
        bool brokenSubListing;  // the listing of /pub/sub ends with an error
        uint32_t result;
        const char* refreshed;  // the pair whose folder is read again, "" for none
    } cases[] = {
        {"a failed login", true, false, 10061, ""},
        {"a listing that fails", false, true, KMQ_E_FTP_REPLY(426), "changed.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        compare_.reset();
        sink_ = RecordingCompareSink();
        FreshServer();
        LocalFile("changed.txt", "newer here", kMidnight + 3600);
        server_->File("/pub/changed.txt", 3, FileTime(old));
        LocalFolder("sub");
        server_->Folder("/pub/sub");
        if (c.failedLogin) {
            server_->connected = false;
            server_->reconnectResult = 10061;
        }
        if (c.brokenSubListing) {
            server_->listingFaults["/pub/sub"] = KMQ_E_FTP_REPLY(426);
        }
        Start();
        RunToEnd();
        ASSERT_EQ(sink_.completions, std::vector<uint32_t>{c.result});
        if (*c.refreshed != 0) {
            ComparisonNode* pair = nullptr;
            for (ComparisonNode* p : sink_.pairs) {
                if (Relative(p) == c.refreshed) {
                    pair = p;
                }
            }
            ASSERT_NE(pair, nullptr);
            server_->commands.clear();
            EXPECT_EQ(compare_->Refresh(pair, ComparisonNode::kStateTransferredToTarget),
                      RefreshResult::kRereading);
            RunToEnd();
            EXPECT_EQ(Sent("LIST"), 1);
            EXPECT_EQ(sink_.refreshesComplete, 1);
            // A refresh that fails ends as a refresh, and gives the connection back too.
            server_->listingFaults["/pub"] = KMQ_E_FTP_REPLY(426);
            EXPECT_EQ(compare_->Refresh(pair, ComparisonNode::kStateTransferredToTarget),
                      RefreshResult::kRereading);
            RunToEnd();
            EXPECT_EQ(sink_.refreshesComplete, 2);
            EXPECT_EQ(sink_.completions.size(), 1u);
        }
        EXPECT_NE(cache_.TakeConnection(sessionId_), nullptr);
    }
}

// ---- A remote source against a local target ----

class RemoteSourceCompareTest : public WholeCompareTest {
  protected:
    // One task copying from the server: the remote source against the local target.
    void StartFromServer(const std::string& source, const std::string& target,
                         int32_t taskType = SynchronizeTask::kDownload) {
        SynchronizeTask task;
        task.name = "Quick Synchronize";
        task.type = taskType;
        SynchronizeSource from;
        from.sessionPath = "/Work/Site";
        from.fileObjectPath = source;
        task.sources.push_back(from);
        SynchronizeTarget to;
        to.fileObjectPath = target;
        task.targets.push_back(to);
        SynchronizeProfile profile;
        profile.tasks.push_back(task);
        compare_ = std::make_unique<SingleServerCompareOperation>(
            &cache_, TransferEnvironment(&app_), clock_);
        ASSERT_TRUE(compare_->SetProfile(profile));
        compare_->SetSink(&sink_);
        compare_->Start();
    }
    // The commands that walk the server (CWD, ATTR, PWD, LIST) in order, and the SIZEs sorted.
    std::vector<std::string> Walk() const {
        std::vector<std::string> walk;
        for (const std::string& command : server_->commands) {
            if (command.rfind("CWD ", 0) == 0 || command.rfind("ATTR ", 0) == 0 ||
                command == "PWD" || command == "LIST") {
                walk.push_back(command);
            }
        }
        return walk;
    }
    std::vector<std::string> Sized() const {
        std::vector<std::string> sized;
        for (const std::string& command : server_->commands) {
            if (command.rfind("SIZE ", 0) == 0) {
                sized.push_back(command);
            }
        }
        std::sort(sized.begin(), sized.end());
        return sized;
    }
    // Every reported pair by its path below the compared paths, with its classification.
    std::map<std::string, uint32_t> Statuses() const {
        std::map<std::string, uint32_t> statuses;
        for (ComparisonNode* pair : sink_.pairs) {
            std::string relative;
            std::string text;
            GetPairRelativePath(pair, relative);
            statuses[relative] = GetComparisonStatus(pair, text);
        }
        return statuses;
    }
};

// A remote source is compared with a local target as a local source is with a remote one: its
// root entered as a folder, else looked up in its folder as a file whose local namesake is then
// looked up; every way it cannot be compared is named, and the compare ends with it.
TEST_F(RemoteSourceCompareTest, ARemoteSourceIsComparedWithALocalTarget) {
    const int64_t old = kMidnight - 3 * 86400 + 7;
    const int64_t recent = kMidnight + 3600 + 11;
    const std::string local = (dir_ / "local").string();
    const struct {
        const char* note;
        std::string source;
        std::string target;
        const char* login;  // the login folder; "" when none is known (PWD refused)
        std::vector<std::string> walk;
        std::vector<std::string> sized;
        std::map<std::string, uint32_t> statuses;
        uint32_t result;
        std::string warning;  // the one warning, "" for none
    } cases[] = {
        {"a folder against a local folder",
         "/pub",
         local,
         "/",
         {"PWD", "CWD /pub", "LIST", "CWD /pub/sub", "LIST"},
         {"SIZE (I) a.txt", "SIZE (I) d.txt", "SIZE (I) inner.txt", "SIZE (I) same.txt"},
         {{".", kComparisonIdentical},
          {"./a.txt", kComparisonTargetNewer},
          {"./b.txt", kComparisonTargetOnly},
          {"./c.txt", kComparisonSourceOnly},
          {"./d.txt", kComparisonSourceNewer},
          {"./same.txt", kComparisonIdentical},
          {"./sub", kComparisonIdentical},
          {"./sub/inner.txt", kComparisonIdentical},
          {"./thing", kComparisonInvalid}},  // a folder there, a file here: never entered
         kCompareSkipped,
         "'" + local +
             "/thing' is a file on one side and a directory on the other.  It will be "
             "skipped."},
        {"a mask: its folder's matching files only",
         "/pub/*.txt",
         local,
         "/",
         {"PWD", "CWD /pub/", "LIST"},
         {"SIZE (I) a.txt", "SIZE (I) d.txt", "SIZE (I) same.txt"},
         // Remote entries are named in full: the source path holds the mask.
         {{".", kComparisonIdentical},
          {"./b.txt", kComparisonTargetOnly},
          {"/pub/a.txt", kComparisonTargetNewer},
          {"/pub/c.txt", kComparisonSourceOnly},
          {"/pub/d.txt", kComparisonSourceNewer},
          {"/pub/same.txt", kComparisonIdentical}},
         0,
         ""},
        {"a file against its namesake in a local folder",
         "/pub/a.txt",
         local,
         "/",
         {"PWD", "CWD /pub/a.txt", "CWD /pub/", "ATTR a.txt"},
         {"SIZE (I) a.txt"},
         {{".", kComparisonTargetNewer}},
         0,
         ""},
        {"a file against a local file of another name",
         "/pub/d.txt",
         local + "/a.txt",
         "/",
         {"PWD", "CWD /pub/d.txt", "CWD /pub/", "ATTR d.txt"},
         {"SIZE (I) d.txt"},
         {{".", kComparisonIdentical}},
         0,
         ""},
        {"a file without a local namesake",
         "/pub/c.txt",
         local,
         "/",
         {"PWD", "CWD /pub/c.txt", "CWD /pub/", "ATTR c.txt"},
         {},
         {{"<unknown>", kComparisonInvalid}},
         kCompareSkipped,
         "Invalid destination root item specified.  It will be skipped.\n\n" + local + "/c.txt"},
        {"a file whose local namesake is a folder",
         "/pub/sub/inner.txt",
         local + "/sub/inner.txt/..",
         "/",
         {"PWD", "CWD /pub/sub/inner.txt", "CWD /pub/sub/", "ATTR inner.txt"},
         {},
         {{"<unknown>", kComparisonInvalid}},
         kCompareSkipped,
         "Invalid destination root item specified.  It will be skipped.\n\n" + local +
             "/sub/inner.txt"},
        {"a file the server does not have",
         "/pub/gone.txt",
         local,
         "/",
         {"PWD", "CWD /pub/gone.txt", "CWD /pub/", "ATTR gone.txt"},
         {},
         {{"<unknown>", kComparisonInvalid}},
         kCompareSkipped,
         "Invalid source root item specified.  It will be skipped.\n\n/pub/gone.txt"},
        {"a folder against a local file",
         "/pub/sub",
         local + "/b.txt",
         "/",
         {"PWD", "CWD /pub/sub"},
         {},
         {{".", kComparisonInvalid}},
         kCompareSkipped,
         "Invalid destination root item specified.  It will be skipped.\n\n" + local + "/b.txt"},
        {"a file in a folder the server refuses",
         "/hidden/a.txt",
         local,
         "/",
         {"PWD", "CWD /hidden/a.txt", "CWD /hidden/"},
         {},
         {{".", kComparisonInvalid}},
         kCompareSkipped,
         "Invalid source root item specified.  It will be skipped.\n\n/hidden/\n\n550 Failed "
         "to change directory."},
        // A link that leads nowhere has nothing to copy: logged, left out, and the run fails.
        {"a listed link that leads nowhere",
         "/pub/sub",
         local + "/sub",
         "/",
         {"PWD", "CWD /pub/sub", "LIST"},
         {"SIZE (I) inner.txt"},
         {{".", kComparisonIdentical}, {"./inner.txt", kComparisonIdentical}},
         kCompareSkipped,
         ""},
        // A VMS file faces its local namesake without its version, unless versions are kept.
        {"a VMS file, versions dropped",
         "DISK:[PUB]A.TXT;3",
         local,
         "/",
         {"PWD", "CWD DISK:[PUB]A.TXT;3", "CWD DISK:[PUB]", "ATTR A.TXT;3"},
         {"SIZE (I) A.TXT;3"},
         {{"DISK:[PUB]/A.TXT;3", kComparisonIdentical}},
         0,
         ""},
        {"a VMS file, versions kept",
         "DISK:[PUB]A.TXT;3",
         local,
         "/",
         {"PWD", "CWD DISK:[PUB]A.TXT;3", "CWD DISK:[PUB]", "ATTR A.TXT;3"},
         {"SIZE (I) A.TXT;3"},
         {{"DISK:[PUB]/A.TXT;3", kComparisonTargetNewer}},
         0,
         ""},
        // Paths entered by name: a bare file name lies where the login left the connection.
        {"a bare file name",
         "a.txt",
         local,
         "/pub",
         {"PWD", "CWD a.txt", "PWD", "ATTR a.txt"},
         {"SIZE (I) a.txt"},
         {{"/pub/a.txt", kComparisonTargetNewer}},
         0,
         ""},
        {"a folder entered by name",
         "pub",
         local,
         "/",
         {"PWD", "CWD pub", "PWD", "LIST", "CWD /pub/sub", "LIST"},
         {"SIZE (I) a.txt", "SIZE (I) d.txt", "SIZE (I) inner.txt", "SIZE (I) same.txt"},
         // The server named the folder: its entries are named in full.
         {{"/pub", kComparisonIdentical},
          {"/pub/a.txt", kComparisonTargetNewer},
          {"./b.txt", kComparisonTargetOnly},
          {"/pub/c.txt", kComparisonSourceOnly},
          {"/pub/d.txt", kComparisonSourceNewer},
          {"/pub/same.txt", kComparisonIdentical},
          {"/pub/sub", kComparisonIdentical},
          {"/pub/sub/inner.txt", kComparisonIdentical},
          {"/pub/thing", kComparisonInvalid}},
         kCompareSkipped,
         "'" + local +
             "/thing' is a file on one side and a directory on the other.  It will be "
             "skipped."},
        {"a local target that is not there",
         "/pub",
         local + "/missing",
         "/",
         {},
         {},
         {},
         KMQ_E_INVALID_ITEM,
         "Invalid local path: '" + local + "/missing': No such file or directory."},
        {"a relative source with no login folder known",
         "pub",
         local,
         "",
         {"PWD"},
         {},
         {},
         kCompareSkipped,
         "Source path is not fully qualified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        compare_.reset();
        sink_ = RecordingCompareSink();
        FreshServer();
        std::filesystem::remove_all(dir_ / "local");
        LocalFile("a.txt", "newer here", recent);
        server_->File("/pub/a.txt", 3, FileTime(old));
        LocalFile("b.txt", "only here", old);
        server_->File("/pub/c.txt", 4, FileTime(old));
        LocalFile("d.txt", "older here", old);
        server_->File("/pub/d.txt", 10, FileTime(recent));
        LocalFile("same.txt", "same", old);
        server_->File("/pub/same.txt", 4, FileTime(old));
        LocalFile("sub/inner.txt/keep", "a folder here", old);
        std::filesystem::remove_all(dir_ / "local" / "sub" / "inner.txt");
        LocalFile("sub/inner.txt", "same", old);
        server_->Folder("/pub/sub");
        server_->File("/pub/sub/inner.txt", 4, FileTime(old));
        server_->Folder("/pub/thing");
        LocalFile("thing", "a file here", old);
        if (std::string(c.note) == "a file whose local namesake is a folder") {
            std::filesystem::remove(dir_ / "local" / "sub" / "inner.txt");
            LocalFolder("sub/inner.txt");
        }
        const bool linkRow = std::string(c.note) == "a listed link that leads nowhere";
        if (linkRow) {
            server_->Link("/pub/sub/gone.txt", "/pub/nowhere.txt");
            LocalFile("sub/gone.txt", "a file here", old);
            server_->Link("/pub/sub/away", "/pub/nowhere");
            LocalFolder("sub/away");
        }
        const bool vms = std::string(c.note).starts_with("a VMS file");
        if (vms) {
            session_->SetOperatingSystemType(kSystemVms);
            config_->retainFileVersionNumber.SetValue(std::string(c.note).ends_with("kept"));
            server_->Folder("/DISK:[PUB]");
            server_->File("/DISK:[PUB]/A.TXT;3", 4, FileTime(old));
            LocalFile("A.TXT", "same", old);
            LocalFile("A.TXT;3", "newer here", recent);
        }
        const bool byName = !vms && std::string(c.source).find('/') == std::string::npos;
        session_->SetDisableDirectoryTreeDetection(byName && *c.login != 0, false);
        session_->SetServerDirectory(c.login);
        server_->refusePwd = *c.login == 0;
        server_->cwd = *c.login == 0 ? "/" : c.login;
        CapturedWarnings warnings;
        StartFromServer(c.source, c.target);
        RunToEnd();
        session_->SetServerDirectory("/");
        session_->SetDisableDirectoryTreeDetection(false, false);
        session_->SetOperatingSystemType(kSystemUnix);
        config_->retainFileVersionNumber.SetValue(0);
        EXPECT_EQ(Walk(), c.walk);
        EXPECT_EQ(Sized(), c.sized);
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_EQ(sink_.completions, std::vector<uint32_t>{c.result});
        EXPECT_EQ(warnings.texts,
                  c.warning.empty() ? std::vector<std::string>{} : std::vector{c.warning});
        std::vector<std::string> skipped;
        for (const std::string& line : sink_.logs) {
            if (const size_t at = line.find("Skipping transfer: "); at != std::string::npos) {
                skipped.push_back(line.substr(at));
            }
        }
        const std::vector<std::string> linksSkipped = {
            "Skipping transfer: unresolved link '/pub/sub/gone.txt'.",  // files go first
            "Skipping transfer: unresolved link '/pub/sub/away'."};
        EXPECT_EQ(skipped, linkRow ? linksSkipped : std::vector<std::string>{});
        // Every record names the source as the remote side.
        EXPECT_EQ(std::count(sink_.logSides.begin(), sink_.logSides.end(), 1),
                  static_cast<std::ptrdiff_t>(sink_.logSides.size()));
        // However it ended, the connection is back in the cache.
        EXPECT_NE(cache_.TakeConnection(sessionId_), nullptr);
    }
}

// The local side turns fastest: with a local source the sources, with a remote source the
// targets. A combination with both sides local or both remote is named and skipped.
TEST_F(RemoteSourceCompareTest, CombinationsAreTakenLocalSideFirst) {
    const std::string local = (dir_ / "local").string();
    const std::string other = (dir_ / "other").string();
    std::filesystem::create_directories(other);
    server_->Folder("/pub2");
    const auto remote = [](const char* path) {
        return std::pair<std::string, std::string>{"/Work/Site", path};
    };
    const auto here = [](const std::string& path) {
        return std::pair<std::string, std::string>{"", path};
    };
    using Side = std::pair<std::string, std::string>;  // session path, path
    const struct {
        const char* note;
        std::vector<Side> sources;
        std::vector<Side> targets;
        std::vector<std::string> order;  // the combinations' "Source[..], Target[..]" in order
        std::vector<std::string> warnings;
    } cases[] = {
        {"local sources",
         {here(local), here(other)},
         {remote("/pub"), remote("/pub2")},
         {"Source[" + local + "], Target[/pub]", "Source[" + other + "], Target[/pub]",
          "Source[" + local + "], Target[/pub2]", "Source[" + other + "], Target[/pub2]"},
         {}},
        {"remote sources",
         {remote("/pub"), remote("/pub2")},
         {here(local), here(other)},
         {"Source[/pub], Target[" + local + "]", "Source[/pub], Target[" + other + "]",
          "Source[/pub2], Target[" + local + "]", "Source[/pub2], Target[" + other + "]"},
         {}},
        // The first source decides the order for the whole task, so each combination comes once.
        {"local, then remote sources",
         {here(local), remote("/pub")},
         {here(other), remote("/pub2")},
         {"Source[/pub], Target[" + other + "]", "Source[" + local + "], Target[/pub2]"},
         {"A compare needs one local side and one remote side: [" + local + "] and [" + other +
              "] are skipped.",
          "A compare needs one local side and one remote side: [/pub] and [/pub2] are skipped."}},
        {"remote, then local sources",
         {remote("/pub"), here(local)},
         {here(other), remote("/pub2")},
         {"Source[/pub], Target[" + other + "]", "Source[" + local + "], Target[/pub2]"},
         {"A compare needs one local side and one remote side: [/pub] and [/pub2] are skipped.",
          "A compare needs one local side and one remote side: [" + local + "] and [" + other +
              "] are skipped."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        compare_.reset();
        sink_ = RecordingCompareSink();
        SynchronizeTask task;
        task.type = SynchronizeTask::kBothWays;
        for (const auto& [session, path] : c.sources) {
            SynchronizeSource source;
            source.sessionPath = session;
            source.fileObjectPath = path;
            task.sources.push_back(source);
        }
        for (const auto& [session, path] : c.targets) {
            SynchronizeTarget target;
            target.sessionPath = session;
            target.fileObjectPath = path;
            task.targets.push_back(target);
        }
        SynchronizeProfile profile;
        profile.tasks.push_back(task);
        CapturedWarnings warnings;
        compare_ = std::make_unique<SingleServerCompareOperation>(
            &cache_, TransferEnvironment(&app_), clock_);
        ASSERT_TRUE(compare_->SetProfile(profile));
        compare_->SetSink(&sink_);
        compare_->Start();
        RunToEnd();
        std::vector<std::string> order;
        for (const std::string& line : sink_.logs) {
            if (const size_t at = line.find("Source["); at != std::string::npos) {
                order.push_back(line.substr(at));
            }
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(warnings.texts, c.warnings);
        EXPECT_EQ(sink_.completions.size(), 1u);
    }
}

// A pair of a remote source copies from the server into the local folder, and once copied its
// folder is read again as an upload's is.
TEST_F(RemoteSourceCompareTest, ARemotePairCopiesIntoTheLocalFolderAndIsReadAgain) {
    const int64_t old = kMidnight - 3 * 86400 + 7;
    const int64_t recent = kMidnight + 3600 + 11;
    const std::string local = (dir_ / "local").string();
    LocalFile("sub/a.txt", "older here", old);
    server_->Folder("/pub/sub");
    server_->File("/pub/sub/a.txt", 10, FileTime(recent));
    StartFromServer("/pub", local);
    RunToEnd();
    ASSERT_EQ(sink_.completions, std::vector<uint32_t>{0});
    const auto statuses = Statuses();
    EXPECT_EQ(statuses.at("./sub/a.txt"), kComparisonSourceNewer);
    ComparisonNode* pair = nullptr;
    for (ComparisonNode* p : sink_.pairs) {
        std::string relative;
        GetPairRelativePath(p, relative);
        if (relative == "./sub/a.txt") {
            pair = p;
        }
    }
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->sourceSize, 10);  // SIZE told of the remote side
    EXPECT_EQ(pair->targetSize, 0);

    CompareTransferItem item;
    ASSERT_TRUE(compare_->MakeTransferItem(pair, item, kCompareSourceToTarget));
    EXPECT_EQ(item.sourceObject, pair->source.get());
    EXPECT_EQ(item.sourceSessionId, sessionId_);
    EXPECT_EQ(item.targetDirectory, pair->parent->target.get());
    EXPECT_EQ(item.targetSessionId, 0u);
    EXPECT_EQ(item.localRoot, local);
    EXPECT_FALSE(compare_->MakeTransferItem(pair, item, kCompareTargetToSource));

    // The copy, as the queue made it: the local file is the server's now.
    LocalFile("sub/a.txt", "newer there", recent);
    server_->commands.clear();
    EXPECT_EQ(compare_->Refresh(pair, ComparisonNode::kStateTransferredToTarget),
              RefreshResult::kRereading);
    RunToEnd();
    EXPECT_EQ(Walk(), (std::vector<std::string>{"CWD /pub/sub", "LIST"}));
    EXPECT_EQ(sink_.refreshed, std::vector<ComparisonNode*>{pair});
    EXPECT_EQ(sink_.refreshesComplete, 1);
    std::string text;
    EXPECT_EQ(GetComparisonStatus(pair, text), kComparisonIdentical) << text;
}

// A remote file compared as the root has no folder above it to read again: it is read alone.
TEST_F(RemoteSourceCompareTest, ARemoteRootFileIsReadAgainAlone) {
    const int64_t old = kMidnight - 3 * 86400 + 7;
    const int64_t recent = kMidnight + 3600 + 11;
    LocalFile("a.txt", "older", old);
    server_->File("/pub/a.txt", 10, FileTime(recent));
    StartFromServer("/pub/a.txt", (dir_ / "local").string());
    RunToEnd();
    ASSERT_EQ(sink_.pairs.size(), 1u);
    ComparisonNode* pair = sink_.pairs[0];
    std::string text;
    ASSERT_EQ(GetComparisonStatus(pair, text), kComparisonSourceNewer) << text;

    // The copy, as the queue made it: the local file is the server's now.
    LocalFile("a.txt", "0123456789", recent);
    server_->commands.clear();
    EXPECT_EQ(compare_->Refresh(pair, ComparisonNode::kStateTransferredToTarget),
              RefreshResult::kRereading);
    RunToEnd();
    EXPECT_EQ(Walk(), (std::vector<std::string>{"CWD /pub/", "ATTR a.txt"}));
    EXPECT_EQ(sink_.refreshed, std::vector<ComparisonNode*>{pair});
    EXPECT_EQ(sink_.refreshesComplete, 1);
    EXPECT_EQ(sink_.pairs.size(), 1u);
    EXPECT_EQ(pair->transferState, ComparisonNode::kStateReported);
    EXPECT_EQ(GetComparisonStatus(pair, text), kComparisonIdentical) << text;
}

TEST_F(WholeCompareTest, PairInfoTellsBothSidesAndWhatSizeTold) {
    const int64_t old = kMidnight - 3 * 86400 + 7;
    LocalFile("same.txt", "same", old);
    server_->File("/pub/same.txt", 4, FileTime(old));
    LocalFolder("here");
    server_->File("/pub/there.txt", 6, FileTime(old));
    Start();
    RunToEnd();
    std::map<std::string, ComparisonNode*> byName;
    for (ComparisonNode* pair : sink_.pairs) {
        byName[Relative(pair)] = pair;
    }
    const struct {
        const char* pair;
        bool directory, local, remote;
        int64_t remoteSize;
    } cases[] = {
        {".", true, true, true, 0},
        {"same.txt", false, true, true, 4},
        {"here", true, true, false, 0},
        {"there.txt", false, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        ComparePairInfo info;
        info.sourceSize = -5;
        ASSERT_TRUE(compare_->GetPairInfo(byName.at(c.pair), info));
        EXPECT_EQ(info.directory, c.directory);
        EXPECT_EQ(info.sourceSession, nullptr);  // the local side
        EXPECT_EQ(info.sourceObject != nullptr, c.local);
        EXPECT_EQ(info.sourceSize, 0);
        EXPECT_EQ(info.targetSession, session_);
        EXPECT_EQ(info.targetObject != nullptr, c.remote);
        EXPECT_EQ(info.targetSize, c.remoteSize);
    }
    ComparePairInfo info;
    EXPECT_FALSE(compare_->GetPairInfo(nullptr, info));
    ComparisonNode orphan;
    EXPECT_FALSE(compare_->GetPairInfo(&orphan, info));
}

// A cancel can come between any two steps (Ctrl-C reaches the compare from the loop): it ends
// the compare at once, without a completion, sends nothing more and drops the connection; a
// cancel once nothing runs changes nothing.
TEST_F(WholeCompareTest, ACancelAtAnyStepEndsTheCompareWithoutACompletion) {
    LocalFile("new.txt", "only here", kMidnight);
    LocalFile("both/inner.txt", "same", kMidnight);
    CancelAtEveryStep([this] {
        server_->Folder("/pub/both");
        server_->File("/pub/both/inner.txt", 4, FileTime(kMidnight));
        server_->File("/pub/remote.txt", 1, FileTime(kMidnight));
        Start();
    });
}

// Likewise from the server: a folder, and a file looked up in its folder.
TEST_F(RemoteSourceCompareTest, ACancelAtAnyStepEndsTheCompareWithoutACompletion) {
    LocalFile("a.txt", "here", kMidnight);
    LocalFile("both/inner.txt", "same", kMidnight);
    for (const char* source : {"/pub", "/pub/a.txt"}) {
        SCOPED_TRACE(source);
        CancelAtEveryStep([this, source] {
            server_->File("/pub/a.txt", 4, FileTime(kMidnight));
            server_->Folder("/pub/both");
            server_->File("/pub/both/inner.txt", 4, FileTime(kMidnight));
            StartFromServer(source, (dir_ / "local").string());
        });
    }
}

}  // namespace
}  // namespace comparetest
