// The session database's write side: the name check, items created next to an anchor, deleted,
// renamed and reordered with their folder's order lists in step, the whole-tree walks and the
// copy into another database, and the keys that must never be changed.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionFolder.h"
#include "src/store/SessionValues.h"
#include "src/store/session/SessionDatabase.h"
#include "src/util/report/ReportMessageManager.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/FakeApp.h"
#include "tests/store/tree/PlantRecord.h"
#include "tests/util/TempHive.h"

namespace {

using IdList = SessionFolder::IdList;

// Reports that it is not a command line program, so the session database opens writable. The tests
// below create, rename and delete through it, which needs that answer.
class WritingApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return false; }
};

// The critical reports of the test.
class CriticalReports final : public YReportMessageDestination {
  public:
    // Registers this object for the topic before handing its address to the shared manager, so
    // texts are collected from here until the destructor. The manager is given a plain pointer,
    // which is why the destructor has to take the object out again before it goes.
    CriticalReports() {
        AddTopic(100, "CRITICAL");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~CriticalReports() override { ReportMessageManager::Instance().RemoveDestination(this); }
    // Stores a copy of the text, so that a test can read it after the message object is gone.
    void Report(IReportMessageParams& message) override { texts.emplace_back(message.GetText()); }
    std::vector<std::string> texts;
};

// A SessionObject naming a key: its name, own id and parent id.
class Item final : public SessionObject {
  public:
    // An id of 0 stands for an item that is not stored yet. A stored item carries its own id,
    // which lets the name check tell a clash with a sibling from a match with itself.
    Item(std::string name, int32_t id, int32_t parentId) {
        SetName(std::move(name));
        SetKeyIds(id, parentId);
    }
};

// Runs `work` in a child process whose files cannot grow past `limit` bytes, which is what a
// full disk looks like to the store; the child's exit status.
int RunWithFileLimit(rlim_t limit, const std::function<int()>& work) {
    // The limit is set in a child because lowering the hard limit cannot be undone by an ordinary
    // process, and it would otherwise hold for the tests that follow. The child leaves through
    // _exit, so it runs neither static destructors nor exit handlers inherited from the test
    // program.
    const pid_t child = testing_child::ForkWithDefaultSignals();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are the same. With SIGXFSZ ignored above, a write past the limit
        // returns an error to the store instead of killing the child, and that error is what the
        // tests want to see handled.
        const rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        ::_exit(work());
    }
    int status = 0;
    // A failed fork, a failed wait and a child ended by a signal each give -1. WEXITSTATUS yields
    // 0 to 255, so a crashed child cannot be taken for one that returned 0.
    if (child < 0 || !testing_child::WaitForChild(child, &status) || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Gives each test a new database in the temporary directory. The objects depend on each other in
// the order app, configuration, database: SetUp builds them that way and TearDown takes them apart
// in reverse.
class SessionDatabaseWriteTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        // The database is constructed from the app alone, so the configuration must hang on the
        // app, with its path set, before the database is made.
        app_.configuration = global_.get();
        UseStoredOrder(true);
        global_->sessionDatabasePath.SetValue((dir_ / "sessions").string());
        database_ = std::make_unique<SessionDatabase>(&app_);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the database without checking that it opened.
        ASSERT_TRUE(database_->IsOpen()) << database_->GetErrorText();
        root_ = database_->GetRootId();
    }
    // The database goes first because it was built on the app and its configuration. The app's
    // pointer is cleared before the configuration is freed, so it does not dangle, and the base
    // class removes the temporary hive last.
    void TearDown() override {
        database_.reset();
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }
    // The last number of the pair is the switch: 1 makes the stored order lists count, 0 makes key
    // order count. Tests flip it while the database is open, and it applies to the calls that
    // follow.
    void UseStoredOrder(bool on) {
        global_->connectTreeViewState.SetValue(NamedPair{"", 0, on ? 1u : 0u});
    }
    // The host is derived from the name, so "S1" gets "S1.example"; the copy test rebuilds that
    // text to see that the right values came along. With the default anchor 0 the session goes to
    // the end of its folder's list. A refused creation gives 0.
    int32_t Session(uint32_t folder, const std::string& name, int32_t anchor = 0,
                    bool after = true) {
        SessionValues values;
        values.name = name;
        SessionConfiguration site(&app_, values);
        site.hostAddress = name + ".example";
        return static_cast<int32_t>(database_->CreateSession(folder, site, anchor, after));
    }
    int32_t Folder(uint32_t folder, const std::string& name, int32_t anchor = 0,
                   bool after = true) {
        return static_cast<int32_t>(database_->CreateFolder(folder, name, anchor, after));
    }
    // Reads the folder from the database on each call, so a check sees the lists as they are
    // stored now and not as an earlier object remembers them.
    SessionFolder Load(uint32_t id) {
        SessionFolder folder(&app_);
        database_->LoadFolder(id, folder);
        return folder;
    }
    // The text keeps "missing" when the value does not exist, which tells an absent value from one
    // stored as an empty string.
    std::string Stored(uint32_t id, const char* name) {
        CTCTreeRegistryKey key = database_->GetKeyById(id);
        std::string text = "missing";
        key.GetStringValue(name, text);
        return text;
    }

    WritingApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    std::unique_ptr<SessionDatabase> database_;
    uint32_t root_ = 0;
};

// The tree is Work with Site and Other in it, and Top beside Work. The name is compared with the
// children of the item's parent, sessions and folders alike: "Work" is refused for a new session
// in the root folder although a folder holds it, while "Top" is free inside Work.
TEST_F(SessionDatabaseWriteTest, NameCheck) {
    const int32_t work = Folder(root_, "Work");
    const int32_t site = Session(work, "Site");
    Session(work, "Other");
    Session(root_, "Top");
    struct Case {
        const char* what;
        Item item;
        const char* name;
        const char* message;  // null: accepted
    };
    const char* const unique =
        "Invalid session name.\n\nSession name must be unique within a folder.";
    const Case cases[] = {
        {"slash", Item("", 0, work), "a/b", "Session names cannot contain: /"},
        {"empty", Item("", 0, work), "",
         "Invalid session name.\n\nSession name must be non-empty."},
        {"new, taken in its folder", Item("", 0, work), "Other", unique},
        {"new, taken in another folder", Item("", 0, work), "Top", nullptr},
        {"new in the root folder, taken", Item("", 0, static_cast<int32_t>(root_)), "Work", unique},
        {"new, free", Item("", 0, work), "Fresh", nullptr},
        {"renamed to its own name", Item("Site", site, work), "Site", nullptr},
        {"renamed to a sibling's name", Item("Site", site, work), "Other", unique},
        {"renamed, names compared with case", Item("Site", site, work), "other", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The preset text shows that an accepted name leaves the error string alone; the check
        // writes to it when it refuses.
        std::string error = "untouched";
        EXPECT_EQ(database_->CheckSessionName(c.item, c.name, error), c.message == nullptr);
        EXPECT_EQ(error, c.message == nullptr ? "untouched" : c.message);
    }
    // The static form opens a database of its own, so it runs with none open.
    database_.reset();
    std::string error;
    EXPECT_FALSE(SessionDatabase::ValidateSessionName(&app_, Item("", 0, work), "Other", error));
    EXPECT_EQ(error, unique);
    EXPECT_TRUE(SessionDatabase::ValidateSessionName(&app_, Item("", 0, work), "New", error));
}

// The list grows step by step: A and B give {A, B}, C before B gives {A, C, B}, D after A gives
// {A, D, C, B}, and E, whose anchor 9999 is not in the list, is appended.
TEST_F(SessionDatabaseWriteTest, CreatedItemsTakeTheirPlaceNextToTheAnchor) {
    const int32_t a = Session(root_, "A");
    const int32_t b = Session(root_, "B");
    const int32_t before = Session(root_, "C", b, false);
    const int32_t after = Session(root_, "D", a, true);
    const int32_t unlisted = Session(root_, "E", 9999, true);
    EXPECT_EQ(Load(root_).GetSessionOrder(), (IdList{a, after, before, b, unlisted}));
    const int32_t f1 = Folder(root_, "F1");
    const int32_t f0 = Folder(root_, "F0", f1, false);
    EXPECT_EQ(Load(root_).GetFolderOrder(), (IdList{f0, f1}));
    EXPECT_EQ(Stored(root_, "Session List"),
              SessionFolder::FormatIdList({a, after, before, b, unlisted}));
    // Without the stored order every new item goes to the end.
    UseStoredOrder(false);
    // The call asks for a place before A, yet G lands at the end: with key order in use the anchor
    // is ignored, but the item is still added to the stored list.
    const int32_t g = Session(root_, "G", a, false);
    EXPECT_EQ(Load(root_).GetSessionOrder(), (IdList{a, after, before, b, unlisted, g}));
    // A folder whose lists are still empty lists the new item at the anchor, not in key order.
    UseStoredOrder(true);
    const int32_t sub = Folder(root_, "Sub");
    CTCTreeRegistryKey subKey = database_->GetKeyById(static_cast<uint32_t>(sub));
    // Z is made directly as a key, past CreateSession, so Sub has a child but no stored list.
    // Placing Y after Z must first take Z into the list. Key order would give Y before Z, so the
    // expected {Z, Y} shows that the anchor decided.
    const int32_t z = static_cast<int32_t>(subKey.CreateSubKey("Z").GetId());
    const int32_t y = Session(static_cast<uint32_t>(sub), "Y", z, true);
    EXPECT_EQ(Load(static_cast<uint32_t>(sub)).GetSessionOrder(), (IdList{z, y}));
}

// Creation with a name already in the folder returns 0 in both modes. The last argument, false by
// default, decides whether a critical report is also sent.
TEST_F(SessionDatabaseWriteTest, PreExistingNameIsRefusedAndReportedOnlyWhenAsked) {
    const int32_t site = Session(root_, "Site");
    Folder(root_, "Work");
    const std::string listed = Stored(root_, "Session List");
    CriticalReports reports;
    SessionConfiguration again(&app_);
    SessionValues values;
    values.name = "Site";
    again = SessionConfiguration(&app_, values);
    EXPECT_EQ(database_->CreateSession(root_, again), 0u);
    EXPECT_EQ(database_->CreateFolder(root_, "Work"), 0u);
    // Both quiet calls come first, so an empty list here proves their silence, and the two reports
    // counted below can come from the later calls alone.
    EXPECT_TRUE(reports.texts.empty());
    EXPECT_EQ(database_->CreateSession(root_, again, 0, true, true), 0u);
    EXPECT_EQ(database_->CreateFolder(root_, "Work", 0, true, true), 0u);
    ASSERT_EQ(reports.texts.size(), 2u);
    EXPECT_NE(reports.texts[0].find("Attempted to create session with pre-existing name"),
              std::string::npos);
    EXPECT_NE(reports.texts[1].find("Attempted to create folder with pre-existing name"),
              std::string::npos);
    // A refused creation must leave no trace: the order list is the text read before the attempts,
    // and the path still leads to the first session's id.
    EXPECT_EQ(Stored(root_, "Session List"), listed);
    EXPECT_EQ(database_->FindKey("/Site"), static_cast<uint32_t>(site));
}

// Starts from folders {Work, Home} and sessions {A, B, C} and changes them through one set of
// calls. MoveItem and DeleteItem are given ids without a kind, so the database itself has to find
// out which of the two lists to update.
TEST_F(SessionDatabaseWriteTest, DeleteRenameAndMoveKeepTheListsInStep) {
    const int32_t work = Folder(root_, "Work");
    const int32_t home = Folder(root_, "Home");
    const int32_t inner = Session(static_cast<uint32_t>(work), "Inner");
    const int32_t a = Session(root_, "A");
    const int32_t b = Session(root_, "B");
    const int32_t c = Session(root_, "C");

    database_->MoveItem(root_, static_cast<uint32_t>(c), a, false);
    // For a move, anchor 0 means the front of the list, so Home passes Work. This differs from
    // creation, where anchor 0 means the end.
    database_->MoveItem(root_, static_cast<uint32_t>(home), 0, true);
    EXPECT_EQ(Load(root_).GetSessionOrder(), (IdList{c, a, b}));
    EXPECT_EQ(Load(root_).GetFolderOrder(), (IdList{home, work}));
    EXPECT_EQ(database_->GetSessionPath(static_cast<uint32_t>(c)), "/C");

    // The item carries the new name, and its id says which key gets it. The id survives the
    // rename, so the order list needs no change and the new path finds the same number.
    EXPECT_TRUE(database_->RenameItem(Item("Renamed", a, static_cast<int32_t>(root_))));
    EXPECT_EQ(database_->FindKey("/Renamed"), static_cast<uint32_t>(a));
    EXPECT_EQ(database_->FindKey("/A"), 0u);

    // Deleting a folder takes its whole subtree. Inner is checked both by path and by id below,
    // since a key left behind without a parent would still answer to its id.
    EXPECT_TRUE(database_->DeleteItem(root_, static_cast<uint32_t>(work)));
    EXPECT_TRUE(database_->DeleteItem(root_, static_cast<uint32_t>(b)));
    EXPECT_EQ(Load(root_).GetFolderOrder(), (IdList{home}));
    EXPECT_EQ(Load(root_).GetSessionOrder(), (IdList{c, a}));
    EXPECT_EQ(database_->FindKey("/Work/Inner"), 0u);
    EXPECT_FALSE(database_->GetKeyById(static_cast<uint32_t>(inner)).IsValid());
    // B is already gone, so a second delete reports failure instead of passing as done.
    EXPECT_FALSE(database_->DeleteItem(root_, static_cast<uint32_t>(b)));
}

// Id 0 is the store's own root and root_ is the folder that holds the sessions. Removing or
// renaming either would cut off the whole tree, so each such call must return false.
TEST_F(SessionDatabaseWriteTest, TheRootsAndUnsavedItemsAreNeverChanged) {
    const int32_t site = Session(root_, "Site");
    const std::string rootPath = database_->GetFullPath(root_);
    EXPECT_FALSE(database_->DeleteItem(0, root_));
    EXPECT_FALSE(database_->DeleteItem(root_, 0));
    EXPECT_FALSE(database_->RenameItem(Item("Other", static_cast<int32_t>(root_), 0)));
    EXPECT_FALSE(database_->RenameItem(Item("Other", 0, 0)));
    // This configuration has no stored id. Were its 0 taken as a key id, the save would write to
    // the store's root, which is why the end of the test looks for a host address there.
    SessionConfiguration unsaved(&app_);
    unsaved.hostAddress = "never.example";
    EXPECT_FALSE(database_->SaveSessionConfiguration(unsaved));
    EXPECT_EQ(database_->GetFullPath(root_), rootPath);
    EXPECT_EQ(database_->FindKey("/Site"), static_cast<uint32_t>(site));
    CTCTreeRegistryKey storeRoot = database_->GetKeyById(0);
    std::string host = "missing";
    storeRoot.GetStringValue("Host Address", host);
    EXPECT_EQ(host, "missing");
}

TEST_F(SessionDatabaseWriteTest, KeyQueriesAndWhatCountsAsAFolder) {
    const int32_t work = Folder(root_, "Work");
    const int32_t site = Session(static_cast<uint32_t>(work), "Site");
    EXPECT_EQ(database_->GetFullPath(static_cast<uint32_t>(site)), "/FTP Sites/Work/Site");
    EXPECT_EQ(database_->GetFullPath(9999), "");
    // Starts as an error key, so the checks after the call can pass only if OpenRootKey replaced
    // it.
    CTCTreeRegistryKey rootKey = CTCTreeRegistryKey::ErrorKey(nullptr);
    EXPECT_TRUE(database_->OpenRootKey(rootKey));
    EXPECT_EQ(static_cast<uint32_t>(rootKey.GetId()), root_);
    const int32_t empty = Folder(root_, "Empty");
    EXPECT_TRUE(database_->HasSubKeys(static_cast<uint32_t>(work)));
    EXPECT_FALSE(database_->HasSubKeys(static_cast<uint32_t>(empty)));
    EXPECT_TRUE(database_->HasChild(static_cast<uint32_t>(work), "Site"));
    // Child names are compared with case, in line with the name check: "site" is not "Site".
    EXPECT_FALSE(database_->HasChild(static_cast<uint32_t>(work), "site"));
    EXPECT_FALSE(database_->HasChild(9999, "Site"));

    // The database and the folder loader agree on every stored "Is Folder".
    struct Case {
        const char* name;
        // The number stored under "Is Folder", or nothing when the value is left out. Nonzero
        // means folder, so -1 counts as well as 1, while 0 and an absent value both mean session.
        std::optional<int32_t> isFolder;
        bool folder;
    };
    const Case cases[] = {
        {"one", 1, true}, {"zero", 0, false}, {"minus", -1, true}, {"absent", std::nullopt, false}};
    CTCTreeRegistryKey parent = database_->GetKeyById(static_cast<uint32_t>(work));
    for (const Case& c : cases) {
        CTCTreeRegistryKey key = parent.CreateSubKey(c.name);
        if (c.isFolder) {
            key.SetIntValue("Is Folder", *c.isFolder);
        }
        const int32_t id = key.GetId();
        EXPECT_EQ(database_->IsFolder(static_cast<uint32_t>(id)), c.folder) << c.name;
        const SessionFolder folder = Load(static_cast<uint32_t>(work));
        // These keys are made without touching Work's stored order lists. They are found here
        // because the child lists come from the keys themselves, unlike the order lists.
        const IdList& list = c.folder ? folder.GetChildFolders() : folder.GetChildSessions();
        EXPECT_NE(std::find(list.begin(), list.end(), id), list.end()) << c.name;
    }
}

// Only "FTP Sites" and what lies below it have a session path; keys beside it have none, even
// one whose name begins with "FTP Sites".
TEST_F(SessionDatabaseWriteTest, OnlyKeysBelowTheRootFolderHaveASessionPath) {
    const auto work = static_cast<uint32_t>(Folder(root_, "Work"));
    const auto site = static_cast<uint32_t>(Session(work, "Site"));
    CTCTreeRegistryKey storeRoot = database_->GetKeyById(0);
    struct Case {
        const char* what;
        uint32_t id;
        const char* path;
    };
    // A path is the full path with the root folder's part taken off, so "/FTP Sites/Work/Site"
    // gives "/Work/Site". Comparing plain text would also accept "/FTP SitesX/Site" and yield
    // "X/Site"; the last case guards against that by requiring the name to end where the root
    // folder's name ends.
    const Case cases[] = {
        {"a session", site, "/Work/Site"},
        {"a folder", work, "/Work"},
        {"the root folder", root_, ""},
        {"the store's root", 0, ""},
        {"a key beside the root folder",
         static_cast<uint32_t>(storeRoot.CreateSubKey("Elsewhere").CreateSubKey("Site").GetId()),
         ""},
        {"a key beside it whose name begins with the root folder's",
         static_cast<uint32_t>(storeRoot.CreateSubKey("FTP SitesX").CreateSubKey("Site").GetId()),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(database_->GetSessionPath(c.id), c.path);
    }
}

TEST_F(SessionDatabaseWriteTest, WholeTreeWalksAndCopy) {
    const int32_t work = Folder(root_, "Work");
    const int32_t deep = Folder(static_cast<uint32_t>(work), "Deep");
    const int32_t s1 = Session(root_, "S1");
    const int32_t s2 = Session(static_cast<uint32_t>(work), "S2");
    const int32_t s3 = Session(static_cast<uint32_t>(deep), "S3");
    // Five items exist, but the walk counts sessions and not the two folders, hence 3.
    EXPECT_EQ(database_->WalkTree(), 3);

    database_->SetIntValueOnAllSessions("File System Case", 2);
    for (const int32_t id : {s1, s2, s3}) {
        CTCTreeRegistryKey key = database_->GetKeyById(static_cast<uint32_t>(id));
        int32_t value = 0;
        EXPECT_TRUE(key.GetIntValue("File System Case", value));
        EXPECT_EQ(value, 2);
    }
    // The setter visits folders on its way down but must leave them without the value.
    for (const int32_t id : {work, deep}) {
        CTCTreeRegistryKey key = database_->GetKeyById(static_cast<uint32_t>(id));
        int32_t value = 0;
        EXPECT_FALSE(key.GetIntValue("File System Case", value));
    }

    // The copy is made after the value 2 was set on the sessions, so the loads further down can
    // check that changed settings travel along with names and hosts.
    const std::string copyPath = (dir_ / "copy").string();
    ASSERT_TRUE(database_->CopyToDatabase(copyPath)) << database_->GetErrorText();
    // Copying again meets the same names in the copy.
    EXPECT_FALSE(database_->CopyToDatabase(copyPath));
    // The database takes its path from the configuration, so the copy is opened by closing the
    // first one and pointing the setting at the new path.
    database_.reset();
    global_->sessionDatabasePath.SetValue(copyPath);
    SessionDatabase copy(&app_);
    ASSERT_TRUE(copy.IsOpen()) << copy.GetErrorText();
    EXPECT_EQ(copy.WalkTree(), 3);
    for (const char* path : {"/S1", "/Work/S2", "/Work/Deep/S3"}) {
        const uint32_t id = copy.FindKey(path);
        ASSERT_NE(id, 0u) << path;
        SessionConfiguration loaded(&app_);
        copy.LoadSessionConfiguration(id, loaded);
        EXPECT_EQ(loaded.hostAddress, loaded.GetName() + ".example") << path;
        EXPECT_EQ(loaded.fileSystemCase, 2) << path;
    }
    EXPECT_TRUE(copy.IsFolder(copy.FindKey("/Work/Deep")));
    // The copy's folders list their items in key order.
    EXPECT_EQ(SessionFolder(&app_, copy.GetKeyById(copy.FindKey("/Work"))).GetSessionOrder(),
              (IdList{static_cast<int32_t>(copy.FindKey("/Work/S2"))}));
}

// Each round lets a save or a creation fail halfway in a child process, then reopens the database
// here and compares it with what was read before. Names, order list, values and connection
// settings must be as they were, so a failed save has to take back the parts it had already
// written.
TEST_F(SessionDatabaseWriteTest, ASaveThatCannotCompleteChangesNothing) {
    const int32_t site = Session(root_, "Site");
    const std::string dataFile = (dir_ / "sessions.dat").string();
    struct Case {
        const char* what;
        rlim_t growth;  // bytes the data file may still grow by
        size_t descriptionSize;
        bool create;  // a new session instead of the stored one saved again
        // A value the stored session lacks (stored by an older version), which the save adds
        // before the one that cannot be stored: taken back, it is absent again.
        const char* lacking = nullptr;
    };
    // The oversized text is 17 x 1,048,576 = 17,825,792 bytes and fails with no cap on the file.
    // The other text is 65,536 bytes, which is small enough for a record but not for a file that
    // may grow by 2,048 bytes.
    const Case cases[] = {
        {"a text over the record limit", RLIM_INFINITY, (17u << 20), false},
        {"the disk fills", 2048, 64u << 10, false},
        {"the disk fills while a session is made", 2048, 64u << 10, true},
        {"a value the save added", RLIM_INFINITY, (17u << 20), false, "Data Connection Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTCTreeRegistryKey key = database_->GetKeyById(static_cast<uint32_t>(site));
        if (c.lacking != nullptr) {
            // The 'I' names the value's type, an integer. The key is fetched again after the
            // delete so that the snapshot below is read without the value.
            ASSERT_TRUE(key.DeleteValue(c.lacking, 'I'));
            key = database_->GetKeyById(static_cast<uint32_t>(site));
        }
        const SessionValues before = SessionDatabase::ReadValues(key);
        const std::string listed = Stored(root_, "Session List");
        // The system limit caps a file's total size and not its growth, so the allowance is added
        // to the size the data file has now.
        const rlim_t limit = c.growth == RLIM_INFINITY
                                 ? RLIM_INFINITY
                                 : std::filesystem::file_size(dataFile) + c.growth;
        // Closed before the fork, so the child works on a database it opened itself and no open
        // store is shared between the two processes.
        database_.reset();
        const int saved = RunWithFileLimit(limit, [&] {
            SessionDatabase database(&app_);
            // Renamed first, then values on both sides of the one that cannot be stored.
            SessionValues renamed = before;
            renamed.name = c.create ? "New" : "Renamed";
            SessionConfiguration changed(&app_, renamed);
            // For a whole number x, 3 - x differs from x (1 becomes 2, 2 becomes 1). The save
            // therefore has a real change to this value, whichever it was.
            changed.dataConnectionType = 3 - changed.dataConnectionType;
            changed.description.assign(c.descriptionSize, 'd');
            changed.hostAddress = "changed.example";
            if (c.create) {
                // Id 0 makes this a session that is not stored yet, so the call creates one
                // instead of addressing Site.
                changed.SetId(0);
                return database.CreateSession(root_, changed) != 0 ? 1 : 0;
            }
            return database.SaveSessionConfiguration(changed) ? 1 : 0;
        });
        // 0 means that the child ran to its end and the database reported failure. A success would
        // give 1 and a crash -1.
        EXPECT_EQ(saved, 0) << "the failure is reported";
        database_ = std::make_unique<SessionDatabase>(&app_);
        ASSERT_TRUE(database_->IsOpen()) << database_->GetErrorText();
        // The rename comes before the value that fails, so the old name must be back and the new
        // one gone. For the creation round, no key "New" may remain.
        EXPECT_EQ(database_->FindKey("/Site"), static_cast<uint32_t>(site));
        EXPECT_EQ(database_->FindKey("/Renamed"), 0u);
        EXPECT_EQ(database_->FindKey("/New"), 0u);
        EXPECT_EQ(Stored(root_, "Session List"), listed);
        key = database_->GetKeyById(static_cast<uint32_t>(site));
        const SessionValues after = SessionDatabase::ReadValues(key);
        EXPECT_EQ(after.name, "Site");
        EXPECT_TRUE(after.values == before.values) << "every value as it was";
        if (c.lacking != nullptr) {
            // Absence is checked by itself: a value left behind with its default would still be a
            // change to the stored session.
            EXPECT_FALSE(after.GetInt(c.lacking).has_value());
        }
        EXPECT_TRUE(after.connectionSettings == before.connectionSettings);
    }
}

// A key that claims the id of a folder at or above it (damage) closes a loop that no walk of the
// tree follows.
TEST_F(SessionDatabaseWriteTest, WalksOverATreeThatLoopsEnd) {
    struct Case {
        const char* what;
        const char* claimed;  // a session path; empty: the root folder
    };
    const Case cases[] = {
        {"a key claims its own folder's id", "/Work/Deep"},
        {"a key claims the id of a folder above", "/Work"},
        {"a key claims the root folder's id", ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round damages its database for good, so it gets a path of its own: loop1, loop2,
        // loop3.
        const std::string path = (dir_ / ("loop" + std::to_string(++round))).string();
        database_.reset();
        global_->sessionDatabasePath.SetValue(path);
        database_ = std::make_unique<SessionDatabase>(&app_);
        ASSERT_TRUE(database_->IsOpen());
        // root_ still holds the id read in SetUp. The rounds rely on a new database giving its
        // root folder that same id.
        const auto work = static_cast<uint32_t>(Folder(root_, "Work"));
        const auto deep = static_cast<uint32_t>(Folder(work, "Deep"));
        Session(root_, "S1");
        Session(work, "S2");
        const auto s3 = static_cast<uint32_t>(Session(deep, "S3"));
        const uint32_t claimed = *c.claimed == '\0' ? root_ : database_->FindKey(c.claimed);
        // The record is planted straight into the store's file, so the database must be closed
        // first and reopened afterwards to meet the damage.
        database_.reset();
        PlantRecord(
            path,
            KeyRecordClaiming(static_cast<int32_t>(deep), "Loop", static_cast<int32_t>(claimed)),
            static_cast<int32_t>(deep), 'K', "Loop");
        database_ = std::make_unique<SessionDatabase>(&app_);
        ASSERT_TRUE(database_->IsOpen());

        std::vector<std::string> paths;
        EXPECT_EQ(database_->WalkTree([&](const std::string& p) { paths.push_back(p); }), 3);
        // The order is by key name with sessions and folders mixed: S1 before Work, and inside
        // Work, Deep before S2. Loop is neither followed nor counted as a session.
        EXPECT_EQ(paths, (std::vector<std::string>{"/S1", "/Work/Deep/S3", "/Work/S2"}));
        database_->SetIntValueOnAllSessions("File System Case", 2);
        int32_t value = 0;
        EXPECT_TRUE(database_->GetKeyById(s3).GetIntValue("File System Case", value));
        EXPECT_EQ(value, 2);
        const std::string copyPath = path + "copy";
        EXPECT_TRUE(database_->CopyToDatabase(copyPath)) << database_->GetErrorText();
        // Deleting Work walks into Deep and meets Loop there. Following it to the root folder
        // would delete S1 too, so the remaining count of 1 and the path of S1 show that the delete
        // stayed below Work.
        EXPECT_TRUE(database_->DeleteItem(root_, work));
        EXPECT_EQ(database_->WalkTree(), 1);
        EXPECT_NE(database_->FindKey("/S1"), 0u);
        database_.reset();
        global_->sessionDatabasePath.SetValue(copyPath);
        database_ = std::make_unique<SessionDatabase>(&app_);
        // The copy was taken before the delete and holds the three sessions once each, so the
        // copying walk did not follow the loop either.
        EXPECT_EQ(database_->WalkTree(), 3);
    }
}

}  // namespace
