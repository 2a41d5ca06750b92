// The session database's files under crashes, other processes and earlier versions: a first run
// killed at any point of creating the database leaves files that the next run opens (or none),
// first runs started together all open it, and a database written by the earlier layout loads
// and saves.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/session/SessionDatabase.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/FakeApp.h"
#include "tests/store/isam/KillPoints.h"
#include "tests/util/TempHive.h"

namespace {

namespace fs = std::filesystem;

class ModeApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return commandLine; }
    bool commandLine = true;
};

class SessionStoreFilesTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        app_.configuration = global_.get();
        folder_ = dir_ / "db";
        fs::create_directory(folder_);
        path_ = (folder_ / "Brevant").string();
        global_->sessionDatabasePath.SetValue(path_);
    }
    void TearDown() override {
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }

    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // A database that opens as brevcmd opens it, with its root folder.
    void ExpectUsable() {
        app_.commandLine = true;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        CTCTreeRegistryKey root = database.GetKeyById(database.GetRootId());
        ASSERT_TRUE(root.IsValid());
        int32_t folder = 0;
        EXPECT_TRUE(root.GetIntValue("Is Folder", folder));
        EXPECT_EQ(folder, 1);
    }

    ModeApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    fs::path folder_;
    std::string path_;
};

TEST_F(SessionStoreFilesTest, AFirstRunKilledWhileItCreatesTheDatabaseLeavesNoneOrAWholeOne) {
    for (const bool commandLine : {true, false}) {
        SCOPED_TRACE(commandLine ? "read-only first run" : "writing first run");
        const int points = isam::test::ForEachKillPoint(
            [&] {
                fs::remove_all(folder_);
                fs::create_directory(folder_);
                app_.commandLine = commandLine;
                SessionDatabase database(&app_);
            },
            [&](int) {
                const std::set<std::string> left = Listing();
                // Either no database at all, or one that opens whole.
                if (left.contains("Brevant.dat")) {
                    ExpectUsable();
                }
                ExpectUsable();
                app_.commandLine = false;
                { SessionDatabase writer(&app_); }
                EXPECT_EQ(Listing(), (std::set<std::string>{"Brevant.dat", "Brevant.idx"}));
            });
        EXPECT_GT(points, 4);
    }
}

// A P.idx left without its P.dat is no database: the first run makes a new one.
TEST_F(SessionStoreFilesTest, ALoneIndexIsNoDatabase) {
    {
        app_.commandLine = false;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
    }
    fs::remove(path_ + ".dat");
    ExpectUsable();
    EXPECT_EQ(Listing(), (std::set<std::string>{"Brevant.dat", "Brevant.idx"}));
}

TEST_F(SessionStoreFilesTest, FirstRunsStartedTogetherAllOpenTheDatabase) {
    constexpr int kRuns = 8;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        pid_t children[kRuns];
        for (int i = 0; i < kRuns; ++i) {
            children[i] = testing_child::ForkWithDefaultSignals();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                app_.commandLine = i % 2 == 0;
                SessionDatabase database(&app_);
                if (!database.IsOpen() || database.GetRootId() == 0) {
                    std::fprintf(stderr, "run %d: %s\n", i, database.GetErrorText().c_str());
                    ::_exit(1);
                }
                ::_exit(0);
            }
        }
        for (int i = 0; i < kRuns; ++i) {
            int status = 0;
            ASSERT_TRUE(testing_child::WaitForChild(children[i], &status));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << ", run " << i;
        }
        ExpectUsable();
    }
}

// fixtures/legacy-sessions: made by the earlier version with sessiondrive: "/Work/Site A"
// (127.0.0.1, port 2121, user "user") and "/Work/Site B" (127.0.0.2).
TEST_F(SessionStoreFilesTest, ADatabaseOfTheEarlierLayoutLoadsAndSaves) {
    const fs::path fixture = fs::path(BREV_ISAM_FIXTURES) / "legacy-sessions";
    fs::copy_file(fixture.string() + ".dat", path_ + ".dat");
    fs::copy_file(fixture.string() + ".idx", path_ + ".idx");
    const auto load = [&](const char* sessionPath) {
        app_.commandLine = true;
        SessionConfiguration site(&app_, 1);
        EXPECT_TRUE(site.LoadFromDatabase(sessionPath)) << site.GetErrorText();
        return site;
    };
    const SessionConfiguration a = load("/Work/Site A");
    EXPECT_EQ(a.hostAddress, "127.0.0.1");
    EXPECT_EQ(a.hostPort, 2121);
    EXPECT_EQ(a.userName, "user");
    EXPECT_EQ(load("/Work/Site B").hostAddress, "127.0.0.2");
    {
        app_.commandLine = false;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        SessionConfiguration changed(&app_);
        database.LoadSessionConfiguration(database.FindKey("/Work/Site B"), changed);
        changed.hostAddress = "changed.example";
        ASSERT_TRUE(database.SaveSessionConfiguration(changed));
    }
    EXPECT_EQ(load("/Work/Site B").hostAddress, "changed.example");
    EXPECT_EQ(load("/Work/Site A").hostAddress, "127.0.0.1");
}

}  // namespace
