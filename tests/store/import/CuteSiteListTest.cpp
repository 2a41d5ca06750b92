// The binary site files read into folders and sites: each kind's layout, and damaged or hostile
// files (cut short, indexes outside the folder table, folders that are their own ancestors)
// refused as a wrong format without reading outside the data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/store/import/CuteSiteList.h"
#include "tests/store/import/SiteFileBuilder.h"

namespace {

using Site = SiteFileBuilder::Site;
using ManagerSite = SiteFileBuilder::ManagerSite;

// "tree.dat": the target, "Work" in it and "Deep" in "Work"; a site in "Deep", one in the target.
std::vector<uint8_t> TreeFile() {
    SiteFileBuilder b;
    b.W16(4).Class("TreeItem").W16s(8).Byte(0);
    b.Text(" Top ").W16s(8);
    b.Text("Work ").W16(0).W16(0).W16s(6);
    b.Text("Deep").W16(0).W16(1).W16s(6);
    b.Class("CHostRec");
    b.FolderFileSite(Site{"Mirror", "mirror.test", "joe", "", "/pub", "/tmp", "note", 2, 2121, 1},
                     1);
    b.W16(0).FolderFileSite(Site{"Anon", "anon.test", "", "", "", "", "", 0, 21, 5}, 1);
    return b.bytes;
}

// "smdata.dat" of the wizard's sites: folder 1 lies in folder 0, which lies in the target.
std::vector<uint8_t> WizardFile() {
    SiteFileBuilder b;
    b.W16(2).Class("CFolderRec");
    b.Text("CuteFTP Wizard Sites").W16s(2).W16(9).W16s(2);
    b.Text("Inner").W16s(2).W16(0).W16s(2);
    b.Class("CHostRec");
    b.FolderFileSite(Site{"One", "one.test", "", "", "", "", "", 1, 990, 2, 1}, 3);
    b.W16(0).FolderFileSite(Site{"NoHost", "", "", "", "", "", "", 0, 21, 0, 0}, 3);
    return b.bytes;
}

// "sm.dat": folder 12 in the target, folder 13 in 12, an index-0 record, a site in 13 whose tail
// holds a class header, a site in the target.
std::vector<uint8_t> ManagerFile() {
    SiteFileBuilder b;
    b.SiteManagerHeader(13, 5);
    b.SiteManagerFolder(12, 0, "A/B");
    b.SiteManagerFolder(13, 12, "C");
    b.W32(1).W32(0).W32(1);
    b.SiteManagerSite(
        20, ManagerSite{"Box", "box.test", "me", "pw", "/r", "/l", "d", 13, 2222, 0, 13, 1, 2});
    b.W16(0xFFFF).W16(1).W16(3).Text("ab");
    b.SiteManagerSite(21, ManagerSite{"Pub", "pub.test", "", "", "", "", "", 11, 21, 1, 3});
    return b.bytes;
}

TEST(CuteSiteList, TreeFile) {
    CuteSiteList list;
    ASSERT_EQ(ReadCuteSiteList(TreeFile(), kCuteTreeFile, list), CuteReadResult::Ok);
    ASSERT_EQ(list.folders.size(), 3u);
    EXPECT_TRUE(list.folders[0].isTarget);
    EXPECT_EQ(list.folders[1].name, "Work");
    EXPECT_EQ(list.folders[1].parent, kTargetFolder);
    EXPECT_EQ(list.folders[2].parent, 1);
    EXPECT_EQ(list.creationOrder, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(list.sites.size(), 2u);
    EXPECT_EQ(list.sites[0].host, "mirror.test");
    EXPECT_EQ(list.sites[0].folder, 2);
    EXPECT_EQ(list.sites[0].port, 2121);
    EXPECT_EQ(list.sites[0].caseWord, 1u);
    EXPECT_EQ(list.sites[0].description, "note");
    EXPECT_EQ(list.sites[1].folder, kTargetFolder);
    EXPECT_FALSE(list.sites[1].hasDataConnection);
}

TEST(CuteSiteList, WizardFileOrdersParentsFirst) {
    CuteSiteList list;
    ASSERT_EQ(ReadCuteSiteList(WizardFile(), kCuteFolderFile, list), CuteReadResult::Ok);
    EXPECT_EQ(list.kind, kCuteWizardFile);
    EXPECT_EQ(list.creationOrder, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(list.sites.size(), 2u);
    EXPECT_TRUE(list.sites[0].hasDataConnection);
    EXPECT_EQ(list.sites[0].dataConnection, 1u);
    EXPECT_EQ(list.sites[0].folder, 1);
}

TEST(CuteSiteList, SiteManagerFile) {
    CuteSiteList list;
    ASSERT_EQ(ReadCuteSiteList(ManagerFile(), kCuteSiteManagerFile, list), CuteReadResult::Ok);
    EXPECT_EQ(list.zeroIndexRecords, 1);
    EXPECT_EQ(list.folders[12].name, "A/B");
    EXPECT_EQ(list.folders[13].parent, 12);
    EXPECT_EQ(list.creationOrder, (std::vector<int32_t>{12, 13}));
    ASSERT_EQ(list.sites.size(), 2u);
    EXPECT_EQ(list.sites[0].folder, 13);
    EXPECT_EQ(list.sites[0].serverType, 13u);
    EXPECT_EQ(list.sites[0].dataConnection, 1u);
    EXPECT_EQ(list.sites[0].caseWord, 2u);
    EXPECT_EQ(list.sites[1].folder, kTargetFolder);
    EXPECT_EQ(list.sites[1].anonymousFlag, 1u);
}

// Every prefix of a good file is read without passing its end; one that ends inside a header
// or a record is refused.
TEST(CuteSiteList, CutShortFilesAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int kind;
    };
    const Case cases[] = {{"tree.dat", TreeFile(), kCuteTreeFile},
                          {"smdata.dat", WizardFile(), kCuteFolderFile},
                          {"sm.dat", ManagerFile(), kCuteSiteManagerFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t accepted = 0;
        for (size_t size = 0; size < c.data.size(); ++size) {
            // A copy of exactly that size, so a read past it is seen by the sanitizers.
            const std::vector<uint8_t> prefix(c.data.begin(),
                                              c.data.begin() + static_cast<ptrdiff_t>(size));
            CuteSiteList list;
            if (ReadCuteSiteList(prefix, c.kind, list) == CuteReadResult::Ok) {
                ++accepted;
            }
        }
        // Only ends of whole site records (with or without the next record's leading word, or
        // inside the last record's free tail) may stand as complete files.
        EXPECT_LE(accepted, 3u);
        CuteSiteList list;
        const std::vector<uint8_t> lastCut(c.data.begin(), c.data.end() - 3);
        EXPECT_EQ(ReadCuteSiteList(lastCut, c.kind, list), CuteReadResult::WrongFormat);
    }
}

TEST(CuteSiteList, DamagedStructureIsRefused) {
    auto sites = [](SiteFileBuilder& b, uint16_t folder) {
        b.Class("CHostRec").FolderFileSite(Site{"S", "h", "", "", "", "", "", folder}, 2);
    };
    struct Case {
        const char* what;
        SiteFileBuilder file;
        int kind;
    };
    std::vector<Case> cases;
    {
        SiteFileBuilder b;
        b.W16(3).Class("TreeItem").W16s(8).Byte(0).Text("T").W16s(8);
        b.Text("Self").W16(0).W16(1).W16s(6).Class("CHostRec");
        cases.push_back({"tree.dat: a folder inside itself", b, kCuteTreeFile});
    }
    {
        SiteFileBuilder b;
        b.W16(2).Class("TreeItem").W16s(8).Byte(0).Text("T").W16s(8).Class("CHostRec");
        b.FolderFileSite(Site{"S", "h", "", "", "", "", "", 7}, 1);
        cases.push_back({"tree.dat: a site in a folder outside the table", b, kCuteTreeFile});
    }
    {
        SiteFileBuilder b;
        b.W16(2).Class("CFolderRec");
        b.Text("A").W16s(2).W16(1).W16s(2);
        b.Text("B").W16s(2).W16(0).W16s(2);
        sites(b, 0);
        cases.push_back({"smdata.dat: two folders inside each other", b, kCuteFolderFile});
    }
    {
        SiteFileBuilder b;
        b.W16(1).Class("CFolderRec").Text("A").W16s(2).W16(0).W16s(2);
        sites(b, 0);
        cases.push_back({"smdata.dat: a folder inside itself", b, kCuteFolderFile});
    }
    {
        SiteFileBuilder b;
        b.W16(1).Class("CFolderRecord").Text("A").W16s(5);
        cases.push_back({"smdata.dat: a wrong class name", b, kCuteFolderFile});
    }
    {
        SiteFileBuilder b;
        b.W16(0).Class("CFolderRec").Class("CHostRec").Text("name").Byte(200).Text("short");
        cases.push_back({"smdata.dat: a text longer than the file", b, kCuteFolderFile});
    }
    {
        SiteFileBuilder b;
        b.SiteManagerHeader(13, 2).SiteManagerFolder(12, 13, "A").SiteManagerFolder(13, 12, "B");
        cases.push_back({"sm.dat: two folders inside each other", b, kCuteSiteManagerFile});
    }
    {
        SiteFileBuilder b;
        b.SiteManagerHeader(12, 1).SiteManagerFolder(40, 0, "A");
        cases.push_back({"sm.dat: a folder index outside the table", b, kCuteSiteManagerFile});
    }
    {
        SiteFileBuilder b;
        b.SiteManagerHeader(12, 1).SiteManagerFolder(12, 4000, "A");
        cases.push_back({"sm.dat: a parent outside the table", b, kCuteSiteManagerFile});
    }
    {
        SiteFileBuilder b;
        b.SiteManagerHeader(12, 1).SiteManagerSite(20,
                                                   ManagerSite{"S", "h", "", "", "", "", "", 99});
        cases.push_back({"sm.dat: a site in a folder outside the table", b, kCuteSiteManagerFile});
    }
    {
        SiteFileBuilder b;
        b.SiteManagerHeader(0xFFFFFFF0u, 1);
        cases.push_back({"sm.dat: more folders than bytes", b, kCuteSiteManagerFile});
    }
    {
        SiteFileBuilder b;
        b.SiteManagerHeader(12, 3).SiteManagerFolder(12, 0, "A");
        cases.push_back({"sm.dat: fewer records than counted", b, kCuteSiteManagerFile});
    }
    {
        SiteFileBuilder b;
        b.SiteManagerHeader(12, 1, "CWrongItem");
        cases.push_back({"sm.dat: a wrong class name", b, kCuteSiteManagerFile});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CuteSiteList list;
        EXPECT_EQ(ReadCuteSiteList(c.file.bytes, c.kind, list), CuteReadResult::WrongFormat);
    }
}

// Every folder index at the last entry of the folder table and one past it: the last entry is
// used; one past it stands for the target folder where the format says so, and is refused
// everywhere else.
TEST(CuteSiteList, FolderIndexesAtTheEndOfTheTable) {
    // "tree.dat": the target and one folder, then a site in the folder of that index.
    auto treeFile = [](uint16_t siteFolder) {
        SiteFileBuilder b;
        b.W16(3).Class("TreeItem").W16s(8).Byte(0).Text("T").W16s(8);
        b.Text("F").W16(0).W16(0).W16s(6).Class("CHostRec");
        b.FolderFileSite(Site{"S", "h", "", "", "", "", "", siteFolder}, 1);
        return b.bytes;
    };
    // "smdata.dat": A in B (the last entry), B in the target (one past), and one site in the
    // folder of that index.
    auto folderFile = [](uint16_t siteFolder) {
        SiteFileBuilder b;
        b.W16(2).Class("CFolderRec");
        b.Text("A").W16s(2).W16(1).W16s(2);
        b.Text("B").W16s(2).W16(2).W16s(2).Class("CHostRec");
        b.FolderFileSite(Site{"S", "h", "", "", "", "", "", siteFolder}, 2);
        return b.bytes;
    };
    // "sm.dat" of 12 folders (entries 0 to 12, or 0 to 11 for fewer, 11 being the target's): a
    // folder of that index and parent, and a site in the folder of that index.
    auto managerFile = [](uint32_t index, uint32_t parent, uint32_t siteFolder,
                          uint32_t folders = 12) {
        SiteFileBuilder b;
        b.SiteManagerHeader(folders, 2).SiteManagerFolder(index, parent, "F");
        b.SiteManagerSite(20, ManagerSite{"S", "h", "", "", "", "", "", siteFolder});
        return b.bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int kind;
        bool read;
        int32_t siteFolder;  // when read
    };
    const Case cases[] = {
        {"tree.dat: a site in the last folder", treeFile(1), kCuteTreeFile, true, 1},
        {"tree.dat: a site one past it", treeFile(2), kCuteTreeFile, false, 0},
        {"smdata.dat: a site in the last folder", folderFile(1), kCuteFolderFile, true, 1},
        {"smdata.dat: a site one past it", folderFile(2), kCuteFolderFile, true, kTargetFolder},
        {"sm.dat: the last folder, a site in it", managerFile(12, 0, 12), kCuteSiteManagerFile,
         true, 12},
        {"sm.dat: a folder one past it", managerFile(13, 0, 0), kCuteSiteManagerFile, false, 0},
        {"sm.dat: a parent one past it", managerFile(12, 13, 0), kCuteSiteManagerFile, false, 0},
        {"sm.dat: a site one past it", managerFile(12, 0, 13), kCuteSiteManagerFile, false, 0},
        {"sm.dat of two folders: a site in the target's entry", managerFile(2, 0, 11, 2),
         kCuteSiteManagerFile, true, kTargetFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CuteSiteList list;
        ASSERT_EQ(ReadCuteSiteList(c.data, c.kind, list),
                  c.read ? CuteReadResult::Ok : CuteReadResult::WrongFormat);
        if (!c.read) {
            continue;
        }
        ASSERT_EQ(list.sites.size(), 1u);
        EXPECT_EQ(list.sites[0].folder, c.siteFolder);
        if (c.kind == kCuteFolderFile) {
            ASSERT_EQ(list.folders.size(), 2u);
            EXPECT_EQ(list.folders[0].parent, 1);
            EXPECT_EQ(list.folders[1].parent, kTargetFolder);
            EXPECT_EQ(list.creationOrder, (std::vector<int32_t>{1, 0}));
        }
    }
}

}  // namespace
