// The site-list importer writing into a session database: a settings-file site list with folders
// in files of their own, and the binary site files of each kind, checked by the sessions and
// folders they leave behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "YUtils/YString.h"
#include "platform/Registry.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/import/IniFile.h"
#include "src/store/import/SessionDatabaseImporter.h"
#include "src/store/session/SessionDatabase.h"
#include "src/util/IPrompts.h"
#include "src/util/report/ReportMessageManager.h"
#include "tests/store/FakeApp.h"
#include "tests/store/import/SiteFileBuilder.h"
#include "tests/util/TempHive.h"

namespace {

using Site = SiteFileBuilder::Site;
using ManagerSite = SiteFileBuilder::ManagerSite;

// The fixture's single application object: the configuration, the database and the sessions read
// back are all built on it, so they see the same configuration and prompts pointers.
class WritingApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return false; }
};

// Every credential prompt answers 2, the value the file name test uses for a cancel. Only AskYesNo
// is scripted: it records the question and returns the answer set by the test, so an unexpected
// question is both visible and declined.
class ScriptedPrompts final : public IPrompts {
  public:
    int PromptUsername(YString&, int, bool&) override { return 2; }
    int PromptPassword(YString&, bool, int, bool&) override { return 2; }
    int PromptAccount(YString&, int, bool&) override { return 2; }
    int PromptProxyUsername(YString&, bool&) override { return 2; }
    int PromptProxyPassword(YString&, std::string_view, bool&) override { return 2; }
    int AskYesNo(std::string_view question) override {
        questions.emplace_back(question);
        return answer;
    }
    // 1 stands for yes and 2 for cancel. With cancel as the default, a test that needs a yes has
    // to set it.
    int answer = 2;
    std::vector<std::string> questions;
};

// Collects the text of the critical messages reported while the object lives. The manager is
// handed a bare pointer to it, so the destructor must take it out again or later reports would
// reach a dead object.
class CriticalReports final : public YReportMessageDestination {
  public:
    CriticalReports() {
        AddTopic(100, "CRITICAL");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~CriticalReports() override { ReportMessageManager::Instance().RemoveDestination(this); }
    void Report(IReportMessageParams& message) override { texts.emplace_back(message.GetText()); }
    std::vector<std::string> texts;
};

// Gives each test a database of its own with one empty folder, "/Imported", and an importer that
// writes below it. The helpers prepend that folder, so the paths given to them start with a slash.
class SessionDatabaseImporterTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        // The application holds only a bare pointer; global_ keeps the ownership, which is why
        // TearDown clears this pointer before it frees the object.
        app_.configuration = global_.get();
        app_.prompts = &prompts_;
        // Has to be set before the database is constructed, because the constructor already opens
        // it: IsOpen() is checked right after.
        global_->sessionDatabasePath.SetValue((dir_ / "sessions").string());
        database_ = std::make_unique<SessionDatabase>(&app_);
        // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs;
        // resetting the pointers that are still empty does no harm.
        ASSERT_TRUE(database_->IsOpen()) << database_->GetErrorText();
        ASSERT_NE(database_->CreateFolder(database_->GetRootId(), "Imported"), 0u);
        importer_ = std::make_unique<SessionDatabaseImporter>(&prompts_, global_.get());
    }
    void TearDown() override {
        // The reverse of the set-up order: the importer holds a pointer to global_ and the
        // database was given app_, which points to it too, so both go before global_ does.
        importer_.reset();
        database_.reset();
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir_ / name;
        // Lets a name carry folders, as in "more/inner.ini", which do not exist yet.
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed
        // and closed at the end of this statement, before the importer can open it.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Returns the importer's result code: 0 is success, and the other codes are told apart in
    // FileNameQuestionAndFailures.
    int Import(const std::string& path) { return importer_->Import(*database_, "/Imported", path); }
    // The stored session at a path below "/Imported"; fails the test when missing.
    SessionConfiguration Stored(const std::string& path) {
        // The checks below are EXPECT because gtest's fatal checks cannot be used in a function
        // that returns a value. A path that is not found therefore yields a freshly constructed
        // session, and the caller goes on to compare that.
        SessionConfiguration session(&app_);
        const uint32_t id = database_->FindKey("/Imported" + path);
        EXPECT_NE(id, 0u) << path;
        if (id != 0) {
            EXPECT_FALSE(database_->IsFolder(id)) << path;
            database_->LoadSessionConfiguration(id, session);
        }
        return session;
    }
    bool IsFolder(const std::string& path) {
        const uint32_t id = database_->FindKey("/Imported" + path);
        // FindKey returns 0 for a path that is not there, so false means either nothing or a
        // session; Exists() accepts both kinds.
        return id != 0 && database_->IsFolder(id);
    }
    bool Exists(const std::string& path) { return database_->FindKey("/Imported" + path) != 0; }
    static std::string Text(const YString& text) {
        // The explicit length keeps a zero byte inside the text from hiding what follows it.
        return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
    }

    WritingApp app_;
    ScriptedPrompts prompts_;
    CriticalReports reports_;
    std::unique_ptr<GlobalConfiguration> global_;
    std::unique_ptr<SessionDatabase> database_;
    std::unique_ptr<SessionDatabaseImporter> importer_;
};

