// What a list of compared pairs shows of each, and the order it sorts them in: kind, name, paths,
// direction, transfer state, the classifications a task lets through, and the sort comparer.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/FakeClock.h"
#include "src/connection/remote/dates/ListingDateSystemTime.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/connection/session/SessionCache.h"
#include "src/operations/compare/ComparisonCache.h"
#include "src/operations/compare/ComparisonStatus.h"
#include "src/operations/compare/PairDisplay.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SynchronizeTask.h"
#include "tests/common/PrivateHives.h"
#include "tools/common/StandInApp.h"

namespace pairdisplaytest {
namespace {

// Turns a calendar time into FILETIME ticks of 100 ns, so one second is 10,000,000. A date that
// does not convert fails the running test but does not stop it.
uint64_t Ft(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    SystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    uint64_t ft = 0;
    EXPECT_TRUE(SystemTimeToFileTime(t, &ft));
    return ft;
}

// `path` is the folder and `name` the last part, so "/local" and "site" stand for /local/site.
// Size and times keep their defaults; a test that needs a time sets it on the item before handing
// it to Pair.
std::unique_ptr<FileAttributes> Item(std::string_view path, std::string_view name,
                                     bool directory = false) {
    auto item = std::make_unique<FileAttributes>();
    item->SetPath(path);
    item->SetName(name);
    item->attributes = directory ? kAttributeDirectory : kAttributeFile;
    return item;
}

// Pairs of upload entries against a Unix server.
class PairDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("pairdisplay");
        config_ = std::make_unique<GlobalConfiguration>(&app_);
        app_.configuration = config_.get();
        app_.startDirectory = hives_->Dir().string();
        SessionConfiguration configuration(&app_, 1);
        int32_t type = 0;
        ASSERT_TRUE(configuration.SetFromURL("ftp://ftp.example.com/", &type));
        auto session = std::make_unique<Session>(configuration, &app_, clock_);
        session->SetOperatingSystemType(kSystemUnix);
        session->SetTimeZone("UTC");
        // Entries refer to the session by the number Insert returns, not by pointer. Fill copies
        // that number, so it has to run after this line; before it, sessionId_ is still 0.
        sessionId_ = cache_.Insert("/Work/Site", std::move(session));
        Fill(entry_);
    }
    // An upload entry: the local tree /local/site against /pub/site on the server.
    void Fill(ComparisonEntry& entry) {
        // Only the target gets a session number; the source keeps its default, which makes the
        // source the local side. Tests for other directions call this first and then move or clear
        // the number.
        entry.sessionCache = &cache_;
        entry.targetSessionId = sessionId_;
        entry.taskType = SynchronizeTask::kUpload;
        entry.sourcePath = "/local/site";
        entry.targetPath = "/pub/site";
    }
    // The configuration is destroyed while the private hives still exist, the reverse of the order
    // in SetUp.
    void TearDown() override {
        config_.reset();
        hives_.reset();
    }

    // A pair below `parent` (or the root pair when there is none) with the given sides; a local
    // side records what it is.
    ComparisonNode* Pair(ComparisonNode* parent, std::unique_ptr<FileAttributes> local,
                         std::unique_ptr<FileAttributes> remote, ComparisonEntry* entry = nullptr) {
        entry = entry != nullptr ? entry : &entry_;
        // The find data is read before `local` is moved into the node, because the pointer is
        // empty afterwards.
        LocalFindData recorded;
        if (local) {
            local->GetFindData(recorded);
        }
        ComparisonNode* pair = nullptr;
        if (parent == nullptr) {
            // A second root for the same entry replaces the first, and with it the pairs below
            // that one. A test that needs two roots at a time therefore uses two entries.
            entry->root = std::make_unique<ComparisonNode>(entry, nullptr, std::move(local),
                                                           std::move(remote));
            pair = entry->root.get();
        } else {
            pair = parent->AddChild(entry, parent, std::move(local), std::move(remote));
        }
        // The source exists exactly when `local` was given, so `recorded` has been filled whenever
        // it is used here.
        if (pair->source) {
            pair->RecordLocal(recorded);
        }
        return pair;
    }

    std::optional<PrivateHives> hives_;
    platform::FakeClock clock_;
    StandInApp app_;
    std::unique_ptr<GlobalConfiguration> config_;
    SessionIdSource ids_;
    // Takes ids_ and app_ in its initializer, so both have to stay declared above it.
    SessionCache cache_{ids_, "", &app_};
    uint32_t sessionId_ = 0;
    // Declared last, so that it and the pairs it owns are destroyed before the cache and the
    // clock.
    ComparisonEntry entry_;
};

