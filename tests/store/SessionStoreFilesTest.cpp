// The session database's files under crashes, other processes and earlier versions: a first run
// killed at any point of creating the database leaves files that the next run opens (or none),
// first runs started together all open it, and a database written by the earlier layout loads
// and saves.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/session/SessionDatabase.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "src/util/profile/ProfileScramble.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/FakeApp.h"
#include "tests/store/isam/IsamFixture.h"
#include "tests/store/isam/KillPoints.h"
#include "tests/util/TempHive.h"

namespace {

namespace fs = std::filesystem;

// The application object of these tests, whose mode can be switched between two openings of the
// database, so that one fixture plays both the read-only command-line program and a writing one.
class ModeApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return commandLine; }
    // Each block here that opens a database sets this first, because an earlier helper such as
    // ExpectUsable() may have left it in the other mode.
    bool commandLine = true;
};

class SessionStoreFilesTest : public TempHiveTest {
  protected:
    // The base class runs first because dir_ and section_ are used right after it. The database
    // gets a folder of its own, so Listing() sees only its files, and path_ carries no suffix: the
    // two files are path_ + ".dat" and path_ + ".idx".
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        app_.configuration = global_.get();
        folder_ = dir_ / "db";
        fs::create_directory(folder_);
        path_ = (folder_ / "Brevant").string();
        global_->sessionDatabasePath.SetValue(path_);
    }
    // app_ lets go of the configuration before it is destroyed, so the application is not left
    // with a dangling pointer while the base class cleans up.
    void TearDown() override {
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }

    // A set makes the result independent of directory order. Tests compare it exactly, so a
    // leftover temporary file fails them just as a missing file does.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // A database that opens as brevcmd opens it, with its root folder.
    void ExpectUsable() {
        // Opening in this mode also creates a missing database, so the check works on an empty
        // folder as well as on an existing database.
        app_.commandLine = true;
        SessionDatabase database(&app_);
        // A failed ASSERT leaves only this helper; the calling test goes on after it.
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        CTCTreeRegistryKey root = database.GetKeyById(database.GetRootId());
        ASSERT_TRUE(root.IsValid());
        int32_t folder = 0;
        EXPECT_TRUE(root.GetIntValue("Is Folder", folder));
        EXPECT_EQ(folder, 1);
    }

    // Declared before global_, which is built with its address, so that it is destroyed after it.
    ModeApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    fs::path folder_;
    std::string path_;
};

// The first lambda is the run that gets killed; the second examines what that run left, once in
// each mode of the first run.
TEST_F(SessionStoreFilesTest, AFirstRunKilledWhileItCreatesTheDatabaseLeavesNoneOrAWholeOne) {
    for (const bool commandLine : {true, false}) {
        SCOPED_TRACE(commandLine ? "read-only first run" : "writing first run");
        const int points = isam::test::ForEachKillPoint(
            [&] {
                // The check of the previous kill point leaves a complete database behind, so each
                // run has to empty the folder to be a first run again.
                fs::remove_all(folder_);
                fs::create_directory(folder_);
                app_.commandLine = commandLine;
                SessionDatabase database(&app_);
            },
            [&](int) {
                // Taken before anything opens the database, since an opening may itself create the
                // files.
                const std::set<std::string> left = Listing();
                // Either no database at all, or one that opens whole.
                if (left.contains("Brevant.dat")) {
                    ExpectUsable();
                }
                // If the killed run left no data file, this opening creates the database;
                // otherwise it shows that a second opening works as well as the first.
                ExpectUsable();
                // After one writing run exactly the two database files may remain, so whatever
                // else the killed run left must be gone by then. The inner braces close the
                // database before the folder is listed.
                app_.commandLine = false;
                { SessionDatabase writer(&app_); }
                EXPECT_EQ(Listing(), (std::set<std::string>{"Brevant.dat", "Brevant.idx"}));
            });
        // Guards against passing without having tested anything, as would happen if hardly a kill
        // point were reached.
        EXPECT_GT(points, 4);
    }
}

// A P.idx left without its P.dat is no database: the first run makes a new one.
TEST_F(SessionStoreFilesTest, ALoneIndexIsNoDatabase) {
    {
        // The block closes the database before its data file is removed.
        app_.commandLine = false;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
    }
    fs::remove(path_ + ".dat");
    ExpectUsable();
    EXPECT_EQ(Listing(), (std::set<std::string>{"Brevant.dat", "Brevant.idx"}));
}