TEST_F(SessionDatabaseImporterTest, SettingsFileSitesAndFolders) {
    // Written first because the top file names its path. Its "Loop" section points back to the top
    // file, which closes a circle of two files. The mail section is spelled in lower case here and
    // in capitals in the top file; both are recognized.
    const std::string inner = Write("more/inner.ini",
                                    "[_config_]\n"
                                    "MAILADDR=inner@test\n"
                                    "[Deep]\n"
                                    "HOST=deep.test\n"
                                    "UID=anonymous\n"
                                    "[Loop]\n"
                                    "FILENAME=" +
                                        (dir_ / "WS_FTP.ini").string() + "\n");
    // One section per rule: a firewall entry, an anonymous and a named login, two blank names, a
    // name with a slash, and three folders given by FILENAME. "Self" reaches this same file
    // through an extra "." in the path, so comparing the path texts alone would not notice the
    // repetition.
    const std::string top = Write("WS_FTP.ini",
                                  "[_CONFIG_]\n"
                                  "MAILADDR=me@test\n"
                                  "[FireWall]\n"
                                  "HOST=proxy.test\n"
                                  "[Public]\n"
                                  "HOST=pub.test\n"
                                  "UID=ftp\n"
                                  "DIR=/pub\n"
                                  "rdir0=/ignored\n"
                                  "LOCDIR=/tmp/pub\n"
                                  "COMMENT=a mirror\n"
                                  "[Joe]\n"
                                  "HOST=joe.test\n"
                                  "uid=joe\n"
                                  "PWD=secret\n"
                                  "ACT=acct\n"
                                  "rdir0=/home/joe\n"
                                  "[]\n"
                                  "HOST=one.test\n"
                                  "[ ]\n"
                                  "HOST=two.test\n"
                                  "[a/b]\n"
                                  "HOST=slash.test\n"
                                  "[More]\n"
                                  "FILENAME=" +
                                      inner +
                                      "\n"
                                      "[Missing]\n"
                                      "FILENAME=/nonexistent/x.ini\n"
                                      "[Self]\n"
                                      "FILENAME=" +
                                      (dir_ / "." / "WS_FTP.ini").string() + "\n");
    // Still 0 although "Missing" names a file that does not exist: such a folder is made and stays
    // empty.
    ASSERT_EQ(Import(top), 0) << importer_->GetErrorText();
    EXPECT_TRUE(prompts_.questions.empty());
    // This section has a HOST like any site, but its name sets it apart and no session is made
    // from it.
    EXPECT_FALSE(Exists("/FireWall"));

    const SessionConfiguration pub = Stored("/Public");
    EXPECT_EQ(pub.hostAddress, "pub.test");
    EXPECT_EQ(pub.userName, "ftp");
    // The user "ftp" has no PWD, so the mail address from the file's own configuration section
    // becomes the password.
    EXPECT_EQ(Text(pub.password), "me@test");
    // DIR wins over rdir0 when both are given; "Joe" has only rdir0 and gets "/home/joe" from it.
    EXPECT_EQ(pub.initialDirectory, "/pub");
    EXPECT_EQ(pub.initialLocalDirectory, "/tmp/pub");
    EXPECT_EQ(pub.description, "a mirror");

    const SessionConfiguration joe = Stored("/Joe");
    EXPECT_EQ(joe.userName, "joe");
    // The PWD value is not carried over, so the password reads back empty, while the account from
    // ACT is kept.
    EXPECT_EQ(Text(joe.password), "");
    EXPECT_EQ(Text(joe.account), "acct");
    EXPECT_EQ(joe.initialDirectory, "/home/joe");

    // "[]" and "[ ]" both count as nameless and are numbered in file order, giving Unknown_1 and
    // Unknown_2.
    const SessionConfiguration unknown = Stored("/Unknown_1");
    EXPECT_EQ(unknown.hostAddress, "one.test");
    // A settings-file site without UID keeps an empty user name, whereas an empty user in the tree
    // file becomes "anonymous".
    EXPECT_EQ(unknown.userName, "");
    EXPECT_EQ(Stored("/Unknown_2").hostAddress, "two.test");
    // A slash separates the parts of a session path, so one inside a name is replaced by an
    // underscore.
    EXPECT_EQ(Stored("/a_b").hostAddress, "slash.test");

    // The folder's own file, with its own mail address; its back reference to the top file and
    // the top file naming itself are not read again.
    ASSERT_TRUE(IsFolder("/More"));
    EXPECT_EQ(Text(Stored("/More/Deep").password), "inner@test");
    EXPECT_TRUE(IsFolder("/More/Loop"));
    EXPECT_FALSE(Exists("/More/Loop/Public"));
    EXPECT_TRUE(IsFolder("/Missing"));
    EXPECT_TRUE(IsFolder("/Self"));
    EXPECT_FALSE(Exists("/Self/Public"));
}