// Times are cut to the second, not rounded. 12:00:00.999 equals 12:00:00, while 12:00:01 is later
// than 12:00:00.999 although they are one millisecond apart. In the second row, 9999 ticks are
// 0.9999 ms, which is below what the calendar form can hold.
TEST(PairDisplay, FileTimesCompareToTheSecond) {
    const uint64_t noon = Ft(2026, 12, 18, 12, 0, 0);
    const struct {
        const char* note;
        uint64_t a, b;
        int expected;
    } cases[] = {
        {"milliseconds apart", Ft(2026, 12, 18, 12, 0, 0, 999), noon, 0},
        {"ticks below a millisecond", noon + 9999, noon, 0},
        {"a second later", Ft(2026, 12, 18, 12, 0, 1), Ft(2026, 12, 18, 12, 0, 0, 999), 1},
        {"a second earlier", noon, Ft(2026, 12, 18, 12, 0, 1), -1},
        {"across a day", Ft(2026, 12, 17, 23, 59, 59, 999), Ft(2026, 12, 18, 0, 0, 0), -1},
        // Past what a calendar takes, both compare as they are.
        {"no calendar time, ticks apart", 0x8000000000000001ULL, 0x8000000000000000ULL, 1},
        {"no calendar time against a real one", 0x8000000000000000ULL, noon + 5, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareFileTimesToSecond(c.a, c.b), c.expected) << c.note;
    }
}

