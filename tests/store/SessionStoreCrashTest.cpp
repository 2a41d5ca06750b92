// The session database's files under crashes and other processes: a first run killed at any
// point of creating the database leaves files that the next run opens (or none), and first runs
// started together all open it.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "src/store/GlobalConfiguration.h"
#include "src/store/session/SessionDatabase.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/FakeApp.h"
#include "tests/store/isam/KillPoints.h"
#include "tests/util/TempHive.h"

namespace {

namespace fs = std::filesystem;

// Lets a test switch the mode between opens: true opens the database as a reader, false as a
// writer.
class ModeApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return commandLine; }
    bool commandLine = true;
};

class SessionStoreCrashTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(section_);
        app_.configuration = global_.get();
        folder_ = dir_ / "db";
        fs::create_directory(folder_);
        path_ = (folder_ / "Brevant").string();
        global_->sessionDatabasePath.SetValue(path_);
    }
    // Undoes SetUp in reverse, so app_ never points at a destroyed configuration.
    void TearDown() override {
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }

    // A set, because directory iteration has no fixed order.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // A database that opens as brevcmd opens it, with its root folder.
    void ExpectUsable() {
        // The mode stays on command line afterwards, so a test that wants a writer next must set
        // it again.
        app_.commandLine = true;
        SessionDatabase database;
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        CTCTreeRegistryKey root = database.GetKeyById(database.GetRootId());
        ASSERT_TRUE(root.IsValid());
        int32_t folder = 0;
        EXPECT_TRUE(root.GetIntValue("Is Folder", folder));
        EXPECT_EQ(folder, 1);
    }

    ModeApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    // Holds nothing but the database, so Listing shows exactly the files an open leaves behind.
    fs::path folder_;
    // The path without extension; the files on disk are this plus .dat and .idx.
    std::string path_;
};

TEST_F(SessionStoreCrashTest, AFirstRunKilledWhileItCreatesTheDatabaseLeavesNoneOrAWholeOne) {
    for (const bool commandLine : {true, false}) {
        SCOPED_TRACE(commandLine ? "read-only first run" : "writing first run");
        const int points = isam::test::ForEachKillPoint(
            [&] {
                // Starting from an empty folder makes each run a first run that has to create the
                // database.
                fs::remove_all(folder_);
                fs::create_directory(folder_);
                app_.commandLine = commandLine;
                SessionDatabase database;
            },
            [&](int) {
                // Taken before anything reopens the database, since an open creates missing files.
                const std::set<std::string> left = Listing();
                // Either no database at all, or one that opens whole.
                if (left.contains("Brevant.dat")) {
                    ExpectUsable();
                }
                // If the killed run left no database, this open is itself a first run and must
                // make one, even in read-only mode.
                ExpectUsable();
                app_.commandLine = false;
                { SessionDatabase writer; }
                // The writer above is already closed by its own braces; exactly these two names
                // means no temporary file of the killed run stays behind.
                EXPECT_EQ(Listing(), (std::set<std::string>{"Brevant.dat", "Brevant.idx"}));
            });
        // Guards against a pass in which hardly any kill point was reached.
        EXPECT_GT(points, 4);
    }
}

// A P.idx left without its P.dat is no database: the first run makes a new one.
TEST_F(SessionStoreCrashTest, ALoneIndexIsNoDatabase) {
    {
        app_.commandLine = false;
        SessionDatabase database;
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
    }
    // Done only after the block above has closed the database, leaving the index alone.
    fs::remove(path_ + ".dat");
    ExpectUsable();
    EXPECT_EQ(Listing(), (std::set<std::string>{"Brevant.dat", "Brevant.idx"}));
}

TEST_F(SessionStoreCrashTest, FirstRunsStartedTogetherAllOpenTheDatabase) {
    constexpr int kRuns = 8;
    // How the processes overlap is up to the scheduler, so several rounds give more interleavings
    // a chance.
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        pid_t children[kRuns];
        for (int i = 0; i < kRuns; ++i) {
            children[i] = testing_child::ForkWithDefaultSignals();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                // Even runs (0, 2, 4, 6) open as readers and odd ones as writers, so both kinds
                // compete to create the files.
                app_.commandLine = i % 2 == 0;
                SessionDatabase database;
                // A failed expectation in a child would stay in that child's memory, so the result
                // travels as the exit status. _exit also keeps the child from running the
                // fixture's teardown on the folder it shares with the parent.
                if (!database.IsOpen() || database.GetRootId() == 0) {
                    std::fprintf(stderr, "run %d: %s\n", i, database.GetErrorText().c_str());
                    ::_exit(1);
                }
                ::_exit(0);
            }
        }
        // Waiting begins only once all children are started; waiting inside the first loop would
        // run them one after another.
        for (int i = 0; i < kRuns; ++i) {
            int status = 0;
            ASSERT_TRUE(testing_child::WaitForChild(children[i], &status));
            // The exit status means something only after a normal exit, so a child ended by a
            // signal counts as failed too.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << ", run " << i;
        }
        ExpectUsable();
    }
}

}  // namespace
