// The session cache of a synchronisation: sessions found by their exact session path, paths
// refused before the database is opened, parked connections, and ids counted across caches.

#include "src/connection/session/SessionCache.h"

#include <gtest/gtest.h>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "src/connection/ftp/FTPConnection.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ReportMessageManager.h"
#include "tests/connection/session_fixture.h"

namespace sessiontest {
namespace {

// Counts the critical reports of the test.
class CriticalReports final : public YReportMessageDestination {
  public:
    // The destination registers itself with the shared report manager, so the destructor has to
    // take it out again, or the manager would keep a destination that no longer exists.
    CriticalReports() {
        AddTopic(100, "CRITICAL");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~CriticalReports() override { ReportMessageManager::Instance().RemoveDestination(this); }
    void Report(IReportMessageParams& message) override {
        if (message.GetTopic() == 100) {
            // The text is copied into a string, so it can be compared after the message is gone.
            texts.emplace_back(message.GetText());
        }
    }
    std::vector<std::string> texts;
};

class SessionCacheTest : public SessionTest {
  protected:
    // Puts a ready session into the cache without going through the database. Ownership moves to
    // the cache, and the returned id is the handle for FindSession, ParkConnection and
    // TakeConnection.
    uint32_t Add(SessionCache& cache, const std::string& path, const std::string& url) {
        auto session = std::make_unique<Session>(FromURL(url), &app_, clock_);
        EXPECT_TRUE(session->Initialize(nullptr));
        return cache.Insert(path, std::move(session));
    }

    // The id source belongs to the fixture and not to a cache, so caches made one after another in
    // a test draw from the same count.
    SessionIdSource ids_;
    CriticalReports reports_;
};

// The two stored paths differ only in the case of one letter and must stay separate sessions; a
// third spelling matches neither.
TEST_F(SessionCacheTest, SessionPathsMatchExactly) {
    SessionCache cache(ids_, "", &app_);
    const uint32_t site = Add(cache, "/Site", "ftp://a:pa@upper.example.com/");
    const uint32_t lower = Add(cache, "/site", "ftp://b:pb@lower.example.com/");
    ASSERT_NE(site, lower);

    struct Case {
        const char* path;
        uint32_t result;
        uint32_t id;
        const char* host;
    };
    for (const Case& c :
         {Case{"/Site", 0, site, "upper.example.com"}, Case{"/site", 0, lower, "lower.example.com"},
          Case{"/SITE", KMQ_E_INVALID_ITEM, 0, nullptr}}) {
        SCOPED_TRACE(c.path);
        // Both outputs start with values that no lookup should leave behind. For "/SITE" they must
        // come back as null and 0, which shows that a refusal clears them too.
        Session* session = reinterpret_cast<Session*>(1);
        uint32_t id = 99;
        EXPECT_EQ(cache.GetSession(c.path, session, id, nullptr), c.result);
        EXPECT_EQ(id, c.id);
        if (c.host != nullptr) {
            ASSERT_NE(session, nullptr);
            EXPECT_EQ(session->GetHostAddress(), c.host);
            // The lookup by path and the lookup by id give the same object, not a copy.
            EXPECT_EQ(session, cache.FindSession(c.id));
        } else {
            EXPECT_EQ(session, nullptr);
        }
    }
}

TEST_F(SessionCacheTest, PathsAreCheckedBeforeTheDatabaseIsOpened) {
    // A database that can be neither opened nor created.
    Config().sessionDatabasePath.SetValue((hives_->Dir() / "missing" / "Brevant").string());
    SessionCache cache(ids_, "", &app_);
    Session* session = nullptr;
    uint32_t id = 0;
    // The empty path and the two without a leading slash are refused for their form alone.
    for (const char* path : {"", "Site", "Work/Mirror"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cache.GetSession(path, session, id, nullptr), KMQ_E_INVALID_ITEM);
    }
    // Opening this database would fail and be reported, so an empty list shows that the paths were
    // refused first.
    EXPECT_TRUE(reports_.texts.empty()) << "no database was opened";
    // A session path: the database is opened, and its failure reported.
    EXPECT_EQ(cache.GetSession("/Site", session, id, nullptr), KMQ_E_INVALID_ITEM);
    // Exactly one report: "/Site" has the right form and gets as far as the database, while the
    // three paths before it added nothing.
    ASSERT_EQ(reports_.texts.size(), 1u);
    EXPECT_NE(reports_.texts[0].find("session database"), std::string::npos) << reports_.texts[0];
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(id, 0u);
}

TEST_F(SessionCacheTest, StoredSessionsAreLoadedOnceByTheirPath) {
    const std::string path = (hives_->Dir() / "Brevant").string();
    Config().sessionDatabasePath.SetValue(path);
    {
        // The inner scope destroys the keys and the store before the cache opens the same path.
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path).IsValid());
        CTCTreeRegistryKey sites = store.CreateSubKey("FTP Sites");
        ASSERT_TRUE(sites.SetIntValue("Is Folder", 1));
        CTCTreeRegistryKey work = sites.CreateSubKey("Work");
        // "Work" is marked as a folder and is refused as a session further down; "Site" has no
        // such mark and loads as one. Session paths start below "FTP Sites", so this session is
        // "/Work/Site".
        ASSERT_TRUE(work.SetIntValue("Is Folder", 1));
        CTCTreeRegistryKey site = work.CreateSubKey("Site");
        ASSERT_TRUE(site.SetStringValue("Host Address", "stored.example.com"));
        ASSERT_TRUE(site.SetIntValue("Host Port", 2121));
    }
    // Nothing is inserted by hand here, so the session can only come from the database.
    SessionCache cache(ids_, "", &app_);
    Session* session = nullptr;
    uint32_t id = 0;
    ASSERT_EQ(cache.GetSession("/Work/Site", session, id, nullptr), 0u);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetHostAddress(), "stored.example.com");
    EXPECT_EQ(cache.FindSession(id), session);
    Session* again = nullptr;
    uint32_t sameId = 0;
    ASSERT_EQ(cache.GetSession("/Work/Site", again, sameId, nullptr), 0u);
    // The same pointer and id show that the second call found the session already in the cache;
    // another load would have made a new object with a new id.
    EXPECT_EQ(again, session);
    EXPECT_EQ(sameId, id);
    // A path that names no session is refused, saying why (the caller names the path).
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"/Work/Other", "'/Work/Other' was not found in the session database.\r\n"},
        {"/work/Site", "'/work/Site' was not found in the session database.\r\n"},
        {"/Work/Site/x", "'/Work/Site/x' was not found in the session database.\r\n"},
        {"/Work", "'/Work' is a folder of the session database, not a session.\r\n"},
    };
    std::vector<std::string> expected;
    // The refusals cover a missing name, a folder in the wrong case, a path going on below a
    // session, and a folder itself. Each adds its expected text to the list.
    for (const auto& [path, why] : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cache.GetSession(path, again, sameId, nullptr), KMQ_E_INVALID_ITEM);
        // Before the first refusal this pointer still held the loaded session, so the call must
        // have reset it.
        EXPECT_EQ(again, nullptr);
        expected.emplace_back(why);
    }
    // Comparing the whole list also shows that the two successful lookups reported nothing and
    // that each refusal reported once, in order.
    EXPECT_EQ(reports_.texts, expected);
}