// A settings file is read up to a bound, as the binary site files are: a larger one (a folder's
// file that is huge, or no site list at all) is refused unread.
TEST_F(SessionDatabaseImporterTest, SettingsFilesOverTheBoundAreRefused) {
    struct Case {
        const char* what;
        size_t size;
        const char* folder;
        bool read;
    };
    // The cases use different folder names because both import into the same database, which
    // refuses a name it already holds.
    const Case cases[] = {
        {"at the bound", IniFile::kMaxFileSize, "Fits", true},
        {"one byte over", IniFile::kMaxFileSize + 1, "TooLarge", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The site comes first and the rest is one long comment line, so the two files differ only
        // in length. The text is padded to size - 1 and the final newline brings it to exactly
        // size.
        std::string text = "[Big]\nHOST=big.test\n;";
        text.resize(c.size - 1, 'x');
        text += '\n';
        const std::string inner = Write(std::string(c.folder) + ".ini", text);
        const std::string top =
            Write("WS_FTP.ini", "[" + std::string(c.folder) + "]\nFILENAME=" + inner + "\n");
        // A folder file over the bound fails the whole import with 1, unlike one that does not
        // exist, which leaves an empty folder and a result of 0.
        EXPECT_EQ(Import(top), c.read ? 0 : 1);
        EXPECT_EQ(Exists("/" + std::string(c.folder) + "/Big"), c.read);
        if (!c.read) {
            EXPECT_EQ(importer_->GetErrorText(),
                      "Could not open the identity file (" + inner + ").");
        }
    }
}

TEST_F(SessionDatabaseImporterTest, FileNameQuestionAndFailures) {
    const std::string other = Write("sites.ini", "[Site]\nHOST=h.test\n");
    struct Case {
        const char* what;
        int answer;
        int result;
    };
    // A cancel is what the prompts answer under /NoPrompt.
    const Case cases[] = {{"cancelled", 2, 1}, {"answered yes", 1, 0}};
    // The cancelled case runs first, while "/Site" cannot exist yet. The yes from the second case
    // stays in force for the imports after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts_.answer = c.answer;
        prompts_.questions.clear();
        EXPECT_EQ(Import(other), c.result);
        ASSERT_EQ(prompts_.questions.size(), 1u);
        EXPECT_EQ(prompts_.questions[0],
                  "The WS FTP database file is normally\nnamed 'WS_FTP.ini' not sites.ini\n"
                  "Continue anyway?");
        EXPECT_EQ(Exists("/Site"), c.result == 0);
    }
    // The same name again is refused by the database and stops the import.
    EXPECT_EQ(Import(other), 1);

    EXPECT_EQ(Import(Write("list.txt", "x")), 3);
    EXPECT_EQ(importer_->GetErrorText(),
              "Unrecognized session file extension: txt.\nPlease select a different file");
    // A top file that cannot be opened is an error of its own, 2, although an absent folder file
    // is tolerated.
    EXPECT_EQ(Import((dir_ / "none" / "WS_FTP.ini").string()), 2);
    // The extension dat is accepted but the name is none of the known ones, so the kind of a
    // binary file is chosen by its full name.
    EXPECT_EQ(Import(Write("other.dat", "x")), 1);
    EXPECT_EQ(importer_->GetErrorText(), "Unrecognized CuteFTP session file: other.dat");
    EXPECT_EQ(Import((dir_ / "none" / "sm.dat").string()), 2);
    EXPECT_EQ(importer_->GetErrorText(),
              "Could not open the identity file (" + (dir_ / "none" / "sm.dat").string() + ").");
    // The target folder must exist already; the importer does not create it and answers 5.
    EXPECT_EQ(importer_->Import(*database_, "/Nowhere", other), 5);
}

