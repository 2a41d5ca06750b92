// The path a walk by name keeps to each level's folder: from the folder a CWD reply names, an
// absolute name, or the level above joined with the name; the folder above learnt from a reply
// that names a path ending in the name given.

#include "src/operations/transfer/walk/FolderWayBack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/connection/remote/OperatingSystem.h"

namespace {

TEST(FolderTrailTest, EachLevelIsKnownByThePathTakenToIt) {
    // One call of Entered: the level the walk is now at, the name it took to get there, and the
    // server's reply to that change of folder.
    struct Step {
        int32_t level;
        const char* name;
        const char* reply;
    };
    struct Case {
        const char* what;
        const char* start;
        std::vector<Step> steps;
        std::vector<std::string> folders;  // levels 0, 1, ...
    };
    // This reply holds no quoted path, so the folder has to come from the name itself or from the
    // level above joined with it.
    const char* unnamed = "250 Ok.";
    const Case cases[] = {
        {"a reply names the folder, and so the one the name was taken from",
         "",
         {{1, "pub/tree", "250 \"/pub/tree\" is the current directory."}},
         {"/", "/pub/tree"}},
        {"a link followed: its target, the way back unchanged",
         "",
         {{1, "pub/tree", "250 \"/pub/tree\" is the current directory."},
          {2, "lnk", "250 \"/pub/elsewhere/target\" is the current directory."}},
         {"/", "/pub/tree", "/pub/elsewhere/target"}},
        {"a link's target that ends in the name, but not as a folder of its own",
         "",
         {{1, "dir.tmp", "250 \"/elsewhere/xdir.tmp\" is the current directory."}},
         {"", "/elsewhere/xdir.tmp"}},
        {"a name with a trailing slash",
         "",
         {{1, "pub/tree/", "250 \"/pub/tree\" is it."}},
         {"/", "/pub/tree"}},
        {"nothing named: nothing known",
         "",
         {{1, "tree", unnamed}, {2, "sub", unnamed}},
         {"", "", ""}},
        {"a known start joins the names",
         "/home/u",
         {{1, "tree", unnamed}, {2, "sub", unnamed}},
         {"/home/u", "/home/u/tree", "/home/u/tree/sub"}},
        {"an absolute name tells nothing of where it was taken from",
         "",
         {{1, "/pub/tree", unnamed}},
         {"", "/pub/tree"}},
        {"a doubled quote in the reply is one",
         "/",
         {{1, "a\"b", "250 \"/a\"\"b\" here."}},
         {"/", "/a\"b"}},
        {"a relative path in the reply is no folder",
         "/",
         {{1, "a", "250 \"a\" here."}},
         {"/", "/a"}},
        {"level 0 moves within itself", "/home/u", {{0, "/pub", unnamed}}, {"/pub"}},
        {"a new folder at a level forgets the deeper ones",
         "/",
         {{1, "a", unnamed}, {2, "b", unnamed}, {1, "c", unnamed}},
         {"/", "/c", ""}},
    };
    OperatingSystem os;
    ASSERT_TRUE(os.SetSystemType(kSystemUnix));
    ASSERT_TRUE(os.DeterminePathStyle("/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own trail, so no folder learnt in one case can fill a gap in the
        // next.
        FolderTrail trail;
        trail.Start(c.start);
        // Order matters, since a step builds on the levels before it. In the last case "a" gives
        // "/a" and "b" gives "/a/b"; then "c" at level 1 replaces "/a" with "/c", and level 2 must
        // read empty again.
        for (const Step& step : c.steps) {
            trail.Entered(os, step.level, step.name, step.reply);
        }
        // Folders are read only after the last step, because a later reply can fill in an earlier
        // level. In the first case level 0 starts empty, and the reply "/pub/tree" to the name
        // "pub/tree" turns it into "/".
        for (size_t level = 0; level < c.folders.size(); ++level) {
            EXPECT_EQ(trail.Folder(static_cast<int32_t>(level)), c.folders[level]) << level;
        }
    }
}

}  // namespace