// Name and extension come from whichever side exists. The extension is what follows the last dot
// with its case kept: "Report.TXT" gives "TXT", while "notes." and "Makefile" give an empty one. A
// file that is itself the root of an entry has a kind of its own, apart from a file below a root
// folder.
TEST_F(PairDisplayTest, KindNameAndExtension) {
    ComparisonNode* root = Pair(nullptr, Item("/local", "site", true), Item("/pub", "site", true));
    ComparisonNode* file = Pair(root, Item("/local/site", "Report.TXT"), nullptr);
    ComparisonNode* remoteOnly = Pair(root, nullptr, Item("/pub/site", "docs", true));
    ComparisonNode* dotLast = Pair(root, Item("/local/site", "notes."), nullptr);
    ComparisonNode* plain = Pair(root, nullptr, Item("/pub/site", "Makefile"));
    ComparisonNode* neither = Pair(root, nullptr, nullptr);
    // The root file needs its own entry, since giving entry_ another root would destroy the pairs
    // made above.
    ComparisonEntry otherEntry;
    Fill(otherEntry);
    otherEntry.sourcePath = "/local/one.txt";
    ComparisonNode* rootFile = Pair(nullptr, Item("/local", "one.txt"), nullptr, &otherEntry);
    // Has no entry at all, unlike `neither`, which has an entry and a parent but no sides. Both
    // must end as unknown.
    ComparisonNode orphan;

    const struct {
        const char* note;
        const ComparisonNode* pair;
        int32_t kind;
        bool named;
        const char* name;
        const char* extension;
    } cases[] = {
        {"no pair", nullptr, kPairKindUnknown, false, "<unknown>", ""},
        {"no entry", &orphan, kPairKindUnknown, false, "<unknown>", ""},
        {"root folder", root, kPairKindDirectory, true, "site", ""},
        {"file below it", file, kPairKindFile, true, "Report.TXT", "TXT"},
        {"folder on the target only", remoteOnly, kPairKindDirectory, true, "docs", ""},
        {"dot last", dotLast, kPairKindFile, true, "notes.", ""},
        {"no dot", plain, kPairKindFile, true, "Makefile", ""},
        {"neither side", neither, kPairKindUnknown, false, "<unknown>", ""},
        {"root file", rootFile, kPairKindRootFile, true, "one.txt", "txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(GetPairKind(c.pair), c.kind);
        // Starts with a text that no row expects, so a call that returns false without writing the
        // strings is noticed.
        std::string name = "unchanged";
        std::string extension = "unchanged";
        EXPECT_EQ(GetPairName(c.pair, name, extension), c.named);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
    }
}

// The relative path is measured on a side that exists: a pair with only a target compares
// /pub/site/r.bin with the entry's target path and gives "./r.bin". Paths outside the entry's
// folder come back whole.
TEST_F(PairDisplayTest, PathsAndRelativePaths) {
    ComparisonNode* root = Pair(nullptr, Item("/local", "site", true), Item("/pub", "site", true));
    ComparisonNode* file =
        Pair(root, Item("/local/site/sub", "a.txt"), Item("/pub/site/sub", "a.txt"));
    ComparisonNode* remoteOnly = Pair(root, nullptr, Item("/pub/site", "r.bin"));
    // The entry's folder is matched without regard to case, yet the full path keeps the case of
    // the item: "./b.txt" beside "/LOCAL/Site/b.txt".
    ComparisonNode* otherCase = Pair(root, Item("/LOCAL/Site", "b.txt"), nullptr);
    // The folder "/" and the name "local" must join to "/local" with a single slash. That is the
    // parent of the entry's folder, for which the relative path is ".".
    ComparisonNode* above = Pair(root, Item("/", "local", true), nullptr);
    ComparisonNode* elsewhere = Pair(root, Item("/tmp", "c.txt"), nullptr);
    ComparisonNode orphan;

    const struct {
        const char* note;
        const ComparisonNode* pair;
        bool found;
        const char* relative;
        const char* source;
        const char* target;
    } cases[] = {
        {"the entry's own folder", root, true, ".", "/local/site", "/pub/site"},
        {"below it", file, true, "./sub/a.txt", "/local/site/sub/a.txt", "/pub/site/sub/a.txt"},
        {"target side only", remoteOnly, true, "./r.bin", "", "/pub/site/r.bin"},
        {"another case", otherCase, true, "./b.txt", "/LOCAL/Site/b.txt", ""},
        {"above the entry's folder", above, true, ".", "/local", ""},
        {"elsewhere", elsewhere, true, "/tmp/c.txt", "/tmp/c.txt", ""},
        {"no entry", &orphan, false, "<unknown>", "<unknown>", "<unknown>"},
        {"no pair", nullptr, false, "<unknown>", "<unknown>", "<unknown>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        std::string relative;
        EXPECT_EQ(GetPairRelativePath(c.pair, relative), c.found);
        EXPECT_EQ(relative, c.relative);
        // Both start as "x" because a missing side has to be emptied, not left as it was.
        std::string source = "x";
        std::string target = "x";
        GetPairPaths(c.pair, source, target);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(target, c.target);
    }
}

// An item's path below the entry's path starts "./", whatever the entry's path ends in; a path
// that only begins with the same letters is no path below it.
TEST(PathBelowTest, AnItemBelowTheEntryIsDotSlashTheRest) {
    // A parent of the base gives ".", as "/local" and "/" do for "/local/site". "/local/sit" is
    // shorter too, but it ends inside a name and is no parent, so it comes back whole, and so does
    // "/local/siteX/a.txt", where the base ends inside a name. A slash at the end of the base
    // changes nothing.
    const struct {
        const char* base;
        const char* path;
        const char* relative;
    } cases[] = {
        {"/local/site", "/local/site", "."},
        {"/local/site", "/local/site/sub/a.txt", "./sub/a.txt"},
        {"/", "/a.txt", "./a.txt"},
        {"/", "/", "."},
        {"/local/site/", "/local/site/b.txt", "./b.txt"},
        {"/local/site/", "/local/site", "."},
        {"/local/site", "/LOCAL/Site/b.txt", "./b.txt"},
        {"/local/site", "/local", "."},
        {"/local/site", "/", "."},
        {"/local/site", "/local/siteX/a.txt", "/local/siteX/a.txt"},
        {"/local/site", "/local/sit", "/local/sit"},
        {"/local/site", "/tmp/c.txt", "/tmp/c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + c.path);
        EXPECT_EQ(PathBelow(c.base, c.path), c.relative);
    }
}

// The direction follows from which side has a session: a target session means upload, a source
// session means download. `local` has neither and reports no direction, although its task type is
// still upload.
TEST_F(PairDisplayTest, DirectionTransferStatusAndWhatATaskAllows) {
    ComparisonEntry download;
    Fill(download);
    download.targetSessionId = 0;
    download.sourceSessionId = sessionId_;
    download.taskType = SynchronizeTask::kDownload;
    ComparisonEntry local;
    Fill(local);
    local.targetSessionId = 0;
    ComparisonNode up;
    up.entry = &entry_;
    ComparisonNode down;
    down.entry = &download;
    ComparisonNode neither;
    neither.entry = &local;
    EXPECT_EQ(GetPairDirection(&up), kPairDirectionUpload);
    EXPECT_EQ(GetPairDirection(&down), kPairDirectionDownload);
    EXPECT_EQ(GetPairDirection(&neither), kPairDirectionNone);
    EXPECT_EQ(GetPairDirection(nullptr), kPairDirectionNone);

    using N = ComparisonNode;
    // "Ready" joins the direction with the classification: on an upload entry a newer source is
    // ready for upload, but a newer target would travel back and is ready for download. The queued
    // states name the side they go to, so "to target" reads as upload for `up` and as download for
    // `down`. New pairs and the unlisted state 7 give an empty text.
    const struct {
        ComparisonNode* pair;
        int32_t state;
        uint32_t classification;
        const char* text;
    } cases[] = {
        {&up, N::kStateReported, kComparisonSourceOnly, "Ready for upload"},
        {&up, N::kStateReported, kComparisonSourceNewer, "Ready for upload"},
        {&up, N::kStateReported, kComparisonTargetOnly, "Ready for download"},
        {&up, N::kStateReported, kComparisonTargetNewer, "Ready for download"},
        {&down, N::kStateReported, kComparisonSourceNewer, "Ready for download"},
        {&down, N::kStateReported, kComparisonTargetOnly, "Ready for upload"},
        {&up, N::kStateReported, kComparisonIdentical, ""},
        {&up, N::kStateReported, kComparisonInvalid, ""},
        {&up, N::kStateCanceled, kComparisonSourceNewer, "Transfer canceled"},
        {&up, N::kStateFailed, kComparisonSourceNewer, "Transfer failed"},
        {&up, N::kStateQueuedToTarget, kComparisonSourceNewer, "Queued for upload"},
        {&up, N::kStateQueuedToSource, kComparisonTargetNewer, "Queued for download"},
        {&down, N::kStateQueuedToTarget, kComparisonSourceNewer, "Queued for download"},
        {&down, N::kStateQueuedToSource, kComparisonTargetNewer, "Queued for upload"},
        {&up, N::kStateTransferredToTarget, kComparisonSourceNewer, "Transferred"},
        {&down, N::kStateTransferredToSource, kComparisonTargetNewer, "Transferred"},
        {&up, N::kStateNew, kComparisonSourceNewer, ""},
        {&up, 7, kComparisonSourceNewer, ""},
    };
    for (const auto& c : cases) {
        // The rows share two nodes, so the state is set again for each row and nothing carries
        // over from the row before.
        c.pair->transferState = c.state;
        std::string text = "unchanged";
        GetPairTransferStatus(c.pair, text, c.classification);
        EXPECT_EQ(text, c.text) << c.state << " " << c.classification;
    }

    ComparisonEntry both;
    Fill(both);
    both.taskType = SynchronizeTask::kBothWays;
    // An upload task lets identical pairs through as well as what the source has alone or newer.
    // Without an entry there is no task to restrict the pair, so the last row is allowed.
    const struct {
        const ComparisonEntry* entry;
        uint32_t classification;
        bool allowed;
    } allowed[] = {
        {&entry_, kComparisonSourceOnly, true},     {&entry_, kComparisonSourceNewer, true},
        {&entry_, kComparisonTargetOnly, false},    {&entry_, kComparisonTargetNewer, false},
        {&entry_, kComparisonIdentical, true},      {&download, kComparisonSourceOnly, false},
        {&download, kComparisonSourceNewer, false}, {&download, kComparisonTargetOnly, true},
        {&download, kComparisonTargetNewer, true},  {&both, kComparisonTargetNewer, true},
        {&both, kComparisonSourceOnly, true},       {nullptr, kComparisonTargetOnly, true},
    };
    for (const auto& c : allowed) {
        // The last row has no entry, so the message prints -1 instead of reading a task type
        // through null.
        EXPECT_EQ(IsComparisonAllowed(c.entry, c.classification), c.allowed)
            << (c.entry != nullptr ? c.entry->taskType : -1) << " " << c.classification;
    }
}

// The comparer decides in steps: task, entry, folder, then classification for column 1, then name.
// Each later step counts only where the earlier ones are equal, and the pairs below are chosen so
// that each step decides at least once.
TEST_F(PairDisplayTest, PairsSortByTaskEntryFolderThenClassificationAndName) {
    const uint64_t old = Ft(2026, 1, 1, 0, 0, 0);
    ComparisonNode* root = Pair(nullptr, Item("/local", "site", true), Item("/pub", "site", true));
    ComparisonNode* folder =
        Pair(root, Item("/local/site", "B", true), Item("/pub/site", "B", true));
    ComparisonNode* inner = Pair(folder, Item("/local/site/B", "z.txt"), nullptr);
    ComparisonNode* a = Pair(root, nullptr, Item("/pub/site", "a.txt"));    // target only
    ComparisonNode* c = Pair(root, Item("/local/site", "C.txt"), nullptr);  // source only
    // Puts the same name on both sides with the given times. Equal times, with the sizes left at
    // their defaults, make the pair identical, the one such classification column 1 has to place
    // among the files.
    auto both = [&](const char* name, uint64_t localTime, uint64_t remoteTime) {
        auto local = Item("/local/site", name);
        local->lastWriteTime = localTime;
        auto remote = Item("/pub/site", name);
        remote->lastWriteTime = remoteTime;
        return Pair(root, std::move(local), std::move(remote));
    };
    ComparisonNode* same = both("d.txt", old, old);  // identical
    ComparisonEntry second;
    Fill(second);
    // Same task as entry_ but a later entry, so "other" follows the whole tree of "site", whatever
    // the names say.
    second.entryIndex = 1;
    ComparisonNode* later = Pair(nullptr, Item("/local", "other", true), nullptr, &second);
    ComparisonEntry earlierTask;
    Fill(earlierTask);
    // The task index outranks the entry index: "first" leads although its entry index of 2 is the
    // highest here.
    earlierTask.taskIndex = -1;
    earlierTask.entryIndex = 2;
    ComparisonNode* first = Pair(nullptr, Item("/local", "first", true), nullptr, &earlierTask);

    // Sorts a fixed, mixed order of the eight pairs. `column` carries the column number and, if
    // wanted, the descending bit. The comparer returns a negative, zero or positive number, and "<
    // 0" turns that into the strict order std::stable_sort requires; pairs it calls equal would
    // stay in the order given here.
    auto sorted = [&](uint32_t column) {
        std::vector<ComparisonNode*> pairs = {c, inner, later, a, root, same, folder, first};
        const PairSortCallback compare = GetSortCallback();
        std::stable_sort(pairs.begin(), pairs.end(),
                         [&](auto* x, auto* y) { return compare(x, y, column) < 0; });
        std::vector<std::string> names;
        for (ComparisonNode* pair : pairs) {
            std::string name;
            std::string extension;
            GetPairName(pair, name, extension);
            names.push_back(name);
        }
        return names;
    };
    using V = std::vector<std::string>;
    // A folder before its contents; the files of a folder before its subfolders; by name.
    EXPECT_EQ(sorted(0), (V{"first", "site", "a.txt", "C.txt", "d.txt", "B", "z.txt", "other"}));
    // For column 0 the descending bit reverses the complete order, tasks and entries included, so
    // the last entry now leads and contents come before their folder.
    EXPECT_EQ(sorted(kSortDescending),
              (V{"other", "z.txt", "B", "d.txt", "C.txt", "a.txt", "site", "first"}));
    // Column 1: classification first (1 identical, 2 source only, 4 target only), then name; the
    // descending bit turns only what the classification decided.
    EXPECT_EQ(sorted(1), (V{"first", "site", "d.txt", "C.txt", "a.txt", "B", "z.txt", "other"}));
    // Just the three files of "site" trade places, as classifications 4, 2, 1 instead of 1, 2, 4.
    EXPECT_EQ(sorted(1 | kSortDescending),
              (V{"first", "site", "a.txt", "C.txt", "d.txt", "B", "z.txt", "other"}));

    // Without two pairs that both have an entry there is nothing to order by, so the result is a
    // tie.
    EXPECT_EQ(ComparePairs(nullptr, a, 0), 0);
    ComparisonNode orphan;
    EXPECT_EQ(ComparePairs(&orphan, a, 0), 0);
    // The path comparer, by contrast, does order a missing pair: before an existing one, from
    // either side of the call.
    EXPECT_EQ(ComparePairPaths(nullptr, a), -1);
    EXPECT_EQ(ComparePairPaths(a, nullptr), 1);
    EXPECT_EQ(ComparePairPaths(folder, inner), -1);  // the shallower first
    EXPECT_EQ(ComparePairPaths(inner, folder), 1);
    EXPECT_EQ(ComparePairPaths(c, a), 1);  // "C.txt" after "a.txt" without case
    EXPECT_EQ(ComparePairPaths(a, a), 0);
}

}  // namespace
}  // namespace pairdisplaytest
