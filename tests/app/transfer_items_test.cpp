// The new name of a rename given as a URL's path: the rename runs in the item's folder, so a
// path named from the login folder is reached from there.

#include <gtest/gtest.h>

#include <string>

#include "src/app/manual/TransferItems.h"

namespace {

TEST(PathFromFolder, EachFolderLevelIsLeftWithDotDot) {
    struct Case {
        const char* folder;
        const char* path;
        const char* reached;
    };
    const Case cases[] = {
        {"", "new.txt", "new.txt"},       {"pub/", "other/new.txt", "../other/new.txt"},
        {"pub", "new.txt", "../new.txt"}, {"a/b/", "c/d", "../../c/d"},
        {"./a//b/", "c", "../../c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathFromFolder(c.folder, c.path), c.reached) << c.folder << " " << c.path;
    }
}

}  // namespace
