// The recent-file list: order, abbreviation, the menu texts and its profile section.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "src/app/prompts/RecentFileList.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "src/util/report/ReportMessageManager.h"
#include "tests/util/TempHive.h"
#include "tools/common/StandInApp.h"

namespace {

using Entries = std::vector<std::string>;

// With three slots, a new path pushes the others down and the last one falls off: "/A" goes in
// front of {"/a", "/c", "/b"} and "/b" is lost. A path already held is moved instead, so the final
// "/c" goes from last to first and nothing drops out.
TEST(RecentFileList, AddMovesOrInsertsAtTheFront) {
    RecentFileList list("Recent File List", "File%d", 3, 30);
    list.Add("/a");
    list.Add("/b");
    list.Add("/c");
    EXPECT_EQ(list.GetEntries(), (Entries{"/c", "/b", "/a"}));
    list.Add("/a");
    EXPECT_EQ(list.GetEntries(), (Entries{"/a", "/c", "/b"}));
    list.Add("/A");  // case counts
    EXPECT_EQ(list.GetEntries(), (Entries{"/A", "/a", "/c"}));
    list.Add("/c");
    EXPECT_EQ(list.GetEntries(), (Entries{"/c", "/A", "/a"}));
}

// Shortening drops leading folders and puts "..." in their place, and the result goes on from a
// '/'. The 40-character "/Folder/..." path shrinks to the 17 characters of ".../Level/Session".
// The last component is kept whole even when the result stays long: thirty 'b' characters still
// give 34. A path with a single '/' comes back unchanged whatever its length here.
TEST(RecentFileList, AbbreviatePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/Work/Mirror", "/Work/Mirror"},
        {std::string(32, 'x'), std::string(32, 'x')},
        {"/" + std::string(40, 'x'), "/" + std::string(40, 'x')},  // one '/'
        {std::string(40, 'x') + "/y", std::string(40, 'x') + "/y"},
        {"/Folder/Sub/Another/Deeper/Level/Session", ".../Level/Session"},
        {"/a/" + std::string(20, 'b') + "/" + std::string(20, 'c'), ".../" + std::string(20, 'c')},
        {"/" + std::string(30, 'a') + "/" + std::string(30, 'b'), ".../" + std::string(30, 'b')},
        {"/" + std::string(30, 'a') + "/b/c", ".../b/c"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(RecentFileList::AbbreviatePath(path), expected) << path;
    }
}

// Stands in for the session database with a fixed set of paths. Open succeeds, so UpdateMenu goes
// on to ask about the entries, and a path matches only with the same case.
class SessionSet final : public SessionPathSource {
  public:
    explicit SessionSet(std::set<std::string> paths) : paths_(std::move(paths)) {}
    bool Open(std::string&) override { return true; }
    bool IsSessionPath(std::string_view path) override {
        // The set has no transparent comparison, so the view has to become a std::string before
        // the lookup.
        return paths_.count(std::string(path)) != 0;
    }