// Each round starts eight processes on an empty folder, the even ones read-only and the odd ones
// writing, so that both kinds of first run compete to create the files.
TEST_F(SessionStoreFilesTest, FirstRunsStartedTogetherAllOpenTheDatabase) {
    constexpr int kRuns = 8;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        pid_t children[kRuns];
        for (int i = 0; i < kRuns; ++i) {
            children[i] = testing_child::ForkWithDefaultSignals();
            ASSERT_GE(children[i], 0);
            // The child works on its own copy of app_ after the fork, so the mode it sets does not
            // reach the parent or the other children.
            if (children[i] == 0) {
                app_.commandLine = i % 2 == 0;
                SessionDatabase database(&app_);
                // A child can report only through its exit code, because a gtest failure recorded
                // in it would not reach the parent. It leaves by _exit so that it does not run the
                // rest of the test or the teardown on the folder it shares with the others.
                if (!database.IsOpen() || database.GetRootId() == 0) {
                    std::fprintf(stderr, "run %d: %s\n", i, database.GetErrorText().c_str());
                    ::_exit(1);
                }
                ::_exit(0);
            }
        }
        // Waiting starts only after the last fork, otherwise the runs would follow one another
        // instead of overlapping. A child ended by a signal counts as a failure too, since
        // WIFEXITED is false for it.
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
    // The test saves into the database, so it works on copies and leaves the fixture as it was.
    const fs::path fixture = fs::path(BREV_ISAM_FIXTURES) / "legacy-sessions";
    fs::copy_file(fixture.string() + ".dat", path_ + ".dat");
    fs::copy_file(fixture.string() + ".idx", path_ + ".idx");
    // Reads the session from the files anew at each call, so the calls after the save see what was
    // stored and not an object still in memory. It also switches app_ to read-only mode, which is
    // why the writing block sets the mode again.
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
        // The stored session is loaded before one field is changed, so that the save writes back
        // its other fields as they were.
        database.LoadSessionConfiguration(database.FindKey("/Work/Site B"), changed);
        changed.hostAddress = "changed.example";
        ASSERT_TRUE(database.SaveSessionConfiguration(changed));
    }
    EXPECT_EQ(load("/Work/Site B").hostAddress, "changed.example");
    // The save of one session must leave its neighbour untouched.
    EXPECT_EQ(load("/Work/Site A").hostAddress, "127.0.0.1");
}

// Every key below "FTP Sites" with every value it holds, one line per key, as a reader sees
// them: what a change killed part-way must leave either wholly as before or wholly as after.
std::string Dump(SessionDatabase& database) {
    std::ostringstream out;
    // A std::function rather than a plain lambda, because the walk calls itself by name for each
    // child.
    const std::function<void(CTCTreeRegistryKey&, const std::string&)> walk =
        [&](CTCTreeRegistryKey& parent, const std::string& path) {
            CTCTreeRegistryEnumerator children(parent, 'K');
            std::string name;
            while (children.Next(name)) {
                // The child is opened through a copy, which leaves alone the key that the
                // enumerator was built on.
                CTCTreeRegistryKey opener = parent;
                CTCTreeRegistryKey child = opener.OpenSubKey(name);
                const std::string childPath = path + "/" + name;
                // A key that is enumerated but cannot be opened still gets a line, so such damage
                // shows as a difference in the dump. A sound key gives its path followed by " |
                // key=value" for each value.
                out << childPath << (child.IsValid() ? "" : " (cannot open)");
                if (child.IsValid()) {
                    const SessionValues values = SessionDatabase::ReadValues(child);
                    for (const auto& [key, value] : values.values) {
                        out << " | " << key << "=";
                        // Each save scrambles the secrets with a new mask.
                        if (key == "Password" || key == "Account") {
                            // The plain text is what makes two dumps comparable. std::get throws
                            // if the value is not held as a string.
                            out << UnscrambleProfileText(std::get<std::string>(value));
                        } else {
                            std::visit([&](const auto& v) { out << v; }, value);
                        }
                    }
                }
                out << "\n";
                if (child.IsValid()) {
                    walk(child, childPath);
                }
            }
        };
    CTCTreeRegistryKey root = database.GetKeyById(database.GetRootId());
    if (root.IsValid()) {
        walk(root, "");
    }
    return out.str();
}