TEST_F(SessionDatabaseImporterTest, TreeFile) {
    // For a tree file the mail address comes from this settings file in the same folder.
    Write("cute/cuteftp.ini", "[CuteFTP]\nMailAddr=cute@test\n");
    SiteFileBuilder b;
    b.W16(3).Class("TreeItem").W16s(8).Byte(0);
    b.Text("Top").W16s(8);
    b.Text(" Work/Home ").W16(0).W16(0).W16s(6);
    b.Class("CHostRec");
    // The folder number counts the folder texts above from 0: 1 is " Work/Home ", which is trimmed
    // and stored as "Work_Home". Number 0 is "Top", which gets no folder, so its sites land
    // directly in the target.
    b.FolderFileSite(Site{"Mine", "mine.test", "joe", "pw", "/r", "/l", "d", 1, 2121, 2}, 1);
    // Sites after the first are preceded by a plain word instead of a class header. The case word
    // 9 is out of range and is stored as 0, while the 2 of the first site is kept.
    b.W16(0).FolderFileSite(Site{"Open", "open.test", "", "", "", "", "", 0, 21, 9}, 1);
    b.W16(0).FolderFileSite(Site{"", "nameless.test", "", "", "", "", "", 0, 21, 0}, 1);
    // The name in capitals shows that the file kind is recognized regardless of case.
    ASSERT_EQ(Import(Write("cute/TREE.DAT", b.bytes)), 0) << importer_->GetErrorText();

    const SessionConfiguration mine = Stored("/Work_Home/Mine");
    EXPECT_EQ(mine.hostAddress, "mine.test");
    EXPECT_EQ(mine.userName, "joe");
    EXPECT_EQ(Text(mine.password), "");
    EXPECT_EQ(mine.hostPort, 2121);
    EXPECT_EQ(mine.fileSystemCase, 2);
    EXPECT_EQ(mine.initialDirectory, "/r");
    EXPECT_EQ(mine.initialLocalDirectory, "/l");
    EXPECT_EQ(mine.description, "d");

    const SessionConfiguration open = Stored("/Open");
    EXPECT_EQ(open.userName, "anonymous");
    EXPECT_EQ(Text(open.password), "cute@test");
    EXPECT_EQ(open.fileSystemCase, 0);
    // Without a name the site could not be reached by a session path.
    EXPECT_EQ(Stored("/Unknown_1").hostAddress, "nameless.test");
}

TEST_F(SessionDatabaseImporterTest, WizardSitesTakeTheirDataConnection) {
    // A value that none of the sites below maps to, so a type of 3 can only have come from the
    // global setting.
    global_->dataConnectionType.SetValue(3);
    SiteFileBuilder b;
    b.W16(1).Class("CFolderRec").Text("cuteftp wizard sites").W16s(2).W16(5).W16s(2);
    b.Class("CHostRec");
    b.FolderFileSite(Site{"Active", "a.test", "u", "", "", "", "", 0, 21, 1, 0}, 3);
    b.W16(0).FolderFileSite(Site{"Passive", "p.test", "u", "", "", "", "", 0, 21, 1, 1}, 3);
    b.W16(0).FolderFileSite(Site{"Global", "g.test", "u", "", "", "", "", 0, 21, 1, 7}, 3);
    // A site without a host is dropped and the import still succeeds; a site without a name would
    // get a made-up one instead.
    b.W16(0).FolderFileSite(Site{"Empty", "", "u", "", "", "", "", 0, 21, 1, 0}, 3);
    ASSERT_EQ(Import(Write("w/smdata.dat", b.bytes)), 0) << importer_->GetErrorText();
    const std::string folder = "/cuteftp wizard sites/";
    struct Case {
        const char* name;
        int use;
        int type;
    };
    // The stored type is the file's word plus one: 0 gives 1 and 1 gives 2. The word 7 is unknown,
    // so the site does not use a type of its own and reads the global 3.
    for (const Case& c : {Case{"Active", 1, 1}, Case{"Passive", 1, 2}, Case{"Global", 0, 3}}) {
        SCOPED_TRACE(c.name);
        const SessionConfiguration site = Stored(folder + c.name);
        EXPECT_EQ(site.useDataConnectionType, c.use);
        EXPECT_EQ(site.dataConnectionType, c.type);
    }
    EXPECT_FALSE(Exists(folder + "Empty"));
}