TEST_F(SessionCacheTest, OneConnectionIsParkedPerSession) {
    SessionCache cache(ids_, "", &app_);
    const uint32_t id = Add(cache, "/Site", "server1");
    Session* session = cache.FindSession(id);
    std::unique_ptr<Connection> first;
    std::unique_ptr<Connection> second;
    ASSERT_EQ(session->CreateConnection(first), 0u);
    ASSERT_EQ(session->CreateConnection(second), 0u);
    // The sink is set so that there is something for parking to clear.
    first->SetSink(&sink_, 3);
    // Parking empties the unique_ptr, so the raw pointer is kept to recognise the connection
    // later.
    Connection* const kept = first.get();

    EXPECT_TRUE(cache.ParkConnection(id, first));
    EXPECT_FALSE(first);
    EXPECT_EQ(kept->GetSink(), nullptr) << "a parked connection reports to nobody";
    // A second one is disconnected and destroyed; the first stays parked.
    EXPECT_TRUE(cache.ParkConnection(id, second));
    // True means that the cache took ownership, not that the connection is now the parked one.
    EXPECT_FALSE(second);

    // Taking hands ownership back and empties the place, so the next take for the same id gives
    // null.
    std::unique_ptr<Connection> taken = cache.TakeConnection(id);
    EXPECT_EQ(taken.get(), kept);
    EXPECT_FALSE(cache.TakeConnection(id));
    EXPECT_FALSE(cache.TakeConnection(id + 100));

    // Unknown ids and null connections: nothing changes hands.
    EXPECT_FALSE(cache.ParkConnection(id + 100, taken));
    // A refused connection stays with the caller, who can still use it; the last line parks this
    // same one again, now that the place is free.
    EXPECT_EQ(taken.get(), kept);
    std::unique_ptr<Connection> none;
    EXPECT_FALSE(cache.ParkConnection(id, none));
    EXPECT_TRUE(cache.ParkConnection(id, taken));
}

TEST_F(SessionCacheTest, IdsKeepCountingAcrossCaches) {
    uint32_t a = 0;
    uint32_t b = 0;
    {
        // The first cache and its session are gone before the second cache is made.
        SessionCache first(ids_, "", &app_);
        a = Add(first, "/A", "server1");
    }
    SessionCache second(ids_, "", &app_);
    b = Add(second, "/A", "server1");
    EXPECT_EQ(a, 1u);
    // A count kept by each cache would give 1 twice, and the stale id from the first cache would
    // then find the second cache's session. Here it finds nothing.
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(second.FindSession(a), nullptr);
}

}  // namespace
}  // namespace sessiontest