// A change of the session database killed at a write, sync, link, rename or truncation: readers
// and the next writer find the database wholly as before or wholly as after it, in either
// layout. Every point of a save in the current layout; a sample of the others (a different one
// each run), which tests/e2e/session_kill_table.py walks whole.
TEST_F(SessionStoreFilesTest, AChangeKilledAtAnyPointIsWholeOrAbsent) {
    // The user name is derived from the host: "c.example" gives "user of c.example".
    const auto configuration = [&](const char* name, const char* host) {
        SessionValues values;
        values.name = name;
        SessionConfiguration site(&app_, values);
        site.hostAddress = host;
        site.hostPort = 2121;
        site.userName = std::string("user of ") + host;
        site.password = YString("secret", -1, true);
        site.passwordValid = 1;
        return site;
    };
    // Looked up in each opened database instead of being remembered, since the two layouts start
    // from different files and need not share ids.
    const auto workId = [](SessionDatabase& database) { return database.FindKey("/Work"); };
    // One change to the database; run returns whether it succeeded. It is executed once
    // undisturbed and then again for the kill points, so it must work repeatedly from the same
    // starting files.
    struct Change {
        const char* name;
        std::function<bool(SessionDatabase&)> run;
    };
    // The order matters: the first entry is the one whose kill points are walked completely in the
    // current layout.
    const Change changes[] = {
        {"a save of host, user and password",
         [&](SessionDatabase& database) {
             SessionConfiguration site(&app_);
             database.LoadSessionConfiguration(database.FindKey("/Work/Site A"), site);
             site.hostAddress = "new.example";
             site.userName = "new user";
             site.password = YString("new secret", -1, true);
             return database.SaveSessionConfiguration(site);
         }},
        {"a create",
         [&](SessionDatabase& database) {
             SessionConfiguration site = configuration("Site C", "c.example");
             return database.CreateSession(workId(database), site) != 0;
         }},
        {"a delete of a session",
         [&](SessionDatabase& database) {
             return database.DeleteItem(workId(database), database.FindKey("/Work/Site B"));
         }},
        {"a delete of a folder",
         [&](SessionDatabase& database) {
             return database.DeleteItem(database.GetRootId(), workId(database));
         }},
    };
    // Opens the database anew for each dump, so the text shows what the files hold and not the
    // state of an earlier opening.
    const auto dump = [&](bool commandLine) {
        app_.commandLine = commandLine;
        SessionDatabase database(&app_);
        EXPECT_TRUE(database.IsOpen()) << database.GetErrorText();
        return Dump(database);
    };
    std::random_device device;
    // The seed appears in the trace of a failure, so the same sample can be drawn again.
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A sampled change tests every eleventh point from a random start between 0 and 10; a start of
    // 4 gives 4, 15, 26 and so on.
    constexpr int kStride = 11;
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "the earlier layout" : "the current layout");
        // fs::remove does not fail on a missing file, which is the case in the first pass.
        fs::remove(path_ + ".dat");
        fs::remove(path_ + ".idx");
        if (earlier) {
            // Made by the earlier version: "/Work/Site A" and "/Work/Site B".
            const fs::path fixture = fs::path(BREV_ISAM_FIXTURES) / "legacy-sessions";
            fs::copy_file(fixture.string() + ".dat", path_ + ".dat");
            fs::copy_file(fixture.string() + ".idx", path_ + ".idx");
        } else {
            app_.commandLine = false;
            SessionDatabase database(&app_);
            ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
            const uint32_t work = database.CreateFolder(database.GetRootId(), "Work");
            for (const char* name : {"Site A", "Site B"}) {
                SessionConfiguration site = configuration(name, "127.0.0.1");
                ASSERT_NE(database.CreateSession(work, site), 0U);
            }
        }
        // Both files are kept as one pair while no database is open on them, and restore() puts
        // both back, since an index belongs to the data file it was written with.
        const auto dat = isam::test::ReadFile(path_ + ".dat");
        const auto idx = isam::test::ReadFile(path_ + ".idx");
        const std::string before = dump(true);
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            const auto restore = [&] {
                isam::test::WriteFile(path_ + ".dat", dat);
                isam::test::WriteFile(path_ + ".idx", idx);
            };
            // Each change starts from the same bytes rather than from the result of the one
            // before.
            restore();
            {
                app_.commandLine = false;
                SessionDatabase database(&app_);
                // The undisturbed run supplies the dump that a completed change must give.
                ASSERT_TRUE(change.run(database));
            }
            const std::string after = dump(true);
            // If the dumps were equal, the change would be invisible in them and the comparison at
            // each kill point would prove nothing.
            ASSERT_NE(after, before);
            restore();
            // Compares addresses, which works because the loop takes the elements by reference.
            const bool whole = !earlier && &change == &changes[0];
            const int stride = whole ? 1 : kStride;
            const int first =
                whole ? 0 : std::uniform_int_distribution<int>(0, kStride - 1)(random);
            const int points = isam::test::ForEachKillPoint(
                [&] {
                    app_.commandLine = false;
                    SessionDatabase database(&app_);
                    // A separate exit code marks a change that was refused, as opposed to one that
                    // was killed.
                    if (!change.run(database)) {
                        ::_exit(3);
                    }
                },
                [&](int) {
                    // A reader first (it cannot change the files), then a writer, then a reader.
                    const std::string read = dump(true);
                    EXPECT_TRUE(read == before || read == after) << "torn:\n" << read;
                    // The writer's opening may tidy up the files, but it must show the state the
                    // reader saw, and so must the reader after it.
                    EXPECT_EQ(dump(false), read);
                    EXPECT_EQ(dump(true), read);
                    restore();
                },
                isam::test::KillCalls::SyncsAndWrites, stride, first);
            // Scales the sample back to an estimate of the whole: two points with a stride of 11
            // give 22 and pass, one gives 11 and fails.
            EXPECT_GT(points * stride, 20);
            // Stops at the first change that fails, since EXPECT alone would let the remaining
            // changes and layouts run on.
            if (HasFailure()) {
                return;
            }
        }
    }
}

}  // namespace
