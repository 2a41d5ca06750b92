// The "Global" section over a real hive file: defaults on a fresh machine, what one run writes
// back, and what it must leave exactly as it found it.

#include "src/store/GlobalConfiguration.h"
#include "tests/common/ChildProcess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "src/util/DefaultUserName.h"
#include "src/util/profile/ProfileScramble.h"
#include "tests/store/FakeApp.h"
#include "tests/util/TempHive.h"

namespace {

namespace fs = std::filesystem;
using platform::RegValue;

// Each test works on a user hive of its own. A run is the life of one GlobalConfiguration: its
// constructor loads the section, Save puts the changes into the registry, and NextRun carries them
// over to the next run. Stored then reads what the hive holds.
class GlobalConfigurationTest : public TempHiveTest {
  protected:
    // The default database path is derived from XDG_DATA_HOME, so pointing it into the test's
    // folder makes that path predictable and keeps it out of the real user's data.
    void SetUp() override {
        TempHiveTest::SetUp();
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        TempHiveTest::TearDown();
    }
    // One run: load, let `during` act, save and write the hive.
    template <typename F>
    void Run(F during) {
        // Values are loaded here, so the callback sees what was stored before it makes its
        // changes. Save has to come before NextRun, or those changes would never reach the hive.
        GlobalConfiguration config(&app_);
        during(config);
        config.Save();
        NextRun();
    }
    // A run that changes nothing, to show what merely loading and saving does to the hive.
    void Run() {
        Run([](GlobalConfiguration&) {});
    }

