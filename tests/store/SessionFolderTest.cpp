// Folders of a real tree store: order lists as stored and as the keys lie, the stored ids that
// are dropped, and the lists kept in step as items are created, deleted and moved.

#include "src/store/SessionFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionFolderIterator.h"
#include "src/store/session/SessionDatabase.h"
#include "tests/store/FakeApp.h"
#include "tests/util/TempHive.h"

namespace {

using IdList = SessionFolder::IdList;

// The GUI client opens the database writable, as folders need.
class WritingApp : public FakeApp {
  public:
    bool IsCommandLine() override { return false; }
};

// Works on a real database but builds the tree through raw keys, so that each test decides what
// the stored order lists contain before a SessionFolder reads them.
class SessionFolderTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        // Must come before the database is made, because the database gets its path and settings
        // through the app.
        app_.configuration = global_.get();
        UseStoredOrder(true);
        global_->sessionDatabasePath.SetValue((dir_ / "sessions").string());
        database_ = std::make_unique<SessionDatabase>(&app_);
        ASSERT_TRUE(database_->IsOpen()) << database_->GetErrorText();
        // The key of the folder "FTP Sites", the parent for most items in these tests. It is taken
        // from the open database, so this has to follow the check above.
        sites_ = database_->GetKeyById(database_->GetRootId());
        ASSERT_TRUE(sites_.IsValid());
    }
    void TearDown() override {
        database_.reset();
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }
    void UseStoredOrder(bool on) {
        global_->connectTreeViewState.SetValue(NamedPair{"", 0, on ? 1u : 0u});
    }
    // Creates the key directly and not through the database, so no order list is written. The
    // value "Is Folder" is what makes the key a folder.
    CTCTreeRegistryKey AddFolder(CTCTreeRegistryKey& parent, const std::string& name) {
        CTCTreeRegistryKey key = parent.CreateSubKey(name);
        EXPECT_TRUE(key.IsValid()) << name;
        EXPECT_TRUE(key.SetIntValue("Is Folder", 1)) << name;
        return key;
    }
    // A session is a key without "Is Folder"; the host address merely gives it some content. As
    // with folders, the parent's order list stays as it was.
    CTCTreeRegistryKey AddSession(CTCTreeRegistryKey& parent, const std::string& name) {
        CTCTreeRegistryKey key = parent.CreateSubKey(name);
        EXPECT_TRUE(key.IsValid()) << name;
        EXPECT_TRUE(key.SetStringValue("Host Address", "127.0.0.1")) << name;
        return key;
    }
    // The preset text survives when the value does not exist, so "missing" means not stored, as
    // opposed to stored empty.
    std::string Stored(CTCTreeRegistryKey key, const char* name) {
        std::string text = "missing";
        key.GetStringValue(name, text);
        return text;
    }
    void Store(CTCTreeRegistryKey key, const char* name, const std::string& text) {
        ASSERT_TRUE(key.SetStringValue(name, text));
    }
    // Folder names then session names, as the iterator gives them.
    std::vector<std::string> Walk(int32_t folderId) {
        std::vector<std::string> names;
        SessionFolderIterator it(*database_, folderId);
        SessionFolder folder(&app_);
        while (it.NextFolder(folder)) {
            // The slash marks folders, so a test can tell from the names alone which of the two
            // lists an entry came from.
            names.push_back(folder.GetName() + "/");
        }
        SessionConfiguration session(&app_);
        while (it.NextSession(session)) {
            names.push_back(session.GetName());
        }
        return names;
    }

    WritingApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    std::unique_ptr<SessionDatabase> database_;
    CTCTreeRegistryKey sites_ = CTCTreeRegistryKey::ErrorKey(nullptr);
};

