// The settings migration over a private old-product hive and a session database made by the
// session database code: what is copied, where the database goes, what the user is told, that
// nothing of the new product is ever replaced, and that a second run changes nothing.

#include "src/store/migration/SettingsMigration.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "src/store/migration/DatabaseFileCopy.h"
#include "src/store/session/SessionDatabase.h"
#include "src/store/session/SessionKeyNames.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "tests/common/PrivateHives.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegRoot;
using platform::RegValue;

// Both products' keys are written without a root, so the same string serves under LocalMachine and
// under CurrentUser; callers add the subkey with a backslash.
constexpr const char* kOldKey = "Software\\Zandrell\\Brevant";
constexpr const char* kNewKey = "Software\\Zandrell\\Ferrowyn";

// Stands in for the user: nothing is shown, each message and question is recorded in call order,
// and a test compares the lists as a whole, so an extra or repeated prompt fails as surely as a
// missing one.
class FakePrompts final : public MigrationPrompts {
  public:
    void Tell(const std::string& text, Icon icon) override {
        told.push_back(text);
        icons.push_back(icon);
    }
    std::optional<std::string> ChooseFolder(const std::string& title,
                                            const std::string& startFolder) override {
        // Title and start folder are joined with "|" so that a single comparison checks both.
        asked.push_back(title + "|" + startFolder);
        return answer;
    }

    // What the folder picker returns. Left unset it means that the user cancelled, so a test that
    // expects a choice must set it before it calls Migrate.
    std::optional<std::string> answer;
    std::vector<std::string> told;
    std::vector<Icon> icons;
    std::vector<std::string> asked;
};

// Reads the bytes unchanged (binary mode). A file that does not open gives an empty string rather
// than a failure.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `dir` with its bytes: what a run changed, temporary files included.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // Only regular files are recorded, under their path relative to `dir`; an empty folder leaves
    // no trace in the result. The map is sorted, so two snapshots compare equal whatever order the
    // directory was walked in.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), dir).string()] = FileText(entry.path());
        }
    }
    return files;
}

// The assertions return from this helper only: after a failure here the calling test is marked
// failed but runs on.
void Put(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) {
    RegistryKey handle;
    ASSERT_EQ(RegistryKey::create(root, key, handle), platform::kRegOk);
    ASSERT_EQ(handle.setValue(name, value), platform::kRegOk);
}

// Looks in the user's hive only. A missing key and a missing value both give nullopt, so a test
// can ask for a value below a key that was never made.
std::optional<RegValue> Stored(const std::string& key, const std::string& name) {
    RegistryKey handle;
    RegValue value;
    if (RegistryKey::open(RegRoot::CurrentUser, key, false, handle) != platform::kRegOk ||
        handle.queryValue(name, value) != platform::kRegOk) {
        return std::nullopt;
    }
    return value;
}

// The markers in angle brackets keep a missing value and one of another type apart from real text,
// so a failed comparison tells which case it was.
std::string StoredText(const std::string& key, const std::string& name) {
    const std::optional<RegValue> value = Stored(key, name);
    return value ? value->asString().value_or("<not text>") : "<missing>";
}

// A session database as the program makes it, holding one site.
void MakeDatabase(const std::string& path, const std::string& host) {
    // `path` carries no extension: the database is the pair path.dat and path.idx. The store is
    // local and is destroyed on return, before a caller reads, copies or removes those files.
    CTCTreeRegistry store;
    std::string error;
    ASSERT_TRUE(SessionDatabase::OpenDatabase(store, path, true, error)) << error;
    CTCTreeRegistryKey site = store.OpenPath(kRootFolderName).CreateSubKey("Site");
    ASSERT_TRUE(site.IsValid());
    ASSERT_TRUE(site.SetStringValue("Host Address", host));
}

// The host of the one site, read back through the session database code.
std::string SiteHost(const std::string& path) {
    // Returns a marker instead of failing, so a test that expects a host also reports whether the
    // database did not open or opened without the site.
    CTCTreeRegistry store;
    store.Open(path, false);
    if (!store.IsValid()) {
        return "<does not open>";
    }
    std::string host;
    CTCTreeRegistryKey site = store.OpenPath(kRootFolderName).OpenSubKey("Site");
    return site.IsValid() && site.GetStringValue("Host Address", host) ? host : "<no site>";
}