TEST_F(SessionDatabaseImporterTest, SiteManagerFile) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::create(platform::RegRoot::CurrentUser,
                                            "Software\\GlobalSCAPE\\CuteFTP 4.0\\CuteFTP", key),
              0u);
    // For this file kind the mail address is taken from the registry; Pub's password below depends
    // on it.
    key.setString("MailAddr", "reg@test");
    SiteFileBuilder b;
    // The 6 counts every record that follows: three folders, the one with index 0 and two sites.
    // The 13 equals the highest folder index used.
    b.SiteManagerHeader(13, 6, "CTreeItem");
    // Folder 11 is the root of the list: its name is not used and its sites go straight into the
    // target, as Pub shows.
    b.SiteManagerFolder(11, 0, "Ignored");
    // The child is written before its parent 12, so the folder paths can be worked out only once
    // all folder records are read. The slash becomes a dash here, not an underscore as in the
    // other formats.
    b.SiteManagerFolder(13, 12, "Inner/Most");
    b.SiteManagerFolder(12, 0, "Outer");
    // A record with index 0 that ends after its third number. It is reported once, as checked
    // below, and reading goes on with the next record.
    b.W32(1).W32(0).W32(1);
    b.SiteManagerSite(
        20, ManagerSite{"Box", "box.test", "me", "pw", "/r", "/l", "d", 13, 2222, 0, 12, 1, 1});
    // The anonymous flag is set, so the user "me" gives way to "anonymous" and the mail address
    // becomes the password.
    b.SiteManagerSite(21, ManagerSite{"Pub", "pub.test", "me", "", "", "", "", 11, 21, 1, 4});
    ASSERT_EQ(Import(Write("sm/sm.dat", b.bytes)), 0) << importer_->GetErrorText();
    EXPECT_EQ(reports_.texts, std::vector<std::string>{"index was 0\r\n"});
    EXPECT_FALSE(Exists("/Ignored"));

    const SessionConfiguration box = Stored("/Outer/Inner-Most/Box");
    EXPECT_EQ(box.userName, "me");
    EXPECT_EQ(Text(box.password), "");
    EXPECT_EQ(box.hostPort, 2222);
    // Server types are translated, not copied: 12 becomes 11 here and 4 becomes 2 for Pub.
    EXPECT_EQ(box.operatingSystem, 11);
    EXPECT_EQ(box.useDataConnectionType, 1);
    EXPECT_EQ(box.dataConnectionType, 2);
    EXPECT_EQ(box.fileSystemCase, 1);

    const SessionConfiguration pub = Stored("/Pub");
    EXPECT_EQ(pub.userName, "anonymous");
    EXPECT_EQ(Text(pub.password), "reg@test");
    EXPECT_EQ(pub.operatingSystem, 2);
}

// A damaged file adds nothing: it is refused before the first folder is made.
TEST_F(SessionDatabaseImporterTest, DamagedFilesAreRefused) {
    SiteFileBuilder loop;
    // Folders 12 and 13 name each other as parent, so following the parents would never end. The
    // record count is right and the site lies in folder 11, which leaves the circle as the only
    // damage.
    loop.SiteManagerHeader(13, 3).SiteManagerFolder(12, 13, "A").SiteManagerFolder(13, 12, "B");
    loop.SiteManagerSite(20, ManagerSite{"S", "h.test", "", "", "", "", "", 11});
    SiteFileBuilder cut;
    cut.W16(1).Class("CFolderRec").Text("F").W16s(5).Class("CHostRec");
    cut.FolderFileSite(Site{"S", "h.test", "", "", "", "", "", 0}, 2);
    // The site ends with three words, 6 bytes, so cutting 5 leaves one byte of that tail: name and
    // host are whole, yet the record is not.
    cut.bytes.resize(cut.bytes.size() - 5);
    for (const auto& [name, bytes] :
         {std::pair{"loop/sm.dat", loop.bytes}, std::pair{"cut/smdata.dat", cut.bytes}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Import(Write(name, bytes)), 3);
        // The text is checked as well because 3 is also the result for an unknown file extension.
        EXPECT_EQ(importer_->GetErrorText(), "CuteFTP file - incorrect format");
        EXPECT_FALSE(Exists("/A") || Exists("/F") || Exists("/S"));
    }
}

}  // namespace