  private:
    std::set<std::string> paths_;
};

// Newest first, the list is "/Work/Mirror", "/Old", "/R&D/Build", "/Gone". The two unknown paths
// leave the list as well as the menu; the others close up, are numbered without a gap, and empty
// strings fill the four slots again. The '&' is doubled in the menu text only, where a single one
// would mark an access key.
TEST(RecentFileList, MenuKeepsStoredSessionsOnly) {
    RecentFileList list("Recent File List", "File%d", 4, 30);
    list.Add("/Gone");
    list.Add("/R&D/Build");
    list.Add("/Old");
    list.Add("/Work/Mirror");
    SessionSet sessions({"/Work/Mirror", "/R&D/Build"});
    EXPECT_EQ(list.UpdateMenu(sessions), (Entries{"&1 /Work/Mirror", "&2 /R&&D/Build"}));
    EXPECT_EQ(list.GetEntries(), (Entries{"/Work/Mirror", "/R&D/Build", "", ""}));
}

// Keeps the topic, code and first insert of each report, so a test can compare them after the call
// that caused it.
class RecordingDestination final : public YReportMessageDestination {
  public:
    void Report(IReportMessageParams& message) override {
        std::string insert;
        // A message may come without inserts, and front() on an empty container is undefined; the
        // recorded insert is then an empty string.
        if (!message.GetInserts().empty()) {
            insert = message.GetInserts().front().text();
        }
        seen.push_back({message.GetTopic(), message.GetCode(), insert});
    }
    struct Seen {
        int32_t topic;
        uint32_t code;
        std::string insert;
    };
    std::vector<Seen> seen;
};

// When the source cannot be opened there is nothing to filter by, so both entries appear in the
// menu. Exactly one report is made, and its insert joins the failure and its cause with an empty
// line between them.
TEST(RecentFileList, DatabaseThatCannotOpenIsReportedAndEntriesStay) {
    RecordingDestination destination;
    destination.AddTopic(100, "CRITICAL");
    ReportMessageManager::Instance().AddDestination(&destination);
    RecentFileList list("Recent File List", "File%d", 2, 30);
    list.Add("/b");
    list.Add("/a");
    // No application, so no database path.
    StoredSessionPaths sessions(nullptr);
    const Entries menu = list.UpdateMenu(sessions);
    // The manager was given the address of a local object, so it is taken out again before the
    // ASSERT below, which would leave the test early on failure.
    ReportMessageManager::Instance().RemoveDestination(&destination);
    EXPECT_EQ(menu, (Entries{"&1 /a", "&2 /b"}));
    ASSERT_EQ(destination.seen.size(), 1u);
    EXPECT_EQ(destination.seen[0].topic, 100);
    EXPECT_EQ(destination.seen[0].code, 0xE1050005u);
    EXPECT_EQ(destination.seen[0].insert,
              "Failed to open the session database.\n\nInvalid configuration path.");
}

// Twelve entries are held and all are stored sessions, but the menu stops at nine. The newest,
// "/s11", gets number 1, and counting down eight more gives "/s3" as number 9; "/s2" to "/s0" get
// no item.
TEST(RecentFileList, MenuHasAtMostNineItems) {
    RecentFileList list("Recent File List", "File%d", 12, 30);
    for (int i = 0; i < 12; ++i) {
        list.Add("/s" + std::to_string(i));
    }
    SessionSet all(
        {"/s0", "/s1", "/s2", "/s3", "/s4", "/s5", "/s6", "/s7", "/s8", "/s9", "/s10", "/s11"});
    const Entries menu = list.UpdateMenu(all);
    ASSERT_EQ(menu.size(), 9u);
    EXPECT_EQ(menu.front(), "&1 /s11");
    EXPECT_EQ(menu.back(), "&9 /s3");
}

class RecentFileListProfileTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        // The last key name has to match the section name the tests give to RecentFileList, or the
        // values put here would not be the ones ReadList sees.
        section_.keyPath = "Software\\Zandrell\\Brevant\\Recent File List";
    }
};

TEST_F(RecentFileListProfileTest, SurvivesARunAndDropsEntriesBeyondTheSize) {
    PutString("File1", "/one");
    PutString("File2", "/two");
    PutString("File4", "/four");
    PutString("File5", "/five");
    PutString("Other", "kept");
    PutDword("file9", 1);
    NextRun();

    RecentFileList list("Recent File List", "File%d", 4, 30);
    list.ReadList();
    // Each value keeps the slot of its number: without File3 the third slot is empty, and File5
    // lies beyond the four slots and is not read.
    EXPECT_EQ(list.GetEntries(), (Entries{"/one", "/two", "", "/four"}));
    list.WriteList();
    NextRun();
    EXPECT_EQ(Stored("File1"), "sz:/one");
    EXPECT_EQ(Stored("File2"), "sz:/two");
    EXPECT_EQ(Stored("File3"), "missing");
    EXPECT_EQ(Stored("File4"), "sz:/four");
    EXPECT_EQ(Stored("File5"), "missing");
    // The clean-up takes "file9" too, though it differs in case and holds a number instead of a
    // string. "Other" does not fit the entry name and stays.
    EXPECT_EQ(Stored("file9"), "missing");
    EXPECT_EQ(Stored("Other"), "sz:kept");

    RecentFileList again("Recent File List", "File%d", 4, 30);
    again.ReadList();
    // The insert shifts every slot by one and does not use up the gap: {"/one", "/two", "",
    // "/four"} becomes {"/new", "/one", "/two", ""}. So "/four" is lost, and the old File4 value
    // has to be deleted.
    again.Add("/new");
    again.WriteList();
    NextRun();
    EXPECT_EQ(Stored("File1"), "sz:/new");
    EXPECT_EQ(Stored("File2"), "sz:/one");
    EXPECT_EQ(Stored("File3"), "sz:/two");
    EXPECT_EQ(Stored("File4"), "missing");
}

}  // namespace

TEST_F(RecentFileListProfileTest, OnlyStoredSessionsStayInTheMenu) {
    StandInApp app;
    GlobalConfiguration global(&app);
    app.configuration = &global;
    const std::string path = (dir_ / "Brevant").string();
    global.sessionDatabasePath.SetValue(path);
    {
        // The inner block ends the life of this store object before UpdateMenu opens the database
        // at the same path.
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path).IsValid());
        ASSERT_TRUE(store.CreateSubKey("FTP Sites").CreateSubKey("kept").IsValid());
    }
    RecentFileList list("Recent File List", "File%d", 3, 30);
    list.Add("/gone");
    list.Add("/kept");
    list.Add("/Kept");
    StoredSessionPaths sessions(&app);
    // The session key "kept" under "FTP Sites" answers to the list path "/kept". "/Kept" is newer
    // but differs in case, so it is dropped and the remaining entry becomes number 1.
    EXPECT_EQ(list.UpdateMenu(sessions), Entries{"&1 /kept"});
}