// Gives each test its own hives and folders, with both products installed and some old settings
// stored. A test adds a database, may store its path or set the picker's answer, then runs Migrate
// and checks the registry, the files and the recorded prompts. Changes made with Put need a
// NextRun before the migration, so that it starts from what is on disk.
class SettingsMigrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = hives_.Dir();
        oldInstall_ = (dir_ / "old").string();
        newInstall_ = (dir_ / "new").string();
        fs::create_directories(oldInstall_);
        fs::create_directories(newInstall_);
        fs::create_directories(dir_ / "appdata");
        // Kept as an optional so that TearDown can tell a variable that was unset from one that
        // was set, and put back exactly that. The variable must point into the private folder
        // before Migrate runs, because the picker's start folder comes from it.
        if (const char* data = std::getenv("XDG_DATA_HOME")) {
            savedDataHome_ = data;
        }
        ::setenv("XDG_DATA_HOME", (dir_ / "appdata").c_str(), 1);

        // The machine knows the old product (so its key is under "Zandrell"); the new product's
        // folder is only in the user's hive.
        Put(RegRoot::LocalMachine, std::string(kOldKey) + "\\Install", "Main Directory",
            RegValue::fromString(oldInstall_));
        Put(RegRoot::CurrentUser, std::string(kNewKey) + "\\Install", "Main Directory",
            RegValue::fromString(newInstall_));
        // One value for each thing the copy must manage: a text in the top key, a number one level
        // down, binary data two levels down, and a recent file list.
        Put(RegRoot::CurrentUser, kOldKey, "Version", RegValue::fromString("4.1"));
        Put(RegRoot::CurrentUser, std::string(kOldKey) + "\\Global", "Passive",
            RegValue::fromDword(1));
        Put(RegRoot::CurrentUser, std::string(kOldKey) + "\\File Types\\txt", "Mode",
            RegValue{platform::RegType::Binary, {1, 2, 3}});
        Put(RegRoot::CurrentUser, std::string(kOldKey) + "\\Recent File List", "File1",
            RegValue::fromString("/home/u/a.txt"));
        // The one old setting seeded here that the migration must leave behind; the first test
        // checks that it is missing under the new key.
        Put(RegRoot::CurrentUser, std::string(kOldKey) + "\\Window Placement", "Left",
            RegValue::fromDword(10));
        NextRun();
    }
    // The environment belongs to the whole test process, so without this a later test would see a
    // folder of this one.
    void TearDown() override {
        if (savedDataHome_) {
            ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    // Writes the hive and forgets it, as between two runs of a program.
    static void NextRun() {
        // The flush has to come first: a reset alone would forget the values that Put has just
        // set.
        ASSERT_EQ(platform::flushRegistry(), platform::kRegOk);
        platform::resetRegistry();
    }
    bool Migrate() {
        // The reset afterwards makes the checks read the hives afresh. Unlike NextRun there is no
        // flush here, so a check does not lean on one made by the test.
        const bool result = MigrateToFerrowyn(kNewKey, prompts_);
        platform::resetRegistry();
        return result;
    }
    // Names a database kept somewhere other than the default. With no path stored, the migration
    // looks in the old installation folder for files named after the old product.
    static void StoreOldDatabasePath(const std::string& path) {
        Put(RegRoot::CurrentUser, std::string(kOldKey) + "\\Global", "Session Database Path",
            RegValue::fromString(path));
        NextRun();
    }
    static std::string NewGlobal() { return std::string(kNewKey) + "\\Global"; }

    PrivateHives hives_{"migrate"};
    fs::path dir_;
    std::string oldInstall_;
    std::string newInstall_;
    // Empty when the variable was not set before the test.
    std::optional<std::string> savedDataHome_;
    // Collects over all runs within one test; a loop that checks messages for each case has to
    // clear or replace it.
    FakePrompts prompts_;
};

TEST_F(SettingsMigrationTest, CopiesTheSettingsAndADatabaseKeptInTheOldFolderWithoutAsking) {
    // The database lies in the old installation folder and no path is stored, which is the case
    // where its new place, the new installation folder, is taken without a question.
    MakeDatabase(oldInstall_ + "/Brevant", "old.example");
    ASSERT_TRUE(Migrate());
    EXPECT_TRUE(prompts_.told.empty());
    EXPECT_TRUE(prompts_.asked.empty());

    EXPECT_EQ(StoredText(kNewKey, "Version"), "4.1");
    EXPECT_EQ(Stored(NewGlobal(), "Passive")->asDword(), 1u);
    const std::optional<RegValue> mode = Stored(std::string(kNewKey) + "\\File Types\\txt", "Mode");
    ASSERT_TRUE(mode);
    // The type is checked apart from the bytes, so a copy that turned binary data into text would
    // be caught.
    EXPECT_EQ(mode->type, platform::RegType::Binary);
    EXPECT_EQ(mode->data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(StoredText(std::string(kNewKey) + "\\Recent File List", "File1"), "/home/u/a.txt");
    EXPECT_FALSE(Stored(std::string(kNewKey) + "\\Window Placement", "Left"));

    // The stored path names the database without an extension, as the session database code
    // expects it.
    EXPECT_EQ(StoredText(NewGlobal(), "Session Database Path"), newInstall_ + "/Ferrowyn");
    EXPECT_EQ(SiteHost(newInstall_ + "/Ferrowyn"), "old.example");
    // The old database must still open: the migration copies and does not move.
    EXPECT_EQ(SiteHost(oldInstall_ + "/Brevant"), "old.example");
    for (const char* extension : {".dat", ".idx"}) {
        struct stat info {};
        ASSERT_EQ(::stat((newInstall_ + "/Ferrowyn" + extension).c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: reading and writing for
        // the owner, nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << extension;
    }
    // Nothing but the two files: no temporary copy left behind.
    EXPECT_EQ(Snapshot(newInstall_).size(), 2u);
}

TEST_F(SettingsMigrationTest, ASecondRunChangesNothing) {
    MakeDatabase(oldInstall_ + "/Brevant", "old.example");
    ASSERT_TRUE(Migrate());
    // Taken over the whole private folder, so a backup or temporary file made by the second run
    // would show up as a new entry.
    const auto before = Snapshot(dir_);
    ASSERT_TRUE(Migrate());
    EXPECT_EQ(Snapshot(dir_), before);
    // The prompts are not cleared between the runs, so this covers both.
    EXPECT_TRUE(prompts_.told.empty());
}

TEST_F(SettingsMigrationTest, ADatabaseElsewhereGoesWhereTheUserPicks) {
    fs::create_directories(dir_ / "sessions");
    fs::create_directories(dir_ / "picked");
    const std::string oldPath = (dir_ / "sessions" / "Mine").string();
    MakeDatabase(oldPath, "mine.example");
    StoreOldDatabasePath(oldPath);
    // The answer ends in a slash on purpose. The paths below are compared as text, so the folder
    // and the file name must be joined by one slash, not two.
    prompts_.answer = (dir_ / "picked").string() + "/";

    ASSERT_TRUE(Migrate());
    ASSERT_EQ(prompts_.asked.size(), 1u);
    // The start folder is the one that XDG_DATA_HOME names, set in SetUp.
    EXPECT_EQ(prompts_.asked[0], "Select directory location for migrated session database|" +
                                     (dir_ / "appdata").string());
    const std::string newPath = (dir_ / "picked" / "Ferrowyn").string();
    EXPECT_EQ(SiteHost(newPath), "mine.example");
    EXPECT_EQ(StoredText(NewGlobal(), "Session Database Path"), newPath);
}

TEST_F(SettingsMigrationTest, ACancelledPickerMigratesNothing) {
    fs::create_directories(dir_ / "sessions");
    const std::string oldPath = (dir_ / "sessions" / "Mine").string();
    MakeDatabase(oldPath, "mine.example");
    StoreOldDatabasePath(oldPath);

    // No answer is set, so the picker counts as cancelled.
    EXPECT_FALSE(Migrate());
    EXPECT_EQ(prompts_.told, std::vector<std::string>{"Migration is being terminated.\nNo files "
                                                      "or Registry settings where migrated."});
    // The settings are absent too, so the question has to be put before any of them is copied.
    EXPECT_FALSE(Stored(kNewKey, "Version"));
}

TEST_F(SettingsMigrationTest, UnknownInstallationFoldersEndTheMigration) {
    struct Case {
        const char* what;
        const char* key;
        // The hive that holds this product's installation folder in SetUp: the machine's for the
        // old product, the user's for the new one.
        RegRoot root;
        const char* message;
    };
    const Case cases[] = {
        {"old", kOldKey, RegRoot::LocalMachine,
         "Could not determine the Brevant installation directory\nMigration terminated."},
        {"new", kNewKey, RegRoot::CurrentUser,
         "Could not determine the Ferrowyn installation directory\nMigration terminated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey key;
        ASSERT_EQ(RegistryKey::open(c.root, c.key, true, key), platform::kRegOk);
        ASSERT_EQ(key.deleteSubKeyTree("Install"), platform::kRegOk);
        prompts_.told.clear();
        // Called directly and not through Migrate, so the check for "Version" comes before the
        // reset and would also see a value that was set but not yet written.
        EXPECT_FALSE(MigrateToFerrowyn(kNewKey, prompts_));
        EXPECT_EQ(prompts_.told, std::vector<std::string>{c.message});
        EXPECT_FALSE(Stored(kNewKey, "Version"));
        // The deletion was never flushed by the test, so the reset forgets it and the next case
        // again lacks one folder only.
        platform::resetRegistry();
    }
}

// Missing files are skipped with a warning; the settings are still copied, but the new product
// is not pointed at a database that was never made.
TEST_F(SettingsMigrationTest, MissingDatabaseFilesAreNotNamedInTheNewSettings) {
    const std::string oldPath = oldInstall_ + "/Brevant";
    // Either file alone is not a database: the passes lack the data file, then the index, then
    // both.
    for (const char* missing : {".dat", ".idx", ""}) {
        SCOPED_TRACE(missing);
        fs::remove_all(newInstall_);
        fs::create_directories(newInstall_);
        fs::remove(oldPath + ".dat");
        fs::remove(oldPath + ".idx");
        // In the last pass nothing is made, so neither file exists.
        if (*missing != '\0') {
            MakeDatabase(oldPath, "old.example");
            fs::remove(oldPath + missing);
        }
        // A fresh object drops the messages and the icons together, so each pass must produce
        // exactly one warning.
        prompts_ = FakePrompts();
        // Missing files are no failure: the result is true, unlike that of a copy that was tried
        // and failed.
        EXPECT_TRUE(Migrate());
        EXPECT_EQ(prompts_.told, std::vector<std::string>{
                                     "Could not find session database files in\n\n" + oldPath +
                                     "\n\nSession database files will not be migrated"});
        EXPECT_EQ(prompts_.icons,
                  std::vector<MigrationPrompts::Icon>{MigrationPrompts::Icon::Exclamation});
        EXPECT_EQ(StoredText(kNewKey, "Version"), "4.1");
        EXPECT_EQ(StoredText(NewGlobal(), "Session Database Path"), "<missing>");
        EXPECT_TRUE(Snapshot(newInstall_).empty());
    }
}

TEST_F(SettingsMigrationTest, AFailedCopyIsToldAndNotNamedInTheNewSettings) {
    fs::create_directories(dir_ / "sessions");
    const std::string oldPath = (dir_ / "sessions" / "Mine").string();
    MakeDatabase(oldPath, "mine.example");
    StoreOldDatabasePath(oldPath);
    const std::string absent = (dir_ / "no such folder").string();
    // The picked folder does not exist. The migration has to report that and not create the
    // folder, as the last check shows.
    prompts_.answer = absent;

    EXPECT_FALSE(Migrate());
    EXPECT_EQ(prompts_.told,
              std::vector<std::string>{"Failed to migrate one or more files\nFrom: " + oldPath +
                                       "\nTo: " + absent});
    // The result is false, yet the settings are there: a failed file copy does not undo the
    // registry copy.
    EXPECT_EQ(StoredText(kNewKey, "Version"), "4.1");
    // The copied global settings keep the old value: never the folder that failed.
    EXPECT_EQ(StoredText(NewGlobal(), "Session Database Path"), oldPath);
    EXPECT_FALSE(fs::exists(absent));
}

TEST_F(SettingsMigrationTest, PathsLongerThan260BytesAreKeptWhole) {
    // Each folder name stays below the usual limit of 255 bytes for one name, while the three with
    // their separators come to more than 500 bytes (200 + 1 + 200 + 1 + 100 = 502, before `dir_`
    // is counted).
    const fs::path longFolder =
        dir_ / std::string(200, 'a') / std::string(200, 'b') / std::string(100, 'c');
    fs::create_directories(longFolder);
    const std::string oldPath = (longFolder / "Brevant").string();
    ASSERT_GT(oldPath.size(), 500u);
    MakeDatabase(oldPath, "long.example");
    StoreOldDatabasePath(oldPath);
    // Makes the long folder the old installation folder as well, so the database counts as kept
    // there and no folder is asked for. Both the stored path and the installation folder are then
    // longer than 260 bytes.
    Put(RegRoot::LocalMachine, std::string(kOldKey) + "\\Install", "Main Directory",
        RegValue::fromString(longFolder.string()));
    NextRun();

    ASSERT_TRUE(Migrate());
    EXPECT_TRUE(prompts_.asked.empty());
    EXPECT_EQ(SiteHost(newInstall_ + "/Ferrowyn"), "long.example");
}

TEST_F(SettingsMigrationTest, AKeyIsNeverCopiedIntoItself) {
    // The key itself, a key below it, and a key below it spelled in capitals, since registry key
    // names are compared without regard to case. A copy into its own subtree could meet the keys
    // it has just made and copy those again.
    for (const std::string& target : {std::string(kOldKey), std::string(kOldKey) + "\\Global",
                                      std::string("SOFTWARE\\ZANDRELL\\BREVANT\\Global\\X")}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(CopyRegistrySettings(kOldKey, target, ""));
    }
    // Where "Passive" would have landed had the second target been accepted: Global copied to
    // below Global.
    EXPECT_EQ(Stored(std::string(kOldKey) + "\\Global\\Global", "Passive"), std::nullopt);
    // A sibling whose name merely begins with the old key's name is not inside it, so a plain
    // comparison of prefixes would wrongly refuse this target.
    EXPECT_TRUE(CopyRegistrySettings(kOldKey, "Software\\Zandrell\\BrevantNew", ""));
}

// The new product's database is never replaced: it is kept as ".bak" copies, a backup already
// there blocks the copy, and a copy that fails halfway puts everything back.
class DatabaseFileCopyTest : public SettingsMigrationTest {
  protected:
    void SetUp() override {
        // The base has to run first: it sets the installation folders from which the two paths are
        // built.
        SettingsMigrationTest::SetUp();
        oldPath_ = oldInstall_ + "/Brevant";
        newPath_ = newInstall_ + "/Ferrowyn";
        MakeDatabase(oldPath_, "old.example");
    }
    std::string oldPath_;
    std::string newPath_;
};

TEST_F(DatabaseFileCopyTest, AnExistingNewDatabaseIsKeptAsBackup) {
    MakeDatabase(newPath_, "new.example");
    // The bytes are taken before the copy, to be compared with the backups afterwards.
    const std::string newDat = FileText(newPath_ + ".dat");
    const std::string newIdx = FileText(newPath_ + ".idx");
    ASSERT_TRUE(CopyDatabaseFiles(oldPath_, newInstall_));
    EXPECT_EQ(SiteHost(newPath_), "old.example");
    EXPECT_EQ(FileText(newPath_ + ".dat.bak"), newDat);
    EXPECT_EQ(FileText(newPath_ + ".idx.bak"), newIdx);
    // Again: the database already holds the old files, so the backups stay the new product's.
    ASSERT_TRUE(CopyDatabaseFiles(oldPath_, newInstall_));
    EXPECT_EQ(FileText(newPath_ + ".dat.bak"), newDat);
    EXPECT_EQ(FileText(newPath_ + ".idx.bak"), newIdx);
}

TEST_F(DatabaseFileCopyTest, NothingOfTheNewProductIsEverReplaced) {
    struct Case {
        const char* what;
        // In the last case the data file's name is free and only the index is blocked, so the
        // equal snapshots also show that no data file was left behind on its own.
        std::vector<std::string> existing;  // files of the new database, by extension
    };
    const Case cases[] = {
        {"a backup of the data file is there", {".dat", ".idx", ".dat.bak"}},
        {"a backup of the index is there", {".dat", ".idx", ".idx.bak"}},
        {"only the index, and its backup", {".idx", ".idx.bak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(newInstall_);
        fs::create_directories(newInstall_);
        for (const std::string& extension : c.existing) {
            // Plain text is enough, as these files are compared and never opened as a database.
            // The stream is a temporary, closed at the end of the statement, so the snapshot sees
            // the bytes.
            std::ofstream(newPath_ + extension) << "new product " << extension;
        }
        const auto before = Snapshot(newInstall_);
        EXPECT_FALSE(CopyDatabaseFiles(oldPath_, newInstall_));
        EXPECT_EQ(Snapshot(newInstall_), before);
    }
}

TEST_F(DatabaseFileCopyTest, AHalfCopyIsTakenBackAndTheNewDatabaseRestored) {
    MakeDatabase(newPath_, "new.example");
    // Holds only the new product's two files, so a backup still under its ".bak" name after the
    // failed copy would make the snapshots differ.
    const auto before = Snapshot(newInstall_);
    // An index that cannot be read as a file: the data file is copied first, then removed.
    fs::remove(oldPath_ + ".idx");
    // The index file was removed just before because a folder cannot be made under a name that a
    // file holds. The name still exists, so this is a failure while copying and not a missing
    // file.
    fs::create_directory(oldPath_ + ".idx");
    EXPECT_FALSE(CopyDatabaseFiles(oldPath_, newInstall_));
    EXPECT_EQ(Snapshot(newInstall_), before);
    // The restored pair must also open together, with the new product's own site in it.
    EXPECT_EQ(SiteHost(newPath_), "new.example");
}

}  // namespace
