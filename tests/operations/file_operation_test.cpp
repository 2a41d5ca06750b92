#include "src/operations/remote/FileOperation.h"

#include <algorithm>

#include "platform/ConsoleIo.h"
#include "src/operations/remote/RemoteItemChecks.h"
#include "tests/operations/remote_fixture.h"

namespace remotetest {
namespace {

constexpr uint32_t kStarted = 0xE0000017;
constexpr uint32_t kAllDone = 0xE0000012;
constexpr uint32_t kInvalidItem = 0xE000000F;

using FileOperationTest = RemoteOperationTest;

TEST_F(FileOperationTest, TreeGoesFilesFirstThenEachFolderBottomUp) {
    server_->Folder("/pub/tree");
    server_->File("/pub/tree/a");
    server_->Folder("/pub/tree/sub");
    server_->File("/pub/tree/sub/b");
    server_->Folder("/pub/tree/empty");
    session_->SetServerDirectory("/pub");
    EXPECT_EQ(DeleteAll({"/pub/tree"}), kStarted);
    EXPECT_EQ(sink_.completions, 1);
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_FALSE(server_->Exists("/pub/tree"));
    EXPECT_TRUE(server_->Exists("/pub"));
    const auto& c = server_->commands;
    const auto at = [&](const std::string& command) {
        return std::find(c.begin(), c.end(), command) - c.begin();
    };
    EXPECT_LT(at("DELE b"), at("RMD sub"));
    EXPECT_LT(at("RMD sub"), at("RMD tree"));
    EXPECT_LT(at("RMD empty"), at("RMD tree"));
    EXPECT_EQ(c.back(), "RMD tree");
    EXPECT_EQ(std::count_if(c.begin(), c.end(),
                            [](const std::string& s) { return s.rfind("RMD", 0) == 0; }),
              3);
}

TEST_F(FileOperationTest, UnknownItemIsTriedAsAFileFirst) {
    struct Case {
        const char* note;
        bool file;
        bool folder;
        bool lost;  // the connection is lost at the DELE
        uint32_t result;
    };
    for (const Case& c :
         {Case{"a file goes with one DELE", true, false, false, kAllDone},
          Case{"a folder is entered once DELE fails", false, true, false, kAllDone},
          Case{"a missing item fails with DELE's answer", false, false, false, kNoSuchFile},
          Case{"an unanswered DELE fails as it is, never tried as a folder", true, false, true,
               KMQ_E_NOT_CONNECTED}}) {
        SCOPED_TRACE(c.note);
        TearDown();
        SetUp();
        if (c.file) {
            server_->File("/pub/item");
        }
        if (c.folder) {
            server_->Folder("/pub/item");
            server_->File("/pub/item/inner");
        }
        server_->loseAtDele = c.lost;
        DeleteAll({"/pub/item"});
        EXPECT_EQ(sink_.result, c.result);
        EXPECT_EQ(server_->Exists("/pub/item"), c.lost);
        EXPECT_EQ(server_->commands.front(), "PWD");  // the login folder is not known yet
        EXPECT_TRUE(Sent("DELE item"));
        EXPECT_EQ(Sent("RMD item"), c.folder);
        EXPECT_EQ(Sent("CWD /pub/item") || Sent("CWD item"), !c.file);
    }
}

// A link goes with DELE; what it points to survives, however the delete meets it.
TEST_F(FileOperationTest, LinksAreDeletedNeverFollowed) {
    struct Case {
        const char* note;
        bool relative;
        const char* item;
        const char* link;  // the link that must go
    };
    for (const Case& c :
         {Case{"inside a tree", false, "/pub/tree", "/pub/tree/ln"},
          Case{"named at the top", false, "/pub/tree/ln", "/pub/tree/ln"},
          Case{"inside a tree, moving by name", true, "tree", "/pub/tree/ln"},
          Case{"named at the top, moving by name", true, "tree/ln", "/pub/tree/ln"}}) {
        SCOPED_TRACE(c.note);
        TearDown();
        SetUp();
        session_->SetDisableDirectoryTreeDetection(c.relative, false);
        server_->Folder("/keep");
        server_->File("/keep/precious");
        server_->Folder("/keep/deeper");
        server_->File("/keep/deeper/also");
        server_->Folder("/pub/tree");
        server_->File("/pub/tree/f");
        server_->Link("/pub/tree/ln", "/keep");
        DeleteAll({c.item});
        EXPECT_EQ(sink_.result, kAllDone);
        EXPECT_FALSE(server_->Exists(c.link));
        EXPECT_TRUE(server_->Exists("/keep/precious"));
        EXPECT_TRUE(server_->Exists("/keep/deeper/also"));
        EXPECT_FALSE(SentStarting("LIST -L"));
        EXPECT_FALSE(SentStarting("CWD /keep"));
        EXPECT_FALSE(Sent("CWD ln"));
    }
}

// Moving by name, a folder is left by changing back to the folder the server named before it
// was entered: CDUP from a folder reached through a link, or from "a/b", lands elsewhere.
TEST_F(FileOperationTest, MovingByNameComesBackToTheFolderTheServerNamed) {
    struct Case {
        const char* note;
        const char* item;
        const char* gone;
        const char* decoy;  // an empty folder that RMD after CDUP would take instead
    };
    for (const Case& c : {Case{"through a link", "ln/victim", "/other/victim", "/other/ln/victim"},
                          Case{"two levels down", "a/b", "/pub/a/b", "/pub/a/a/b"}}) {
        SCOPED_TRACE(c.note);
        TearDown();
        SetUp();
        session_->SetDisableDirectoryTreeDetection(true, false);
        server_->Folder("/other");
        server_->Link("/pub/ln", "/other");
        server_->Folder("/other/victim");
        server_->File("/other/victim/f");
        server_->Folder("/other/ln");
        server_->Folder("/other/ln/victim");
        server_->Folder("/pub/a");
        server_->Folder("/pub/a/b");
        server_->File("/pub/a/b/f");
        server_->Folder("/pub/a/a");
        server_->Folder("/pub/a/a/b");
        DeleteAll({c.item});
        EXPECT_EQ(sink_.result, kAllDone);
        EXPECT_FALSE(server_->Exists(c.gone));
        EXPECT_TRUE(server_->Exists(c.decoy));
        EXPECT_FALSE(Sent("CDUP"));
        EXPECT_TRUE(Sent("CWD /pub"));
    }
}

// A server that never names its folder: each folder is entered by name and left by the path the
// run took to it; only the caller's folder named relative to the login folder is left with CDUP.
// Each is then removed by its own name, whatever path led into it.
TEST_F(FileOperationTest, MovingByNameWithoutPwdComesBackByThePathItTook) {
    struct Case {
        const char* note;
        bool relativeItems;  // named by a path before the run (else split as with PWD)
        std::vector<std::string> items;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
        std::vector<std::string> sent;
        const char* last;
    };
    const Case cases[] = {
        {"a file and a tree",
         false,
         {"/pub/f", "/pub/tree"},
         {"/pub/f", "/pub/tree", "/pub/tree/sub"},
         {"/pub", "/pub/sub"},
         {"DELE /pub/f", "CWD /pub/tree", "CWD /pub/"},  // the file keeps its folder
         "RMD tree"},
        // CDUP goes one level up from "a/b": RMD "a/b" there would take the decoy.
        {"two levels down",
         true,
         {"a/b"},
         {"/pub/a/b"},
         {"/pub/a", "/pub/a/a/b"},
         {"CWD a/b", "CDUP"},
         "RMD b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        TearDown();
        SetUp();
        server_->refusePwd = true;
        session_->SetDisableDirectoryTreeDetection(c.relativeItems, false);
        server_->File("/pub/f");
        server_->Folder("/pub/tree");
        server_->File("/pub/tree/g");
        server_->Folder("/pub/tree/sub");
        server_->File("/pub/tree/sub/h");
        server_->Folder("/pub/sub");  // a namesake one level up
        server_->Folder("/pub/a");
        server_->Folder("/pub/a/b");
        server_->File("/pub/a/b/i");
        server_->Folder("/pub/a/a");
        server_->Folder("/pub/a/a/b");
        DeleteAll(c.items);
        EXPECT_EQ(sink_.result, kAllDone);
        EXPECT_TRUE(session_->GetDisableDirectoryTreeDetection());
        for (const std::string& path : c.gone) {
            EXPECT_FALSE(server_->Exists(path)) << path;
        }
        for (const std::string& path : c.kept) {
            EXPECT_TRUE(server_->Exists(path)) << path;
        }
        for (const std::string& command : c.sent) {
            EXPECT_TRUE(Sent(command)) << command;
        }
        EXPECT_EQ(server_->commands.back(), c.last);
    }
}

// Without PWD, on a server that lists a link to a folder as a folder and follows it physically:
// what the link's target holds may go, but CDUP from there would land in the target's parent,
// among namesakes of the tree's entries. The walk comes back by the path it took (the name given,
// or the folder a reply named); with neither it stops before going deeper.
TEST_F(FileOperationTest, MovingByNameWithoutPwdNeverLeavesTheTree) {
    struct Case {
        const char* note;
        const char* item;
        bool relative;      // the session moves by name from the start
        bool namesFolders;  // CWD replies name the folder reached
        uint32_t result;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"an absolute name",
         "/pub/tree",
         false,
         false,
         kNoSuchFile,
         {"CWD /pub/tree", "CWD lnk", "DELE t", "CWD /pub/tree", "RMD lnk"}},
        {"a relative name, folders named in replies",
         "tree",
         true,
         true,
         kNoSuchFile,
         {"CWD tree", "CWD lnk", "DELE t", "CWD /pub/tree", "RMD lnk"}},
        {"a relative name, no folder named",
         "tree",
         true,
         false,
         KMQ_E_OPERATION_FAILED,
         {"CWD tree", "LIST"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        TearDown();
        SetUp();
        server_->refusePwd = true;
        server_->linksAsFolders = true;
        server_->namesFolders = c.namesFolders;
        session_->SetDisableDirectoryTreeDetection(c.relative, false);
        server_->Folder("/pub/tree");
        server_->Link("/pub/tree/lnk", "/other/target");
        server_->Folder("/pub/tree/sub");
        server_->File("/pub/tree/sub/h");
        server_->File("/pub/tree/z");
        server_->Folder("/other/target");
        server_->File("/other/target/t");
        for (const char* namesake : {"/other/lnk", "/other/sub"}) {
            server_->Folder(namesake);
        }
        server_->File("/other/z");
        DeleteAll({c.item});
        EXPECT_EQ(sink_.result, c.result);
        EXPECT_EQ(server_->commands.back(), c.sent.back());
        for (const std::string& command : c.sent) {
            EXPECT_TRUE(Sent(command)) << command;
        }
        EXPECT_FALSE(Sent("CDUP"));
        for (const char* kept : {"/other/lnk", "/other/sub", "/other/z", "/pub/tree/z"}) {
            EXPECT_TRUE(server_->Exists(kept)) << kept;
        }
    }
}

// The same for the folders a mask takes: without PWD their way back is named only by a reply
// that names a folder of the name entered; a link followed to elsewhere names another, and the
// delete stops there rather than go on among the target parent's namesakes.
TEST_F(FileOperationTest, AMaskWithoutPwdNeverLeavesItsFolder) {
    for (const bool namesFolders : {false, true}) {
        SCOPED_TRACE(namesFolders ? "folders named in replies" : "no folder named");
        TearDown();
        SetUp();
        server_->refusePwd = true;
        server_->linksAsFolders = true;
        server_->namesFolders = namesFolders;
        session_->SetDisableDirectoryTreeDetection(true, false);
        server_->File("/pub/a.tmp");
        server_->Link("/pub/dir.tmp", "/other/target");
        server_->File("/pub/z.tmp");
        server_->Folder("/other/target");
        server_->File("/other/target/t");
        server_->Folder("/other/dir.tmp");
        server_->File("/other/z.tmp");
        DeleteAll({"*.tmp"});
        EXPECT_EQ(sink_.result, KMQ_E_OPERATION_FAILED);
        EXPECT_EQ(server_->commands.back(), "CWD dir.tmp");
        EXPECT_FALSE(Sent("CDUP"));
        for (const char* kept : {"/other/dir.tmp", "/other/z.tmp", "/pub/z.tmp"}) {
            EXPECT_TRUE(server_->Exists(kept)) << kept;
        }
    }
}

// Without PWD, the items after a folder are named from the folder the first was named from: the
// reply naming where the change into "a/b" led tells it, so the folder is left for that one, not
// for its own parent, from which "a/c" would name the decoy "a/a/c".
TEST_F(FileOperationTest, MovingByNameWithoutPwdNamesEachItemFromTheLoginFolder) {
    server_->refusePwd = true;
    server_->namesFolders = true;
    session_->SetDisableDirectoryTreeDetection(true, false);
    server_->Folder("/pub/a");
    server_->Folder("/pub/a/b");
    server_->File("/pub/a/b/f");
    server_->File("/pub/a/c");
    server_->Folder("/pub/a/a");
    server_->File("/pub/a/a/c");
    DeleteAll({"a/b", "a/c"});
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_FALSE(server_->Exists("/pub/a/b"));
    EXPECT_FALSE(server_->Exists("/pub/a/c"));
    EXPECT_TRUE(server_->Exists("/pub/a/a/c"));
    EXPECT_TRUE(Sent("CWD /pub"));
    EXPECT_TRUE(Sent("RMD a/b"));
    EXPECT_FALSE(Sent("CDUP"));
}

TEST_F(FileOperationTest, ItemsWithoutAFolderAreTakenFromTheLoginFolder) {
    session_->SetServerDirectory("/pub");
    server_->Folder("/other");
    server_->Folder("/other/tree");
    server_->File("/other/tree/x");
    server_->File("/other/f");  // a namesake where the tree leaves the connection
    server_->File("/pub/f");
    DeleteAll({"/other/tree", "f"});
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_FALSE(server_->Exists("/pub/f"));
    EXPECT_TRUE(server_->Exists("/other/f"));
}

// A mask takes every matching entry: a file by DELE, a folder with its whole tree, a link alone.
TEST_F(FileOperationTest, MasksDeleteMatchingEntriesFoldersWithTheirTrees) {
    session_->SetServerDirectory("/pub");
    for (const char* name : {"/pub/a.tmp", "/pub/b.TMP", "/pub/keep.txt"}) {
        server_->File(name);
    }
    server_->Folder("/pub/d.tmp");
    server_->File("/pub/d.tmp/x.txt");
    server_->Folder("/pub/d.tmp/sub");
    server_->File("/pub/d.tmp/sub/y");
    server_->Folder("/pub/keep");
    server_->File("/pub/keep/z.tmp");
    server_->Folder("/keep");
    server_->File("/keep/precious");
    server_->Link("/pub/ln.tmp", "/keep");
    DeleteAll({"/pub/*.tmp"});
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_FALSE(server_->Exists("/pub/a.tmp"));
    EXPECT_FALSE(server_->Exists("/pub/d.tmp"));
    EXPECT_FALSE(server_->Exists("/pub/d.tmp/sub/y"));
    EXPECT_FALSE(server_->Exists("/pub/ln.tmp"));  // the link goes, not its folder
    EXPECT_TRUE(server_->Exists("/keep/precious"));
    EXPECT_TRUE(server_->Exists("/pub/b.TMP"));  // UNIX names keep their case
    EXPECT_TRUE(server_->Exists("/pub/keep.txt"));
    EXPECT_TRUE(server_->Exists("/pub/keep/z.tmp"));  // the mask is matched in its folder only
    EXPECT_FALSE(SentStarting("CWD /keep"));
}

TEST_F(FileOperationTest, MaskWhoseFolderCannotBeEnteredFailsOnce) {
    session_->SetServerDirectory("/pub");
    DeleteAll({"/nowhere/*.tmp"});
    EXPECT_EQ(sink_.completions, 1);
    EXPECT_EQ(sink_.result, kNoSuchFile);
    EXPECT_EQ(server_->commands, std::vector<std::string>{"CWD /nowhere/"});
}

// Only the caller's items are masks: a listed name with a wildcard is one file.
TEST_F(FileOperationTest, ListedNamesAreLiteral) {
    session_->SetServerDirectory("/pub");
    server_->unknownKinds = true;  // a listing that gives no kinds
    server_->File("/pub/x*");
    server_->File("/pub/xa");
    server_->File("/pub/xkeep");
    server_->Folder("/pub/t");
    server_->File("/pub/t/*");
    server_->Folder("/pub/t/sub");
    server_->File("/pub/t/sub/g");
    server_->File("/pub/tkeep");
    DeleteAll({"/pub/x?", "/pub/t"});
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_FALSE(server_->Exists("/pub/x*"));
    EXPECT_FALSE(server_->Exists("/pub/xa"));
    EXPECT_TRUE(server_->Exists("/pub/xkeep"));
    EXPECT_FALSE(server_->Exists("/pub/t"));
    EXPECT_TRUE(server_->Exists("/pub/tkeep"));
}

TEST_F(FileOperationTest, ListedNamesHoldingASeparatorStopTheDelete) {
    for (const char* odd : {"../../keep/precious", "sub/precious", ""}) {
        SCOPED_TRACE(odd);
        TearDown();
        SetUp();
        session_->SetServerDirectory("/pub");
        server_->Folder("/keep");
        server_->File("/keep/precious");
        server_->Folder("/pub/tree");
        server_->Folder("/pub/tree/sub");
        server_->File("/pub/tree/sub/precious");
        server_->extraNames = {odd};
        DeleteAll({"/pub/tree"});
        EXPECT_EQ(sink_.result, kInvalidItem);
        EXPECT_TRUE(server_->Exists("/keep/precious"));
        EXPECT_TRUE(server_->Exists("/pub/tree/sub/precious"));
        EXPECT_FALSE(Sent("DELE " + std::string(odd)));
        EXPECT_FALSE(Sent("DELE precious"));
    }
}

// A line break ends a command: a listed name that holds one is skipped, never sent, and the
// delete ends failed once the rest is done.
TEST_F(FileOperationTest, ListedNamesHoldingALineBreakAreSkippedNeverSent) {
    for (const std::string odd : {"a\nb", "a\r\nDELE f", "a\r"}) {
        SCOPED_TRACE(odd);
        TearDown();
        SetUp();
        server_->Folder("/pub/tree");
        server_->File("/pub/tree/" + odd);
        server_->File("/pub/tree/f");
        DeleteAll({"/pub/tree"});
        EXPECT_EQ(sink_.result, KMQ_E_OPERATION_FAILED);
        EXPECT_FALSE(server_->Exists("/pub/tree/f"));
        EXPECT_TRUE(server_->Exists("/pub/tree/" + odd));
        for (const std::string& command : server_->commands) {
            EXPECT_EQ(command.find_first_of("\r\n"), std::string::npos) << command;
        }
        const std::string text = "Skipping delete: the name '" +
                                 platform::escapeAllControlChars(odd) +
                                 "' holds a line break or NUL, which cannot be sent to the server.";
        EXPECT_EQ(operation_->GetFailureReason(), text);
        EXPECT_NE(std::find(sink_.logs.begin(), sink_.logs.end(), text), sink_.logs.end());
    }
}

// Items that name no single entry would empty a whole folder, the root at worst.
TEST_F(FileOperationTest, ItemsNamingAWholeFolderAreRefusedBeforeAnythingIsSent) {
    struct Case {
        bool relative;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {false, {""}},
        {false, {"/"}},
        {false, {"."}},
        {false, {".."}},
        {false, {"/pub/.."}},
        {false, {"/pub/."}},
        {false, {"/pub/f", "/"}},
        {true, {""}},
        {true, {"/"}},
        {true, {"//"}},
        {true, {"."}},
        {true, {"a/.."}},
        {true, {"a/./"}},
        {true, {"/pub/f", ".."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.relative ? "by name: " : "") + c.items.back());
        TearDown();
        SetUp();
        session_->SetDisableDirectoryTreeDetection(c.relative, false);
        server_->File("/pub/f");
        std::vector<FileAttributes*> items;
        for (const std::string& path : c.items) {
            items.push_back(Item(path));
        }
        EXPECT_FALSE(DeleteItemProblem(*items.back(), c.relative).empty());
        EXPECT_EQ(operation_->Delete(items), kInvalidItem);
        EXPECT_TRUE(server_->Pump());
        EXPECT_TRUE(server_->commands.empty());
        EXPECT_EQ(sink_.completions, 0);
        EXPECT_TRUE(server_->Exists("/pub/f"));
    }
    session_->SetDisableDirectoryTreeDetection(false, false);
    EXPECT_TRUE(DeleteItemProblem(*Item("/pub/f"), false).empty());
    EXPECT_TRUE(DeleteItemProblem(*Item("/pub/*"), false).empty());
}

TEST_F(FileOperationTest, StartsThatCannotRun) {
    EXPECT_EQ(operation_->Delete({}), 0xE000000Eu);
    EXPECT_EQ(operation_->Rename({}, "x"), 0xE000000Eu);
    server_->File("/pub/f");
    EXPECT_EQ(operation_->Delete({Item("/pub/f")}), kStarted);
    // Busy: nothing changes for the running delete.
    EXPECT_EQ(operation_->Rename({Item("/pub/f")}, "g"), 0xE0000001u);
    EXPECT_EQ(operation_->MakeDirectory("/pub", "d", ""), 0xE0000001u);
    EXPECT_TRUE(server_->Pump());
    EXPECT_EQ(sink_.completions, 1);
    EXPECT_EQ(sink_.kind, "delete");
    EXPECT_FALSE(server_->Exists("/pub/f"));
    EXPECT_FALSE(SentStarting("RNFR"));
}

TEST_F(FileOperationTest, RenameTakesOneItem) {
    server_->File("/pub/one");
    server_->File("/pub/two");
    // Each would be renamed onto the same name, replacing the one before.
    EXPECT_EQ(operation_->Rename({Item("/pub/one"), Item("/pub/two")}, "new"), kInvalidItem);
    EXPECT_TRUE(server_->Pump());
    EXPECT_TRUE(server_->commands.empty());
    EXPECT_EQ(sink_.completions, 0);

    EXPECT_EQ(operation_->Rename({Item("/pub/one")}, "new"), kStarted);
    EXPECT_TRUE(server_->Pump());
    EXPECT_EQ(sink_.kind, "rename");
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_EQ(server_->commands, (std::vector<std::string>{"CWD /pub/", "RNFR one RNTO new"}));
    EXPECT_TRUE(server_->Exists("/pub/new"));
    EXPECT_TRUE(server_->Exists("/pub/two"));
}

TEST_F(FileOperationTest, PermissionsRefreshAndMakeDirectory) {
    server_->File("/pub/f", 42);  // the size a refresh reads back
    server_->Folder("/pub/d");
    FileAttributes* file = Item("/pub/f");
    file->attributes = kAttributeFile;
    file->permissions = 0644;
    FileAttributes* same = Item("/pub/d");
    same->attributes = kAttributeDirectory;
    same->permissions = 0755;
    EXPECT_EQ(operation_->ChangePermissions({file, same}, 0755, 0777), kStarted);
    EXPECT_TRUE(server_->Pump());
    EXPECT_EQ(sink_.kind, "permissions");
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_EQ(server_->commands.back(), "SITE CHMOD 755 f");
    EXPECT_FALSE(Sent("SITE CHMOD 755 d"));  // already so

    server_->commands.clear();
    FileAttributes* folder = Item("/pub/d");
    FileAttributes* plain = Item("/pub/f");
    EXPECT_EQ(operation_->RefreshAttributes({folder, plain}), kStarted);
    EXPECT_TRUE(server_->Pump());
    EXPECT_EQ(sink_.kind, "refresh");
    EXPECT_EQ(sink_.result, kAllDone);
    EXPECT_TRUE(folder->IsDirectory());
    EXPECT_FALSE(plain->IsDirectory());
    EXPECT_EQ(plain->size, 42u);
    EXPECT_EQ(plain->GetName(), "f");

    server_->commands.clear();
    EXPECT_EQ(operation_->MakeDirectory("/pub", "made", ""), kStarted);
    EXPECT_TRUE(server_->Pump());
    EXPECT_EQ(sink_.kind, "mkdir");
    EXPECT_EQ(sink_.result, 0u);
    EXPECT_TRUE(server_->Exists("/pub/made"));
    EXPECT_FALSE(SentStarting("SITE"));  // no mode asked for
}

TEST_F(FileOperationTest, DetachGivesTheConnectionBack) {
    RecordingSink owner;
    operation_->Attach(&sink_, &owner, 7);
    EXPECT_EQ(connection_->GetSink(), operation_.get());
    operation_->Detach();
    EXPECT_EQ(connection_->GetSink(), &owner);
    EXPECT_EQ(connection_->GetCookie(), 7u);
}

}  // namespace
}  // namespace remotetest
