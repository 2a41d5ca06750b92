// The session database: created empty on first use, session paths to keys and back, sessions
// saved and loaded through the store (the password only scrambled in the files), and the
// messages of a database that does not open.

#include "src/store/session/SessionDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "tests/store/FakeApp.h"
#include "tests/util/TempHive.h"

namespace {

// Lets a test choose how databases open: with commandLine false they can be written, with true
// they are read-only. A test sets the flag before it constructs the SessionDatabase that should
// follow it.
class WritingApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return commandLine; }
    bool commandLine = false;
};

class SessionDatabaseTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        app_.configuration = global_.get();
        // A path without extension; the database adds ".dat" and ".idx" to it.
        path_ = (dir_ / "Brevant").string();
        // SessionDatabase takes no path and finds it through the application's configuration, so
        // this has to be set before a test constructs one.
        global_->sessionDatabasePath.SetValue(path_);
    }
    void TearDown() override {
        // The pointer goes before the object it points at, as the application does not own it.
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }

    std::string FileText(const std::string& extension) {
        // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an
        // empty text, not an error.
        std::ifstream in(path_ + extension, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // "/Work/Site" holding a login, made through the database's write side.
    uint32_t StoreSite() {
        // Local to this function, so the database is closed again by the time the caller opens its
        // own.
        SessionDatabase database(&app_);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(database.IsOpen()) << database.GetErrorText();
        const uint32_t work = database.CreateFolder(database.GetRootId(), "Work");
        EXPECT_NE(work, 0u);
        SessionValues values;
        values.name = "Site";
        // The configuration is built from values that hold just a name, which is how the session
        // gets to be called "Site".
        SessionConfiguration site(&app_, values);
        site.hostAddress = "h.example";
        site.hostPort = 2121;
        site.userName = "joe";
        site.password = YString("s3cret-word", -1, true);
        site.passwordValid = 1;
        site.dataConnectionType = 1;
        site.useDataConnectionType = 1;
        // The new session's id, where 0 stands for failure; callers that depend on it check for
        // that.
        return database.CreateSession(work, site);
    }

    WritingApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    std::string path_;
};

TEST_F(SessionDatabaseTest, TheFirstOpenCreatesTheRootFolder) {
    app_.commandLine = true;  // read-only, as brevcmd opens it
    SessionDatabase database(&app_);
    ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
    EXPECT_EQ(database.GetErrorText(), "");
    EXPECT_TRUE(std::filesystem::exists(path_ + ".dat"));
    EXPECT_TRUE(std::filesystem::exists(path_ + ".idx"));
    // None of these leads to a session in a new database. The root folder is not found by its own
    // name either, and 0 is the answer for not found.
    for (const char* path : {"/", "", "FTP Sites", "/Site", "Site"}) {
        EXPECT_EQ(database.FindKey(path), 0u) << path;
    }
    CTCTreeRegistryKey root = database.GetKeyById(database.GetRootId());
    // The path inside the tree includes the root folder, while session paths leave it out: a
    // session is looked up as "/Work/Site".
    EXPECT_EQ(root.GetPath(), "/FTP Sites");
    // Both start at 0, so the 1 expected below can come only from the stored values.
    int32_t folder = 0;
    int32_t mptp = 0;
    EXPECT_TRUE(root.GetIntValue("Is Folder", folder));
    EXPECT_TRUE(root.GetIntValue("MPTP", mptp));
    EXPECT_EQ(folder, 1);
    EXPECT_EQ(mptp, 1);
}

TEST_F(SessionDatabaseTest, DatabasesThatDoNotOpen) {
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    };
    const std::string unusable = (dir_ / "missing" / "Brevant").string();
    const Case cases[] = {
        {"no path", "", "Failed to open the session database.\n\nInvalid configuration path."},
        {"a folder that does not exist", unusable,
         "Failed to create session database:\n\n" + unusable + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed before the constructor runs, since the constructor is what opens the database
        // and sets the error text.
        global_->sessionDatabasePath.SetValue(c.path);
        SessionDatabase database(&app_);
        EXPECT_FALSE(database.IsOpen());
        EXPECT_EQ(database.GetErrorText(), c.message);
    }
    // A failed open must not leave the missing folder behind; compare the default path below,
    // whose folders are created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// The application-data folder for as long as it lives.
class ScopedDataHome {
  public:
    explicit ScopedDataHome(const std::filesystem::path& folder) {
        if (const char* before = std::getenv("XDG_DATA_HOME")) {
            // Copied into a string because the pointer from getenv may no longer be valid once
            // setenv has changed the variable.
            before_ = before;
        }
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~ScopedDataHome() {
        // A variable that was not set before is removed again, which is not the same as setting it
        // to an empty text.
        if (before_) {
            ::setenv("XDG_DATA_HOME", before_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    // Not copyable, because each copy would restore the variable in its own destructor, perhaps
    // while another is still needed.
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

  private:
    std::optional<std::string> before_;
};

// A first run makes the folders of the per-user default, private to the user.
TEST_F(SessionDatabaseTest, TheDefaultFolderIsMadeOnAFirstRun) {
    // Has to come before the default path is asked for, as that path is derived from the variable.
    const ScopedDataHome dataHome(dir_ / "data");
    const std::string path = GlobalConfiguration::DefaultSessionDatabasePath(&app_);
    // rfind from position 0 tests for a prefix. If it fails the test stops here, before a database
    // is created outside the temporary folder, and the loop below relies on it to reach dir_.
    ASSERT_EQ(path.rfind((dir_ / "data").string(), 0), 0u) << path;
    // The folders are made even when the database opens read-only.
    app_.commandLine = true;
    global_->sessionDatabasePath.SetValue(path);
    {
        SessionDatabase database(&app_);
        EXPECT_TRUE(database.IsOpen()) << database.GetErrorText();
        EXPECT_EQ(database.FindKey("/Site"), 0u);
    }
    // Climbs from the folder that holds the database files up to, but not including, dir_, so the
    // data folder and each one below it are checked.
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path(); folder != dir_;
         folder = folder.parent_path()) {
        const auto status = std::filesystem::status(folder);
        EXPECT_TRUE(std::filesystem::is_directory(status)) << folder;
        // The mask leaves the nine access bits for owner, group and others, and just the owner's
        // three may be set, 0700 in octal.
        EXPECT_EQ(status.permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    }
}

TEST_F(SessionDatabaseTest, AFourthDatabaseAtOnceDoesNotOpen) {
    { SessionDatabase created(&app_); }
    // The database was created and closed in the block above, so the opens below are read-only
    // opens of existing files.
    app_.commandLine = true;
    SessionDatabase first(&app_);
    SessionDatabase second(&app_);
    SessionDatabase third(&app_);
    ASSERT_TRUE(first.IsOpen() && second.IsOpen() && third.IsOpen());
    // The first three are still in scope and hold their places, so this open fails with -4. Code
    // that opens databases inside one another has to stay within three.
    SessionDatabase fourth(&app_);
    EXPECT_FALSE(fourth.IsOpen());
    EXPECT_EQ(fourth.GetErrorText(),
              "Failed to open session database (error code -4):\n\n" + path_);
}

TEST_F(SessionDatabaseTest, SessionsAreFoundByPathAndLoadWithTheirValues) {
    const uint32_t id = StoreSite();
    ASSERT_NE(id, 0u);
    app_.commandLine = true;

    // Starts as ad hoc, so the 0 checked below shows that loading from the database clears the
    // flag.
    SessionConfiguration loaded(&app_, 1);
    // Opens the database by itself through the application's configuration, so no SessionDatabase
    // is needed here.
    ASSERT_TRUE(loaded.LoadFromDatabase("/Work/Site")) << loaded.GetErrorText();
    EXPECT_EQ(loaded.GetName(), "Site");
    EXPECT_EQ(loaded.GetId(), id);
    EXPECT_EQ(loaded.IsAdHoc(), 0);
    EXPECT_EQ(loaded.hostAddress, "h.example");
    EXPECT_EQ(loaded.hostPort, 2121);
    EXPECT_EQ(loaded.userName, "joe");
    EXPECT_EQ(std::string(static_cast<const char*>(loaded.password)), "s3cret-word");
    EXPECT_EQ(loaded.passwordValid, 1);
    EXPECT_EQ(loaded.dataConnectionType, 1);
    EXPECT_EQ(loaded.useDataConnectionType, 1);
    EXPECT_EQ(loaded.GetSessionPath(), "/Work/Site");

    // The password is only stored scrambled.
    EXPECT_EQ(FileText(".dat").find("s3cret-word"), std::string::npos);
    // Also proves that the file was really read: the search for the password would succeed on an
    // empty text too.
    EXPECT_NE(FileText(".dat").find("h.example"), std::string::npos);

    SessionConfiguration missing(&app_, 1);
    missing.hostAddress = "kept";
    // Differs from the stored path just in the case of one letter, so names are compared with
    // case.
    EXPECT_FALSE(missing.LoadFromDatabase("/Work/site"));
    EXPECT_EQ(missing.GetErrorText(), "'/Work/site' was not found in the session database.");
    EXPECT_EQ(missing.hostAddress, "kept");

    SessionDatabase database(&app_);
    EXPECT_EQ(database.GetSessionPath(id + 100), "");
    // The root is an existing key but not a session, and gets the same empty path as an id that
    // does not exist.
    EXPECT_EQ(database.GetSessionPath(database.GetRootId()), "");
    SessionConfiguration unknown(&app_, 1);
    // An unknown id gives no error here: the configuration ends up with defaults, such as the user
    // name "anonymous". A caller that must know whether the session exists has to check that
    // itself.
    database.LoadSessionConfiguration(id + 100, unknown);
    EXPECT_EQ(unknown.GetName(), "");
    EXPECT_EQ(unknown.hostAddress, "");
    EXPECT_EQ(unknown.userName, "anonymous");
}

TEST_F(SessionDatabaseTest, SavingRewritesTheValuesAndKeepsOthers) {
    const uint32_t id = StoreSite();
    {
        // The block closes this database before the session is loaded below.
        SessionDatabase database(&app_);
        CTCTreeRegistryKey key = database.GetKeyById(id);
        // Written straight to the key, under a name that SessionConfiguration does not use, to see
        // whether saving leaves it alone.
        ASSERT_TRUE(key.SetStringValue("Not Ours", "stays"));
        // Connection settings live in this subkey and not among the session's own values; loading
        // brings them back through GetConnectionSettings.
        ASSERT_TRUE(key.OpenSubKey("Connection Configuration").SetStringValue("k", "v"));
    }
    SessionConfiguration site(&app_, 1);
    ASSERT_TRUE(site.LoadFromDatabase("/Work/Site"));
    EXPECT_EQ(site.GetConnectionSettings().at("k"), "v");
    site.password = YString("other", -1, true);
    site.hostPort = 21;
    {
        SessionDatabase database(&app_);
        // No path is passed: the session to overwrite is known from the id that site received when
        // it was loaded.
        ASSERT_TRUE(database.SaveSessionConfiguration(site));
        std::string text;
        EXPECT_TRUE(database.GetKeyById(id).GetStringValue("Not Ours", text));
        EXPECT_EQ(text, "stays");
    }
    // A new object, so what is checked comes from the files and not from site.
    SessionConfiguration again(&app_, 1);
    ASSERT_TRUE(again.LoadFromDatabase("/Work/Site"));
    EXPECT_EQ(std::string(static_cast<const char*>(again.password)), "other");
    EXPECT_EQ(again.hostPort, 21);
    EXPECT_EQ(again.GetConnectionSettings().at("k"), "v");

    // Read-only, as in brevcmd: nothing is written.
    app_.commandLine = true;
    site.hostPort = 99;
    // Constructed after the switch to read-only, because a database opened earlier could still
    // write.
    SessionDatabase database(&app_);
    database.SaveSessionConfiguration(site);
    // Loads while the database above is still open, which makes two at once and stays within the
    // limit.
    SessionConfiguration unchanged(&app_, 1);
    ASSERT_TRUE(unchanged.LoadFromDatabase("/Work/Site"));
    // Still the 21 from the earlier save, not the 99 set on site.
    EXPECT_EQ(unchanged.hostPort, 21);
}

}  // namespace
