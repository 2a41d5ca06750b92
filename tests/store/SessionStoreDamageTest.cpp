// One flipped bit in a structural record of the session database (the store's root, "FTP Sites",
// the id counter, a folder's key record or its "Is Folder") costs no session: readers and writers
// open the database, every session is found with its values, and new items can be stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/session/SessionDatabase.h"
#include "tests/store/FakeApp.h"
#include "tests/store/isam/IsamFixture.h"
#include "tests/util/TempHive.h"

namespace {

namespace fs = std::filesystem;
using isam::test::Bytes;

class ModeApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return commandLine; }
    bool commandLine = true;
};

constexpr int kSessions = 20;

class SessionStoreDamageTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        app_.configuration = global_.get();
        fs::create_directory(dir_ / "db");
        path_ = (dir_ / "db" / "Brevant").string();
        global_->sessionDatabasePath.SetValue(path_);
    }
    void TearDown() override {
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }

    static std::string Host(const std::string& name) { return "host of " + name; }

    // /Work with kSessions sessions and /Other/Site; the ids of "FTP Sites" and /Work.
    void Build(int32_t& rootFolder, int32_t& work) {
        app_.commandLine = false;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        rootFolder = static_cast<int32_t>(database.GetRootId());
        work = static_cast<int32_t>(database.CreateFolder(database.GetRootId(), "Work"));
        const auto other = database.CreateFolder(database.GetRootId(), "Other");
        for (int i = 0; i <= kSessions; ++i) {
            const std::string name = i == kSessions ? "Site" : "Site " + std::to_string(i);
            SessionValues values;
            values.name = name;
            SessionConfiguration site(&app_, values);
            site.hostAddress = Host(name);
            site.hostPort = 2121;
            ASSERT_NE(database.CreateSession(i == kSessions ? other : work, site), 0U);
        }
    }

    // Leaf name -> host of every session a writer's walk finds.
    std::map<std::string, std::string> Sessions() {
        app_.commandLine = false;
        SessionDatabase database(&app_);
        EXPECT_TRUE(database.IsOpen()) << database.GetErrorText();
        std::map<std::string, std::string> found;
        database.WalkTree([&](const std::string& path) {
            SessionConfiguration site(&app_);
            database.LoadSessionConfiguration(database.FindKey(path), site);
            found[path.substr(path.rfind('/') + 1)] = site.hostAddress;
        });
        return found;
    }

    ModeApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    std::string path_;
};

Bytes Le(int32_t value) {
    Bytes bytes(4);
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] =
            static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    return bytes;
}

Bytes Record(char type, int32_t parent, const std::string& name) {
    Bytes bytes{static_cast<uint8_t>(type)};
    const Bytes parentBytes = Le(parent);
    bytes.insert(bytes.end(), parentBytes.begin(), parentBytes.end());
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    return bytes;
}

TEST_F(SessionStoreDamageTest, OneBitInAStructuralRecordCostsNoSession) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const std::map<std::string, std::string> all = Sessions();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kSessions + 1));
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    struct Case {
        const char* record;
        Bytes start;  // the record's first bytes
        bool pathsKept;
    };
    const Case cases[] = {
        {"the store's root", Record('K', -1, ""), true},
        {"FTP Sites", Record('K', 0, "FTP Sites"), true},
        {"the id counter", Record('I', 0, "_.Next Id Value"), true},
        {"/Work's key", Record('K', rootFolder, "Work"), true},
        {"/Work's Is Folder", Record('I', work, "Is Folder"), true},
    };
    // A bit in the slot header before the record, and one in the record's last byte (a key's
    // own id, a value): the record's name may or may not survive.
    for (const Case& damage : cases) {
        for (const bool header : {true, false}) {
            SCOPED_TRACE(std::string(damage.record) + (header ? ", slot header" : ", record"));
            const auto at =
                std::search(clean.begin(), clean.end(), damage.start.begin(), damage.start.end());
            ASSERT_NE(at, clean.end());
            ASSERT_EQ(std::search(at + 1, clean.end(), damage.start.begin(), damage.start.end()),
                      clean.end());
            const auto record = static_cast<std::size_t>(at - clean.begin());
            Bytes damaged = clean;
            damaged[header ? record - 12 : record + damage.start.size() + 3] ^= 0x10;
            isam::test::WriteFile(path_ + ".dat", damaged);
            isam::test::WriteFile(path_ + ".idx", index);

            // A reader first, as brevcmd opens it.
            {
                app_.commandLine = true;
                SessionDatabase database(&app_);
                ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
                if (header) {
                    SessionConfiguration site(&app_);
                    database.LoadSessionConfiguration(database.FindKey("/Work/Site 7"), site);
                    EXPECT_EQ(site.hostAddress, Host("Site 7"));
                }
            }
            EXPECT_EQ(Sessions(), all);
            // Still writable: a new session beside the others and a new folder.
            {
                app_.commandLine = false;
                SessionDatabase database(&app_);
                ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
                SessionValues values;
                values.name = "New";
                SessionConfiguration site(&app_, values);
                site.hostAddress = Host("New");
                const uint32_t folder = database.FindKey(header ? "/Work" : "/Other");
                ASSERT_NE(folder, 0U);
                EXPECT_NE(database.CreateSession(folder, site), 0U);
                EXPECT_NE(database.CreateFolder(database.GetRootId(), "Folder"), 0U);
            }
            std::map<std::string, std::string> grown = all;
            grown["New"] = Host("New");
            EXPECT_EQ(Sessions(), grown);
        }
    }
}

// Damage to a session's key record that leaves it naming another session as its parent: the
// folder that lists it takes it back, and the other session stays a session.
TEST_F(SessionStoreDamageTest, ASessionKeyNamingAnotherSessionAsParentCostsNoSession) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const std::map<std::string, std::string> all = Sessions();
    int32_t other = 0;
    {
        SessionDatabase database(&app_);
        other = static_cast<int32_t>(database.FindKey("/Work/Site 3"));
    }
    ASSERT_NE(other, 0);
    Bytes damaged = isam::test::ReadFile(path_ + ".dat");
    const Bytes start = Record('K', work, "Site 7");
    const auto at = std::search(damaged.begin(), damaged.end(), start.begin(), start.end());
    ASSERT_NE(at, damaged.end());
    const Bytes parent = Le(other);
    std::copy(parent.begin(), parent.end(), at + 1);
    isam::test::WriteFile(path_ + ".dat", damaged);

    {
        app_.commandLine = true;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
    }
    EXPECT_EQ(Sessions(), all);
    SessionDatabase database(&app_);
    EXPECT_FALSE(database.IsFolder(static_cast<uint32_t>(other)));
}

}  // namespace