    FakeApp app_;
};

// Every value a fresh machine gets written, in load order; "missing" for those never written.
struct Expected {
    const char* key;
    // The type of the value and its content in one text, with numbers in decimal and unsigned.
    std::string stored;
};

// Registry numbers are unsigned, so a default of -1 appears as 4294967295, as in the buffer sizes
// and the firewall version.
std::vector<Expected> FreshMachineValues(const std::string& databasePath) {
    const std::string placement = "sz:0,1,0,0,0,0";
    return {
        {"Session Database Path", "sz:" + databasePath},
        {"Transfer Type", "dword:0"},
        {"Overwrite Action", "dword:0"},
        {"Anonymous Password", "sz:"},
        {"Enable Log File", "dword:0"},
        {"Log File", "sz:"},
        {"File Permissions", "sz:"},
        {"Directory Permissions", "sz:"},
        {"Timeout", "dword:180"},
        {"Log Buffer Size", "dword:500"},
        {"Initial Local Folder", "sz:"},
        {"Last Local Directory", "sz:"},
        {"Cache Directory", "sz:"},
        {"Default Download Directory", "sz:"},
        {"Download Directory", "sz:"},
        {"Receive Buffer Size", "dword:4294967295"},
        {"Send Buffer Size", "dword:4294967295"},
        {"New Session Uses Wizard", "dword:1"},
        {"Enable Transfer Log", "dword:1"},
        {"Move Files To Recycle Bin", "dword:1"},
        {"Remote Edit Upload Action", "dword:0"},
        {"Remote Edit Upload On Modify", "dword:0"},
        {"Keep Alive", "dword:0"},
        {"Data Connection Type", "dword:2"},
        {"Disable Server To Server Transfers", "dword:0"},
        {"Disable Directory Tree Detection", "dword:0"},
        {"Verify Retrieve File Status", "dword:1"},
        {"Close on Disconnect", "dword:0"},
        {"Prompt on Close", "dword:1"},
        {"Open With Transfer Type", "dword:1"},
        {"Open With Program Title", "sz:Notepad"},
        {"Restore Session Directory", "dword:0"},
        {"Retry Attempts", "dword:20"},
        {"Retry Delay", "dword:10"},
        {"Hide Dot Files", "dword:1"},
        {"Display Local Time for Remote Files", "dword:0"},
        {"Hide Hidden Files", "dword:0"},
        {"Display Path in Title Bar", "dword:0"},
        {"Display Explorer Filenames", "dword:0"},
        {"Display Attributes Column", "dword:0"},
        {"List View Number Style", "missing"},
        {"Transfer View Number Style", "dword:2"},
        {"Display Folder Tree", "dword:1"},
        {"Display Log", "dword:1"},
        {"Retain File Version Number", "missing"},
        {"Connect Dialog on Startup", "dword:1"},
        {"Show Detail on Tooltip", "dword:1"},
        {"Prompt to Resume on Connect", "dword:1"},
        {"Toolbar Style", "dword:2048"},
        {"Use Firewall", "dword:0"},
        {"Firewall Address", "sz:"},
        {"Firewall Port", "dword:0"},
        {"Firewall User", "sz:"},
        {"Firewall Password", "sz:"},
        {"Firewall Type", "dword:0"},
        {"Firewall Version", "dword:4294967295"},
        {"Firewall Domain Exclusion List", "sz:"},
        {"Log Command Text Color", "missing"},
        {"Log Response Text Color", "missing"},
        {"Log Status Text Color", "missing"},
        {"Log Warning Text Color", "missing"},
        {"Log Error Text Color", "missing"},
        {"Connect Dialog Size", placement},
        {"MainFrame Window Size", placement},
        {"LocalFrame Window Size", placement},
        {"RemoteFrame Window Size", placement},
        {"Transfer Window Placement", placement},
        {"Save Session Window Attributes", "dword:0"},
        {"Connect TreeView State", "sz::0:0"},
        {"Local ListView State v2", "sz:1,1,1,0,0"},
        {"Remote ListView State v2", "sz:1,1,1,0,0"},
        {"Local ExplorerFrame State", "sz:1,-1,200"},
        {"Remote ExplorerFrame State", "sz:1,1000,200"},
        {"Synchronize Window Placement", placement},
        {"Synchronize ExplorerFrame State", "sz:1,0,-1"},
        {"Synchronize ListView State", "sz:1,1,1,0,0"},
        {"Maximum Recent File List Count", "dword:4"},
        {"Always Prompt For Auth Info", "dword:0"},
        {"Show Toolbar", "dword:1"},
        {"Local ListView State", "missing"},  // the old keys are only read
        {"Remote ListView State", "missing"},
    };
}

TEST_F(GlobalConfigurationTest, FreshMachineWritesEveryDefault) {
    // Without this the test could pass on values left in an existing hive, not on defaults written
    // by this run.
    ASSERT_FALSE(fs::exists(userHive_));
    const std::string databasePath = (dir_ / "data" / "Zandrell" / "Brevant" / "Brevant").string();
    {
        GlobalConfiguration config(&app_);
        EXPECT_EQ(config.sessionDatabasePath.GetValue(), databasePath);
        // A colour of all ones is what an absent value reads as; the colours are expected as
        // "missing" in the list, so this default isn't written.
        EXPECT_EQ(config.logCommandTextColor.GetValue(), 0xFFFFFFFFu);
        EXPECT_EQ(config.remoteExplorerFrameState.GetValue(),
                  (ProfileTriple::Values{1, 1000, 200}));
        config.Save();
    }
    NextRun();
    ASSERT_TRUE(fs::exists(userHive_));
    for (const auto& e : FreshMachineValues(databasePath)) {
        EXPECT_EQ(Stored(e.key), e.stored) << e.key;
    }
    // The next run finds the stored path, and writes nothing new.
    struct stat before {};
    // The hive is replaced by a rename when it is written, which gives it a new inode. An equal
    // inode after the second run therefore shows that no write took place, even one with the same
    // content.
    ASSERT_EQ(::stat(userHive_.c_str(), &before), 0);
    Run();
    struct stat after {};
    ASSERT_EQ(::stat(userHive_.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged hive is not rewritten";
}

// The home folder that the password database gives this process's user ("" for "/").
std::string DatabaseHome() {
    // getpwuid returns null for a user who isn't in the database, and then the home folder counts
    // as empty.
    const passwd* entry = ::getpwuid(::getuid());
    const std::string home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
    // The callers append "/.local/share", so "/" would give a path with two slashes at its start.
    return home == "/" ? "" : home;
}

TEST_F(GlobalConfigurationTest, DefaultDatabasePathRules) {
    struct Case {
        const char* configurationPath;
        const char* dataHome;
        const char* home;
        std::string expected;
    };
    // The rows go down the order of precedence: the configuration folder wins over XDG_DATA_HOME,
    // which wins over HOME. The configuration folder gets just the file name, while the others get
    // the two folder levels as well.
    const Case cases[] = {
        {"/etc/conf", "/data", "/home/u", "/etc/conf/Brevant"},
        {"", "/data", "/home/u", "/data/Zandrell/Brevant/Brevant"},
        {"", nullptr, "/home/u", "/home/u/.local/share/Zandrell/Brevant/Brevant"},
        // Without HOME the password database names the home folder.
        {"", nullptr, nullptr, DatabaseHome() + "/.local/share/Zandrell/Brevant/Brevant"},
    };
    const char* savedHome = std::getenv("HOME");
    // Copied before the loop, since setenv may overwrite or move the text that savedHome points
    // to. After the loop savedHome is used just to tell whether HOME was set.
    std::string home = savedHome != nullptr ? savedHome : "";
    for (const auto& c : cases) {
        app_.configurationPath = c.configurationPath;
        c.dataHome ? ::setenv("XDG_DATA_HOME", c.dataHome, 1) : ::unsetenv("XDG_DATA_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        // Nothing is saved between the cases, so no stored path can take the place of the default
        // being tested.
        GlobalConfiguration config(&app_);
        // An EXPECT, so that a failing case still reaches the line that restores HOME.
        EXPECT_EQ(config.sessionDatabasePath.GetValue(), c.expected) << c.expected;
    }
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

// Fills the hive with values that a run reads differently from how they are stored, because they
// are malformed, of another type or out of range. Such a reading isn't a change, so a save must
// leave the stored form alone.
TEST_F(GlobalConfigurationTest, RunKeepsWhatItDidNotChange) {
    // The fixed mask makes the stored text known in advance. A password scrambled again with
    // another mask would decode to the same word but show up as a different text.
    const std::string password = ScrambleProfileTextWithMask("fw-secret", {9, 8, 7, 6});
    const RegValue opaque{platform::RegType::Binary, {0, 1, 2, 0xff}};
    PutString("Session Database Path", "/home/u/db/sites");
    PutString("Firewall Password", password);
    PutString("MainFrame Window Size", "garbage,,x");
    PutString("Connect TreeView State", "Sites:2:17:more:parts");
    PutString("Local ListView State v2", "a layout the GUI client knows");
    // The fifth number announces three columns. This layout takes three numbers for each column,
    // so nine should follow, but there are two.
    PutString("Remote ListView State v2", "0,0,0,0,3,1,2");  // count mismatch: falls back
    PutString("Firewall Domain Exclusion List", "a.corp\n\n*.lan\n");
    PutString("Timeout", "30");  // wrong type: reads as the default, stays as stored
    // Stored with the default value and not changed by the run itself; the child process below
    // sets it to 900.
    PutDword("Log Buffer Size", 500);
    PutDword("Retry Attempts", 3);
    PutDword("Retry Delay", 7);
    PutDword("List View Number Style", 5);
    PutDword("Maximum Recent File List Count", 12);
    Put("Some Future Value", opaque);
    {
        // A key the configuration knows nothing about, to show that a save doesn't drop subkeys.
        // The inner scope closes its handle before NextRun.
        platform::RegistryKey child;
        ASSERT_EQ(
            platform::RegistryKey::create(section_.root, section_.keyPath + "\\Extra Key", child),
            platform::kRegOk);
        ASSERT_EQ(child.setString("Inner", "kept"), platform::kRegOk);
    }
    NextRun();
    // Read after NextRun, when the values put above have been written to the file.
    const std::string hiveBefore = [&] {
        std::ifstream in(userHive_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Values the run loads but doesn't change. Their stored form is recorded now and compared
    // after the run, so the test doesn't depend on how each one is read.
    const std::vector<std::string> untouched = {"Session Database Path",
                                                "Firewall Password",
                                                "MainFrame Window Size",
                                                "Connect TreeView State",
                                                "Local ListView State v2",
                                                "Remote ListView State v2",
                                                "Firewall Domain Exclusion List",
                                                "Timeout",
                                                "Some Future Value",
                                                "List View Number Style",
                                                "Maximum Recent File List Count"};
    std::map<std::string, std::string> before;
    for (const auto& key : untouched) {
        before[key] = Stored(key);
    }

    // Everything inside happens between load and save: first what was read, then values that apply
    // to this run alone, then one real change, and last a change from outside.
    Run([&](GlobalConfiguration& config) {
        EXPECT_EQ(config.firewallPassword.GetValue(), "fw-secret");
        EXPECT_EQ(config.timeout.GetValue(), 180);
        // The stored 12 is above the limit and reads as 9, yet the 12 has to be there afterwards.
        EXPECT_EQ(config.maximumRecentFileListCount.GetValue(), 9);
        EXPECT_EQ(config.connectTreeViewState.GetValue(), (NamedPair{"Sites", 2, 17}));
        EXPECT_EQ(config.firewallDomainExclusionList.GetValues(),
                  (std::vector<std::string>{"a.corp", "", "*.lan"}));
        // The malformed layout falls back to the default, which has no columns.
        EXPECT_EQ(config.remoteListViewState.GetColumnCount(), 0u);
        // The command line's values for this run.
        config.OverrideRetry(-1, 10);
        config.OverrideTransferType(2);
        config.OverrideOverwriteAction(1);
        config.OverrideLog(1, "/tmp/run.log");
        // The run's own change.
        config.cacheDirectory.SetValue("/tmp");
        // Another process changes a value while this run is going.
        pid_t child = testing_child::ForkWithDefaultSignals();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child inherits the parent's registry state in memory. Dropping it makes the
            // child start from the hive file, as an unrelated process would.
            platform::resetRegistry();
            platform::RegistryKey key;
            bool ok = platform::RegistryKey::create(section_.root, section_.keyPath, key) ==
                          platform::kRegOk &&
                      key.setDword("Log Buffer Size", 900) == platform::kRegOk &&
                      platform::flushRegistry() == platform::kRegOk;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        // The child must have finished writing before the parent saves, otherwise the test
        // wouldn't show whether the save keeps a change that is already in the file.
        ASSERT_TRUE(testing_child::WaitForChild(child, &status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });

    for (const auto& key : untouched) {
        EXPECT_EQ(Stored(key), before[key]) << key;
    }
    EXPECT_EQ(Stored("Log Buffer Size"), "dword:900") << "the other process's change survives";
    EXPECT_EQ(Stored("Retry Attempts"), "dword:3") << "overridden values are not written";
    EXPECT_EQ(Stored("Retry Delay"), "dword:7");
    // A fresh hive would get "dword:0" here, but the override stands in the way: neither the value
    // of this run nor the default is written.
    EXPECT_EQ(Stored("Transfer Type"), "missing");
    EXPECT_EQ(Stored("Overwrite Action"), "missing");
    EXPECT_EQ(Stored("Enable Log File"), "missing");
    EXPECT_EQ(Stored("Log File"), "missing");
    EXPECT_EQ(Stored("Cache Directory"), "sz:/tmp");
    EXPECT_EQ(Stored("Hide Dot Files"), "dword:1") << "missing values get their default";
    platform::RegistryKey child;
    ASSERT_EQ(
        platform::RegistryKey::open(section_.root, section_.keyPath + "\\Extra Key", false, child),
        platform::kRegOk);
    EXPECT_EQ(child.getString("Inner"), std::optional<std::string>("kept"));

    // Every line of the old file that this run had no reason to change is still there.
    std::ifstream in(userHive_, std::ios::binary);
    std::string hiveAfter((std::istreambuf_iterator<char>(in)), {});
    // Looks at the raw text of the file, since reading through the registry would hide a change in
    // spelling or quoting.
    for (const char* line : {"\"MainFrame Window Size\"=\"garbage,,x\"\n",
                             "\"Local ListView State v2\"=\"a layout the GUI client knows\"\n",
                             "\"Timeout\"=\"30\"\n", "\"Inner\"=\"kept\"\n"}) {
        // Also checked in the old file, so that a mistake in the expected line isn't taken for a
        // line that the run lost.
        EXPECT_NE(hiveBefore.find(line), std::string::npos) << line;
        EXPECT_NE(hiveAfter.find(line), std::string::npos) << line;
    }
}

TEST_F(GlobalConfigurationTest, HiveIsWrittenAtomicallyAndPrivately) {
    // Creates the hive first, so that the run below has an existing file to replace and there is
    // an inode to compare with.
    PutDword("Timeout", 30);
    NextRun();
    struct stat before {};
    ASSERT_EQ(::stat(userHive_.c_str(), &before), 0);
    ::umask(022);
    Run([](GlobalConfiguration& config) { config.timeout.SetValue(60); });
    struct stat after {};
    ASSERT_EQ(::stat(userHive_.c_str(), &after), 0);
    // Under a mask of 022 a file created with the usual 0666 would end up as 0644, so 0600 shows
    // that the writer restricts the mode itself.
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced by rename, not rewritten in place";
    std::vector<std::string> names;
    // Lists the whole folder, because a temporary file from the replacement would have to lie on
    // the same file system and most likely beside the hive.
    for (const auto& entry : fs::directory_iterator(userHive_.parent_path())) {
        std::string name = entry.path().filename().string();
        if (!name.ends_with(".lock")) {  // the writers' lock file stays
            names.push_back(name);
        }
    }
    EXPECT_EQ(names, std::vector<std::string>{"user.reg"}) << "no temporary file left behind";
    EXPECT_EQ(Stored("Timeout"), "dword:60");
}

// Setting a folder keeps the last part of the path: "/x/sites" with "/conf" becomes "/conf/sites".
// The flag decides whether the result is meant for this run alone or is stored.
TEST_F(GlobalConfigurationTest, ConfigurationFolderOverride) {
    PutString("Session Database Path", "/x/sites");
    NextRun();
    Run([](GlobalConfiguration& config) {
        config.SetSessionDatabasePath("/conf", true);
        EXPECT_EQ(config.sessionDatabasePath.GetValue(), "/conf/sites");
        EXPECT_TRUE(config.IsSessionDatabasePathOverridden());
    });
    EXPECT_EQ(Stored("Session Database Path"), "sz:/x/sites");

    // Not overridden: the new path is stored.
    Run([](GlobalConfiguration& config) { config.SetSessionDatabasePath("/other/", false); });
    // The run started from "/x/sites" again, as the override wasn't saved. The slash at the end of
    // "/other/" isn't doubled.
    EXPECT_EQ(Stored("Session Database Path"), "sz:/other/sites");
}

TEST_F(GlobalConfigurationTest, RecentFileCountIsClamped) {
    struct Case {
        uint32_t stored;
        int32_t loaded;
    };
    // The limits are 0 and 9, each tested from both sides or exactly on it. The value -3 is stored
    // as 4294967293 and has to be read as signed again; taken as unsigned it would give 9 and not
    // 0.
    for (const Case c :
         {Case{12, 9}, Case{static_cast<uint32_t>(-3), 0}, Case{1, 1}, Case{9, 9}, Case{0, 0}}) {
        PutDword("Maximum Recent File List Count", c.stored);
        NextRun();
        Run([&](GlobalConfiguration& config) {
            EXPECT_EQ(config.maximumRecentFileListCount.GetValue(), c.loaded) << c.stored;
        });
        // Clamping happens while loading and doesn't count as a change, so the number stored stays
        // as it was.
        EXPECT_EQ(Stored("Maximum Recent File List Count"), "dword:" + std::to_string(c.stored));
    }
}

// The new key holds a layout without columns, so the three columns of the old key are taken over.
// The object keeps the new key as its own, which is why the save goes there.
TEST_F(GlobalConfigurationTest, OldListViewLayoutMovesToTheNewKey) {
    PutString("Local ListView State v2", "1,1,1,0,0");
    PutString("Local ListView State", "0,1,5,0,3,100,80,60");
    NextRun();
    Run([](GlobalConfiguration& config) {
        EXPECT_EQ(config.localListViewState.GetColumnCount(), 3u);
        EXPECT_EQ(config.localListViewState.GetKey(), "Local ListView State v2");
    });
    // The first five numbers are copied. Each column then grows from one number to three, the old
    // number, 1 and its position: 100, 80 and 60 become 100,1,0 and 80,1,1 and 60,1,2.
    EXPECT_EQ(Stored("Local ListView State v2"), "sz:0,1,5,0,3,100,1,0,80,1,1,60,1,2");
    EXPECT_EQ(Stored("Local ListView State"), "sz:0,1,5,0,3,100,80,60");
}

TEST_F(GlobalConfigurationTest, AnonymousPassword) {
    {
        GlobalConfiguration config(&app_);
        // The stored value is empty on a fresh machine, and the default is put together when it is
        // asked for. It therefore follows the current user and never gets into the hive as a fixed
        // text.
        EXPECT_EQ(config.GetAnonymousPassword(), GetDefaultUserName() + "@");
        config.anonymousPassword.SetValue("me@example.org");
        EXPECT_EQ(config.GetAnonymousPassword(), "me@example.org");
    }
}

TEST_F(GlobalConfigurationTest, ChangedFirewallPasswordIsStoredScrambled) {
    Run([](GlobalConfiguration& config) { config.firewallPassword.SetValue("hunter2"); });
    std::string stored = Stored("Firewall Password");
    ASSERT_EQ(stored.rfind("sz:", 0), 0u);
    // Three characters for "sz:", eight for the mask and two for each of the seven letters of the
    // password, 25 in all.
    EXPECT_EQ(stored.size(), 3 + 8 + 2 * 7u);
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    // A second run reads the password back from the hive, which shows that the scrambled text
    // carries all that is needed to undo it.
    Run([](GlobalConfiguration& config) {
        EXPECT_EQ(config.firewallPassword.GetValue(), "hunter2");
    });
}

// A copy has to take the override flags along with the values. Without them, saving the copy would
// write values that were meant for one run.
TEST_F(GlobalConfigurationTest, CopiesKeepValuesAndFlags) {
    GlobalConfiguration config(&app_);
    config.OverrideRetry(5, 10);
    config.firewallUser.SetValue("fw");
    GlobalConfiguration copy = config;
    EXPECT_TRUE(copy.IsRetryOverridden());
    EXPECT_EQ(copy.retryAttempts.GetValue(), 5);
    EXPECT_EQ(copy.firewallUser.GetValue(), "fw");
    // The copied value still knows the name it is stored under, so the copy can be saved like the
    // original.
    EXPECT_EQ(copy.firewallUser.GetKey(), "Firewall User");
}

}  // namespace