TEST(SessionFolderIdList, ParseAndFormat) {
    struct Case {
        const char* text;
        IdList ids;
    };
    // Pieces are read as leading numbers: " 3" gives 3 and "9x" gives 9, while "x4" and an empty
    // piece give 0. 2147483648 is one more than a 32-bit id can hold and also gives 0. Negative
    // numbers pass here; they are dropped later, when a folder checks the ids against its
    // children. An empty text gives no ids, but a single comma gives two zeros.
    const Case cases[] = {
        {"", {}},
        {"5", {5}},
        {"12,,7", {12, 0, 7}},
        {",", {0, 0}},
        {" 3,x4,-2,2147483648,9x", {3, 0, -2, 0, 9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionFolder::ParseIdList(c.text), c.ids) << c.text;
    }
    EXPECT_EQ(SessionFolder::FormatIdList({}), "");
    EXPECT_EQ(SessionFolder::FormatIdList({1, 22, 3}), "1,22,3");
}

// "b" is created before "A", so the expected order cannot come from creation. Capital letters sort
// before small ones by byte value, which puts "A" first.
TEST_F(SessionFolderTest, MissingListsAreWrittenInKeyOrderAtLoad) {
    CTCTreeRegistryKey b = AddSession(sites_, "b");
    CTCTreeRegistryKey a = AddSession(sites_, "A");
    CTCTreeRegistryKey f = AddFolder(sites_, "f");
    // Constructing the folder is what writes the missing lists; the object is const and no other
    // method that could store them is called before the stored texts are read.
    const SessionFolder folder(&app_, sites_);
    EXPECT_EQ(folder.GetName(), "FTP Sites");
    EXPECT_EQ(folder.GetId(), sites_.GetId());
    EXPECT_EQ(folder.GetChildSessions(), (IdList{a.GetId(), b.GetId()}));  // byte order
    EXPECT_EQ(folder.GetChildFolders(), IdList{f.GetId()});
    EXPECT_EQ(Stored(sites_, "Session List"),
              std::to_string(a.GetId()) + "," + std::to_string(b.GetId()));
    EXPECT_EQ(Stored(sites_, "Folder List"), std::to_string(f.GetId()));

    // An empty folder writes nothing.
    const SessionFolder empty(&app_, f);
    // With no children there is nothing to list, so loading must not leave an empty value behind.
    EXPECT_EQ(Stored(f, "Session List"), "missing");
}

TEST_F(SessionFolderTest, StoredOrderOrKeyOrder) {
    CTCTreeRegistryKey a = AddSession(sites_, "a");
    CTCTreeRegistryKey b = AddSession(sites_, "b");
    CTCTreeRegistryKey c = AddSession(sites_, "c");
    CTCTreeRegistryKey x = AddFolder(sites_, "x");
    CTCTreeRegistryKey y = AddFolder(sites_, "y");
    Store(sites_, "Session List",
          std::to_string(c.GetId()) + "," + std::to_string(a.GetId()));  // b is new: not listed
    Store(sites_, "Folder List", std::to_string(y.GetId()) + "," + std::to_string(x.GetId()));
    // A list that still has valid entries is used as it is: "b" exists but is not walked, because
    // missing children are not added to it.
    EXPECT_EQ(Walk(sites_.GetId()), (std::vector<std::string>{"y/", "x/", "c", "a"}));
    // The same tree without rewriting anything: the stored lists are passed over, so "b" appears
    // and both kinds come in key order.
    UseStoredOrder(false);
    EXPECT_EQ(Walk(sites_.GetId()), (std::vector<std::string>{"x/", "y/", "a", "b", "c"}));
}

// Stored ids that are not children of the folder, of the right kind, are dropped: an empty piece
// (0, the root), negative ids, the folder itself, a grandchild, a sibling, a folder listed as a
// session. Without that a walk of the tree never ends.
TEST_F(SessionFolderTest, StoredIdsThatAreNotChildrenAreDropped) {
    CTCTreeRegistryKey sub = AddFolder(sites_, "sub");
    CTCTreeRegistryKey sub2 = AddFolder(sites_, "sub2");
    CTCTreeRegistryKey s1 = AddSession(sites_, "s1");
    CTCTreeRegistryKey s2 = AddSession(sites_, "s2");
    CTCTreeRegistryKey deep = AddSession(sub, "deep");
    // The parent of "FTP Sites" is the store's root. A folder made there is a sibling, so its id
    // belongs to a real folder that is still no child of this one.
    CTCTreeRegistryKey root = database_->GetKeyById(sites_.GetParentId());
    CTCTreeRegistryKey other = AddFolder(root, "Elsewhere");
    auto id = [](const CTCTreeRegistryKey& key) { return std::to_string(key.GetId()); };
    const std::string own = id(sites_);
    struct Case {
        std::string folderList;
        std::string sessionList;
        IdList folders;
        IdList sessions;
    };
    // In the first case ",sub2,sub" parses to 0, sub2, sub, and dropping the 0 keeps the stored
    // order of the rest. The second mixes in the folder itself, a negative id and the grandchild
    // "deep". In the third the folder list has no valid id left, so both folders come back in key
    // order, while the session list loses the folder "sub" and keeps s2.
    const Case cases[] = {
        {"," + id(sub2) + "," + id(sub),
         ",," + id(s2) + ",," + id(s1),
         {sub2.GetId(), sub.GetId()},
         {s2.GetId(), s1.GetId()}},
        {"0," + own + "," + id(sub2),
         "-3," + id(deep) + "," + id(s2),
         {sub2.GetId()},
         {s2.GetId()}},
        // Nothing left: filled from the children in key order.
        {id(other), id(sub) + "," + id(s2), {sub.GetId(), sub2.GetId()}, {s2.GetId()}},
    };
    for (const Case& c : cases) {
        Store(sites_, "Folder List", c.folderList);
        Store(sites_, "Session List", c.sessionList);
        const SessionFolder folder(&app_, sites_);
        EXPECT_EQ(folder.GetFolderOrder(), c.folders) << c.folderList;
        EXPECT_EQ(folder.GetSessionOrder(), c.sessions) << c.sessionList;
    }

    // The whole tree, walked in stored order, visits each folder once.
    Store(sites_, "Folder List", "," + own + ",0," + id(sub));
    Store(sub, "Folder List", "0," + own + "," + id(sub));
    int visits = 0;
    std::function<void(int32_t, int)> walk = [&](int32_t id, int depth) {
        // Stops the recursion if an id that points back were followed, so a failure ends with a
        // message instead of a stack overflow. The assertion returns from a function, which is why
        // the walk returns void.
        ASSERT_LT(depth, 5) << "the walk went round";
        ++visits;
        SessionFolderIterator it(*database_, id);
        SessionFolder child(&app_);
        while (it.NextFolder(child)) {
            walk(child.GetId(), depth + 1);
        }
    };
    walk(sites_.GetId(), 0);
    EXPECT_EQ(visits, 2);
}

TEST_F(SessionFolderTest, ListOperations) {
    std::vector<CTCTreeRegistryKey> keys;
    for (const char* name : {"a", "b", "c", "d"}) {
        keys.push_back(AddSession(sites_, name));
    }
    const int32_t a = keys[0].GetId(), b = keys[1].GetId(), c = keys[2].GetId(),
                  d = keys[3].GetId();
    const int32_t absent = d + 100;
    struct Case {
        const char* what;
        bool storedOrder;
        IdList before;
        // The operations take the folder object and its key, since they change the list in memory
        // and store it under the key. Both results are compared after each case.
        std::function<void(SessionFolder&, const CTCTreeRegistryKey&)> act;
        IdList after;
    };
    // When adding, an anchor of 0 or one that is not listed means the end, even if "before" was
    // asked. When moving, 0 means the front and an unlisted anchor the end. A move takes the id
    // out first and then looks for the anchor: moving a after c turns {a, b, c} into {b, c} and
    // then {b, c, a}. An id that was not listed is simply inserted.
    const Case cases[] = {
        {"add after the anchor",
         true,
         {a, c},
         [&](auto& f, auto& k) { f.AddSessionToOrder(k, a, b, true); },
         {a, b, c}},
        {"add before the anchor",
         true,
         {a, c},
         [&](auto& f, auto& k) { f.AddSessionToOrder(k, a, b, false); },
         {b, a, c}},
        {"add, anchor not listed",
         true,
         {a, c},
         [&](auto& f, auto& k) { f.AddSessionToOrder(k, absent, b, false); },
         {a, c, b}},
        {"add, anchor 0",
         true,
         {a, c},
         [&](auto& f, auto& k) { f.AddSessionToOrder(k, 0, b, false); },
         {a, c, b}},
        {"add, key order in use",
         false,
         {a, c},
         [&](auto& f, auto& k) { f.AddSessionToOrder(k, a, b, false); },
         {a, c, b}},
        {"remove",
         true,
         {a, b, c},
         [&](auto& f, auto& k) { f.RemoveSessionFromOrder(k, b); },
         {a, c}},
        {"remove what is not listed",
         true,
         {a, c},
         [&](auto& f, auto& k) { f.RemoveSessionFromOrder(k, b); },
         {a, c}},
        {"move to the front",
         true,
         {a, b, c},
         [&](auto& f, auto& k) { f.MoveSessionInOrder(k, c, 0, true); },
         {c, a, b}},
        {"move after",
         true,
         {a, b, c},
         [&](auto& f, auto& k) { f.MoveSessionInOrder(k, a, c, true); },
         {b, c, a}},
        {"move before",
         true,
         {a, b, c},
         [&](auto& f, auto& k) { f.MoveSessionInOrder(k, c, b, false); },
         {a, c, b}},
        {"move, anchor not listed",
         true,
         {a, b, c},
         [&](auto& f, auto& k) { f.MoveSessionInOrder(k, a, absent, true); },
         {b, c, a}},
        {"move what is not listed yet",
         true,
         {a, b},
         [&](auto& f, auto& k) { f.MoveSessionInOrder(k, d, a, false); },
         {d, a, b}},
    };
    for (const Case& c : cases) {
        UseStoredOrder(c.storedOrder);
        Store(sites_, "Session List", SessionFolder::FormatIdList(c.before));
        SessionFolder folder(&app_, sites_);
        // Confirms the starting point, also for the case with key order in use: the order list
        // then still holds the stored {a, c}, although b and d are children too. The switch
        // affects walking and inserting, not what is loaded.
        ASSERT_EQ(folder.GetSessionOrder(), c.before) << c.what;
        c.act(folder, sites_);
        EXPECT_EQ(folder.GetSessionOrder(), c.after) << c.what;
        EXPECT_EQ(Stored(sites_, "Session List"), SessionFolder::FormatIdList(c.after)) << c.what;
    }
}

TEST_F(SessionFolderTest, AddingWhatIsListedWritesNothing) {
    CTCTreeRegistryKey a = AddSession(sites_, "a");
    SessionFolder folder(&app_, sites_);
    // Loading wrote the list, and it is removed from the store while the object still holds it.
    // Adding an id the object already lists must return without storing, so the value stays
    // missing; a write would bring it back.
    ASSERT_TRUE(sites_.DeleteValue("Session List", 'S'));
    folder.AddSessionToOrder(sites_, 0, a.GetId(), true);
    EXPECT_EQ(Stored(sites_, "Session List"), "missing");
}

// Items created, deleted and moved between folders, with the lists kept in step, walk in the
// order the lists say; a listed session whose key went meanwhile comes back at its defaults.
TEST_F(SessionFolderTest, ListsFollowTheItems) {
    CTCTreeRegistryKey work = AddFolder(sites_, "Work");
    CTCTreeRegistryKey home = AddFolder(sites_, "Home");
    CTCTreeRegistryKey a = AddSession(work, "a");
    CTCTreeRegistryKey b = AddSession(work, "b");

    // Both folder objects are loaded once and kept for the whole test, so their lists have to
    // follow by the calls alone. Work starts with {a, b} and Home is empty.
    SessionFolder workFolder(&app_, work);
    SessionFolder homeFolder(&app_, home);
    // A new session "c" goes before "a".
    CTCTreeRegistryKey c = AddSession(work, "c");
    // Work's list is now {c, a, b}.
    workFolder.AddSessionToOrder(work, a.GetId(), c.GetId(), false);
    // "b" moves to Home.
    ASSERT_TRUE(b.MoveTo(home));
    workFolder.RemoveSessionFromOrder(work, b.GetId());
    homeFolder.AddSessionToOrder(home, 0, b.GetId(), true);
    // A new folder goes first in Work.
    CTCTreeRegistryKey old = AddFolder(work, "Old");
    workFolder.AddFolderToOrder(work, 0, old.GetId(), true);
    // Anchor 0 means the front for a move even when "before" is asked, so the list becomes {a, c}.
    workFolder.MoveSessionInOrder(work, a.GetId(), 0, false);

    EXPECT_EQ(Walk(work.GetId()), (std::vector<std::string>{"Old/", "a", "c"}));
    EXPECT_EQ(Walk(home.GetId()), (std::vector<std::string>{"b"}));

    // Deleted while a walk is under way.
    SessionFolderIterator it(*database_, work.GetId());
    ASSERT_TRUE(work.DeleteSubKey("c"));
    workFolder.RemoveSessionFromOrder(work, c.GetId());
    SessionConfiguration session(&app_);
    ASSERT_TRUE(it.NextSession(session));
    EXPECT_EQ(session.GetName(), "a");
    // The call still succeeds for the deleted key and resets the session to its defaults, hence
    // the empty name. The name "a" from the call before must not linger in the reused object.
    ASSERT_TRUE(it.NextSession(session));
    EXPECT_EQ(session.GetName(), "");
    EXPECT_FALSE(it.NextSession(session));
    EXPECT_EQ(Walk(work.GetId()), (std::vector<std::string>{"Old/", "a"}));
}

TEST_F(SessionFolderTest, AFolderIdWithoutKeyHasNoChildren) {
    CTCTreeRegistryKey root = database_->GetKeyById(sites_.GetParentId());
    // Puts a child directly under the store's root. If an unknown id were treated as 0, the walk
    // would find this session; the empty result shows that it is not.
    AddSession(root, "at the root");
    EXPECT_TRUE(Walk(9999).empty());
}

}  // namespace
