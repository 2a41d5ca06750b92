// Where an item lands on a remote target: the one naming step of every transfer that writes to a
// server (an upload, a server-to-server copy).

#include <gtest/gtest.h>

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"

namespace {

TEST(RemoteTargetNamesTest, FolderNameAndPathOfTheTarget) {
    struct Case {
        const char* name;
        int system;
        const char* objectPath;  // the target the run was given, split as a command line splits it
        const char* objectName;
        bool intoFolder;
        bool isDirectory;
        bool wildcard;
        bool relative;
        const char* level;  // "" at the top
        const char* directory;
        const char* targetName;
        const char* path;
    };
    const Case cases[] = {
        {"unix folder", kSystemUnix, "/", "pub", true, false, false, false, "", "/pub", "f.txt",
         "/pub/f.txt"},
        {"unix file path", kSystemUnix, "/pub", "g.txt", false, false, false, false, "", "/pub",
         "g.txt", "/pub/g.txt"},
        {"unix level below", kSystemUnix, "/", "pub", true, false, false, false, "t/sub",
         "/pub/t/sub", "f.txt", "/pub/t/sub/f.txt"},
        {"moving by name, folder as given", kSystemUnix, "/", "pub", true, false, false, true, "",
         "/pub", "f.txt", ""},
        {"unix folder given relative", kSystemUnix, "", "in", true, false, false, false, "",
         "/home/in", "f.txt", "/home/in/f.txt"},
        {"moving by name", kSystemUnix, "", "in", true, false, false, true, "t", "in", "f.txt", ""},
        {"pattern", kSystemUnix, "/", "pub", true, false, true, false, "", "/pub", "", "/pub"},
        {"no path: the server's folder", kSystemUnix, "", "", true, true, false, false, "", "/home",
         "f.txt", "/home/f.txt"},
        // A VMS folder of unknown kind is named as a folder ("[000000.d]", the same as "[d]"), not
        // as a file "[000000]d".
        {"vms folder", kSystemVms, "DISK$USER:[000000]", "d", true, false, false, false, "",
         "DISK$USER:[000000.d]", "f.txt", "DISK$USER:[000000.d]f.txt"},
        {"vms folder into a subfolder", kSystemVms, "DISK$USER:[000000]", "d", true, true, false,
         false, "", "DISK$USER:[000000.d]", "f.txt", "DISK$USER:[000000.d.f.txt]"},
        {"vms level below", kSystemVms, "DISK$USER:[000000]", "d", true, false, false, false, "t",
         "DISK$USER:[000000.d.t]", "f.txt", "DISK$USER:[000000.d.t]f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperatingSystem os;
        ASSERT_TRUE(os.SetSystemType(c.system));
        ASSERT_TRUE(os.DeterminePathStyle(c.system == kSystemVms ? "DISK$USER:[000000]" : "/"));
        FileAttributes object;
        object.SetPath(c.objectPath);
        object.SetName(c.objectName);
        const std::string level = c.level;
        RemoteTargetRequest request;
        request.object = &object;
        request.itemName = "f.txt";
        request.intoFolder = c.intoFolder;
        request.isDirectory = c.isDirectory;
        request.wildcard = c.wildcard;
        request.relative = c.relative;
        request.serverDirectory = c.system == kSystemVms ? "DISK$USER:[000000]" : "/home";
        request.levelPath = level.empty() ? nullptr : &level;
        RemoteTargetNames names;
        NameRemoteTarget(os, request, names);
        EXPECT_EQ(names.directory, c.directory);
        EXPECT_EQ(names.name, c.targetName);
        EXPECT_EQ(names.path, c.path);
    }
}

}  // namespace

namespace {

// A listing's end says how many entries it kept, or, where a mask kept none, that no name
// matched it.
TEST(ListingEndTextTest, Table) {
    const std::string mask = "*.zzz";
    struct Case {
        uint32_t kept;
        const std::string* mask;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {0, &mask, "No name matched the mask '*.zzz'."},
             {1, &mask, "1 directory entries retrieved."},
             {0, nullptr, "0 directory entries retrieved."},
             {4, nullptr, "4 directory entries retrieved."},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ListingEndText(c.kept, c.mask), c.text);
    }
}

}  // namespace
