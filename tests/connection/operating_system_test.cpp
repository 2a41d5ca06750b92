/*
 * Checks the rules by which one model of a remote server joins, splits, compares and resolves
 * paths, and turns listing lines into entries. The system type is set first; Windows NT and OS/400
 * also need a sample path before their path style is known, and the path operations depend on that
 * style. Most tests are tables run through a freshly built model, with the edge cases of each
 * server type as rows. The later tests call the VMS and DOS parsing helpers directly and check the
 * server's time zone, which belongs to the same model.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ListingTestSupport.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/paths/DosPathSyntax.h"
#include "src/connection/remote/paths/MvsPathSyntax.h"
#include "src/connection/remote/paths/Os400PathSyntax.h"
#include "src/connection/remote/paths/VmsPathSyntax.h"
#include "src/util/ResultCodes.h"

namespace {

// A model of the given type with its path style fixed from a sample (when the type needs one).
OperatingSystem Model(int type, const char* sample = "") {
    OperatingSystem os;
    // The type has to come first: how a sample is read depends on it, and with an unknown type
    // DeterminePathStyle returns false.
    os.SetSystemType(type);
    // Without a sample the style stays what the type alone gives, which for Windows NT and OS/400
    // is 0, not known yet. The pointer is read here, so it must not be null.
    if (*sample != '\0') {
        os.DeterminePathStyle(sample);
    }
    return os;
}

// Version -1 means that the item has none; 0 is a real version number and is printed like the
// others.
FileAttributes Item(const char* path, const char* name, uint32_t attributes, int version = -1) {
    FileAttributes item;
    item.SetPath(path);
    item.SetName(name);
    item.attributes = attributes;
    item.version = version;
    return item;
}

// Windows NT can list in UNIX or DOS style, so the sample decides both style and separator:
// "C:/data" gives style 4 with '/', "\share" gives style 1 with a backslash. The naming mode is
// used by OS/400: 2 after "/QSYS.LIB", 1 after "QGPL", and 0 in the other rows.
TEST(OperatingSystemTest, TypesGiveStylesAndSeparators) {
    struct Case {
        int type;
        const char* sample;
        // 0 stands for a style that is not known yet; IsPathStyleKnown must agree with this
        // column.
        int style;
        char separator;
        int namingMode;
        bool caseSensitive;
    };
    const Case cases[] = {
        {kSystemUnix, "", 1, '/', 0, true},
        {kSystemVms, "", 2, '.', 0, false},
        {kSystemWindowsNt, "", 0, 0, 0, false},  // waits for a sample
        {kSystemWindowsNt, "C:\\data", 4, '\\', 0, false},
        {kSystemWindowsNt, "C:/data", 4, '/', 0, false},
        {kSystemWindowsNt, "/home", 1, '/', 0, false},
        {kSystemWindowsNt, "\\share", 1, '\\', 0, false},
        {kSystemDos, "", 4, '\\', 0, false},
        {kSystemMacOs, "", 5, '/', 0, false},
        {kSystemPsos, "", 6, '/', 0, false},
        {kSystemMvs, "", 7, '.', 0, false},
        {kSystemNetWare, "", 8, '/', 0, false},
        {kSystemVos, "", 9, '>', 0, true},
        {kSystemVm, "", 10, '.', 0, false},
        {kSystemOs400, "", 0, 0, 0, false},
        {kSystemOs400, "/QSYS.LIB", 11, '/', 2, false},
        {kSystemOs400, "QGPL", 11, '/', 1, false},
    };
    for (const Case& c : cases) {
        const OperatingSystem os = Model(c.type, c.sample);
        EXPECT_EQ(os.GetPathStyle(), c.style) << c.type << " " << c.sample;
        EXPECT_EQ(os.GetSeparator(), c.separator) << c.type << " " << c.sample;
        EXPECT_EQ(os.GetNamingMode(), c.namingMode) << c.type << " " << c.sample;
        EXPECT_EQ(os.IsCaseSensitive(), c.caseSensitive) << c.type;
        EXPECT_EQ(os.IsPathStyleKnown(), c.style != 0) << c.type << " " << c.sample;
    }
    // A model that already has a style is needed here, since a new one could not show whether type
    // 0 keeps it or clears it.
    OperatingSystem os = Model(kSystemUnix);
    os.SetSystemType(kSystemUnknown);  // type 0 keeps the style it had
    EXPECT_EQ(os.GetPathStyle(), 1);
    EXPECT_FALSE(os.DeterminePathStyle("/x"));
}

TEST(OperatingSystemTest, TypesOutsideTheKnownRangeAreRefused) {
    // A refused type leaves the model as it was, so the session falls back to type 0.
    const struct {
        int type;
        bool accepted;
    } cases[] = {{kSystemUnknown, true},
                 {kSystemUnix, true},
                 {kSystemOs400, true},
                 {12, false},
                 {99, false},
                 {-1, false},
                 {INT32_MIN, false}};
    for (const auto& c : cases) {
        // Starts as VMS and not as an empty model, so that a refused call which cleared or half
        // changed the type would show.
        OperatingSystem os = Model(kSystemVms);
        EXPECT_EQ(os.SetSystemType(c.type), c.accepted) << c.type;
        EXPECT_EQ(os.GetSystemType(), c.accepted ? c.type : kSystemVms) << c.type;
        if (!c.accepted) {
            // VMS is 2 both as a type and as a path style, which is why the type constant can be
            // compared with the style.
            EXPECT_EQ(os.GetPathStyle(), kSystemVms) << c.type;
        }
    }
}

// AppendPath edits `path` in place, so `expected` also records what a failed call leaves behind.
// That need not be the old text: "DEV:[A]" joined with "[C" returns -1 and leaves "DEV:[". A
// caller must not go on using the path after -1.
struct AppendCase {
    int type;
    const char* sample;
    const char* path;
    const char* name;
    // Matters most on VMS, where a folder goes inside the brackets and a file behind them:
    // "DEV:[A.B]" becomes "DEV:[A.B.C]" or "DEV:[A.B]X.TXT".
    bool directory;
    const char* expected;
    long result;  // -1 or 0 when not the new length
};

// The joined text must stay valid in the server's own syntax. MVS keeps its closing quote at the
// end, so "'USER.'" and "DATA" give "'USER.DATA'". DOS takes the separator already in the path,
// turns a mixed "C:\a/b" into backslashes, and lets an absolute name start again from the path's
// root: "C:\dir" with "\x" gives "C:\x".
TEST(OperatingSystemTest, AppendPath) {
    const AppendCase cases[] = {
        {kSystemUnix, "", "/a", "b", true, "/a/b", 4},
        {kSystemUnix, "", "/a/", "b", true, "/a/b", 4},
        {kSystemUnix, "", "", "b", true, "b", 1},
        {kSystemUnix, "", "/a", "", true, "/a", 2},
        {kSystemVos, "", "%s#m>a", "b", true, "%s#m>a>b", 8},
        {kSystemVm, "", "PROFILE", "EXEC", false, "PROFILE.EXEC", 12},
        {kSystemVm, "", "PROFILE.", "EXEC", false, "PROFILE.EXEC", 12},
        {kSystemVms, "", "DEV:[A.B]", "C", true, "DEV:[A.B.C]", 11},
        {kSystemVms, "", "DEV:[A.B]", "X.TXT", false, "DEV:[A.B]X.TXT", 14},
        {kSystemVms, "", "DEV:[]", "C", true, "DEV:[C]", 7},
        {kSystemVms, "", "", "[C]", true, "[C]", 3},
        {kSystemVms, "", "DEV:A", "C", true, "DEV:A", -1},
        {kSystemVms, "", "DEV:[A]", "[C", true, "DEV:[", -1},
        {kSystemDos, "", "C:\\dir", "f", false, "C:\\dir\\f", 8},
        {kSystemDos, "", "C:/dir", "f", false, "C:/dir/f", 8},
        {kSystemDos, "", "C:\\dir", "\\x", false, "C:\\x", 4},
        // An absolute name needs a root to stand on: the error is -1 like every other type's.
        {kSystemDos, "", "dir", "\\x", false, "dir", -1},
        {kSystemWindowsNt, "C:\\", "dir", "/x", false, "dir", -1},
        {kSystemDos, "", "C:\\a/b", "c", false, "C:\\a\\b\\c", 8},
        {kSystemDos, "", "C:", "a/b", false, "C:/a/b", 6},
        {kSystemWindowsNt, "/home", "/home", "f", false, "/home/f", 7},
        {kSystemMvs, "", "", "USER", true, "'USER.'", 7},
        {kSystemMvs, "", "'USER.'", "DATA", true, "'USER.DATA'", 11},
        {kSystemMvs, "", "A.B", "X", true, "A.B.X", 5},
        {kSystemOs400, "/QSYS.LIB", "", "QSYS.LIB", true, "/QSYS.LIB", 9},
        {kSystemOs400, "QGPL", "", "QGPL", true, "QGPL", 4},
        {kSystemOs400, "QGPL", "QGPL", "FILE", true, "QGPL/FILE", 9},
        {kSystemUnknown, "", "/a", "b", true, "/a", -1},
    };
    for (const AppendCase& c : cases) {
        const OperatingSystem os = Model(c.type, c.sample);
        // A copy for each row, because the call changes its first argument.
        std::string path = c.path;
        EXPECT_EQ(os.AppendPath(path, c.name, c.directory), c.result)
            << c.type << " " << c.path << " + " << c.name;
        // Checked for failing rows too, to pin what is left in the path after -1.
        EXPECT_EQ(path, c.expected) << c.type << " " << c.path << " + " << c.name;
    }
}

struct SplitCase {
    int type;
    const char* text;
    const char* directory;
    const char* name;
};

// The directory keeps the separator that ends it, so "/a/b" splits into "/a/" and "b". A VMS path
// without a file gives its last folder as the name, and the node is dropped: "NODE::DEV:[A.B]"
// becomes "DEV:[A]" and "B". MVS splits after the first qualifier, not the last, and adds quotes
// if there were none: "A.B." becomes "'A.'" and "B".
TEST(OperatingSystemTest, SplitPath) {
    const SplitCase cases[] = {
        {kSystemUnix, "/a/b", "/a/", "b"},
        {kSystemUnix, "/a/", "/a/", ""},
        {kSystemUnix, "b", "", "b"},
        {kSystemUnix, "", "", ""},
        {kSystemVms, "DEV:[A.B]X.TXT;1", "DEV:[A.B]", "X.TXT;1"},
        {kSystemVms, "NODE::DEV:[A.B]", "DEV:[A]", "B"},
        {kSystemVms, "  DEV:[A]  ", "DEV:[]", ""},
        {kSystemVms, "DEV:A", "", ""},
        {kSystemVms, ":[A]", "", ""},
        {kSystemDos, "C:\\dir\\f", "C:\\dir\\", "f"},
        {kSystemDos, "C:f", "C:", "f"},
        {kSystemDos, "C:\\", "C:\\", ""},
        {kSystemDos, "f", "", "f"},
        {kSystemWindowsNt, "/home/f", "/home/", "f"},
        {kSystemVm, "PROFILE.EXEC", "PROFILE.", "EXEC"},
        {kSystemVm, "PROFILE.EXEC.", "PROFILE.", "EXEC"},
        {kSystemVm, "PROFILE", "PROFILE", ""},
        {kSystemMvs, "'A.B.C'", "'A.'", "B.C"},
        {kSystemMvs, "'A'", "'A'", ""},
        {kSystemMvs, "A.B.", "'A.'", "B"},
        {kSystemVos, "%s#m>a>b", "%s#m>a>", "b"},
        {kSystemOs400, "/QSYS.LIB/X.FILE", "/QSYS.LIB/", "X.FILE"},
    };
    for (const SplitCase& c : cases) {
        // "/home" puts Windows NT into UNIX style, and "/x" puts OS/400 into its slash naming
        // mode. The other types have their style from the type alone, and their rows still expect
        // their own separators.
        const OperatingSystem os = Model(c.type, c.type == kSystemWindowsNt ? "/home" : "/x");
        // Filled beforehand so that an output the call forgets to set shows up, above all in rows
        // that expect both parts empty.
        std::string directory = "junk";
        std::string name = "junk";
        os.SplitPath(c.text, directory, name);
        EXPECT_EQ(directory, c.directory) << c.type << " " << c.text;
        EXPECT_EQ(name, c.name) << c.type << " " << c.text;
    }
}

// What counts as absolute differs by type, and a similar style is not enough: "/dir" is absolute
// on Windows NT with drive paths but relative on DOS. In OS/400 library naming a plain "MYLIB" is
// absolute, while "MYLIB.FILE" is relative to a library. An empty UNIX path is not relative, yet
// MakeAbsolutePath still refuses it.
TEST(OperatingSystemTest, RelativeAndAbsolutePaths) {
    struct Case {
        int type;
        const char* sample;
        const char* text;
        bool relative;
    };
    const Case cases[] = {
        {kSystemUnix, "", "a/b", true},
        {kSystemUnix, "", "/a", false},
        {kSystemUnix, "", "", false},
        {kSystemMacOs, "", "a", true},
        {kSystemNetWare, "", "/a", false},
        {kSystemVms, "", "X.TXT", true},
        {kSystemVms, "", "DEV:[A]", false},
        {kSystemWindowsNt, "C:\\", "dir", true},
        {kSystemWindowsNt, "C:\\", "C:\\dir", false},
        {kSystemWindowsNt, "C:\\", "/dir", false},
        {kSystemWindowsNt, "C:\\", "\\\\server\\share", false},
        {kSystemDos, "", "/dir", true},
        {kSystemDos, "", "C:dir", false},
        {kSystemDos, "", "\\\\\\x", true},  // three backslashes: no server name
        {kSystemMvs, "", "DATA.SET", true},
        {kSystemMvs, "", "'DATA.SET'", false},
        {kSystemVos, "", "a>b", true},
        {kSystemVos, "", "%s#m>a", false},
        {kSystemVm, "", "PROFILE", true},
        {kSystemVm, "", "PROFILE.EXEC", false},
        {kSystemOs400, "/QSYS.LIB", "x", true},
        {kSystemOs400, "/QSYS.LIB", "/x", false},
        {kSystemOs400, "QGPL", "MYLIB.FILE", true},
        {kSystemOs400, "QGPL", "MYLIB", false},
        {kSystemOs400, "QGPL", "MYLIB/FILE", false},
        {kSystemPsos, "", "/anything", true},
    };
    for (const Case& c : cases) {
        const OperatingSystem os = Model(c.type, c.sample);
        EXPECT_EQ(os.IsRelativePath(c.text), c.relative) << c.type << " " << c.text;
    }
    std::string result;
    const OperatingSystem psos = Model(kSystemPsos);
    EXPECT_TRUE(psos.MakeAbsolutePath("/a", "C:/cur", result));
    EXPECT_EQ(result, "C:/cur//a");  // every path is relative here, even one with a '/'
    const OperatingSystem unix = Model(kSystemUnix);
    // An absolute path comes back unchanged and the current folder is ignored.
    EXPECT_TRUE(unix.MakeAbsolutePath("/abs", "/cur", result));
    EXPECT_EQ(result, "/abs");
    EXPECT_TRUE(unix.MakeAbsolutePath("rel", "/cur", result));
    EXPECT_EQ(result, "/cur/rel");
    // `result` still holds "/cur/rel" from the call before, so the next check proves that a
    // failure clears it instead of leaving a believable old path.
    EXPECT_FALSE(unix.MakeAbsolutePath("rel", "", result));
    EXPECT_EQ(result, "");
    EXPECT_FALSE(unix.MakeAbsolutePath("", "/cur", result));
    const OperatingSystem vms = Model(kSystemVms);
    // The relative name is joined as a folder, so it lands inside the brackets and not behind them
    // as a file would.
    EXPECT_TRUE(vms.MakeAbsolutePath("SUB", "DEV:[A]", result));
    EXPECT_EQ(result, "DEV:[A.SUB]");
    // A join that fails is no absolute path, and no full path either.
    FileAttributes rootless;
    rootless.SetPath("dir");
    rootless.SetName("\\x");
    EXPECT_FALSE(Model(kSystemDos).GetFullPath(rootless, result));
    EXPECT_EQ(result, "");
    // "DEV:A" has no brackets to put the folder in; the same base makes AppendPath return -1.
    EXPECT_FALSE(vms.MakeAbsolutePath("SUB", "DEV:A", result));
    EXPECT_EQ(result, "");
}

// ComparePaths returns 0 for equal names and folds case where the model is not case-sensitive: VMS
// and Windows NT here, but not UNIX or VOS.
TEST(OperatingSystemTest, CompareAndCanonicalise) {
    EXPECT_EQ(Model(kSystemWindowsNt, "C:\\").ComparePaths("a.txt", "A.TXT"), 0);
    EXPECT_NE(Model(kSystemUnix).ComparePaths("a.txt", "A.TXT"), 0);
    EXPECT_EQ(Model(kSystemVms).ComparePaths("A.TXT", "a.txt"), 0);
    EXPECT_NE(Model(kSystemVos).ComparePaths("a", "A"), 0);
    // Canonicalising cuts one trailing separator at most, so "/a//" becomes "/a/", and leaves a
    // root whole: "C:\" and "\\server\" keep theirs. A DOS path without a root and the VMS and Mac
    // OS paths come back as they were.
    struct Case {
        int type;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {kSystemUnix, "/a/b/", "/a/b"},
        {kSystemUnix, "/", "/"},
        {kSystemUnix, "/a//", "/a/"},
        {kSystemDos, "C:\\dir\\", "C:\\dir"},
        {kSystemDos, "C:\\", "C:\\"},
        {kSystemDos, "dir\\", "dir\\"},
        {kSystemDos, "\\\\server\\share\\", "\\\\server\\share"},
        {kSystemDos, "\\\\server\\", "\\\\server\\"},
        {kSystemVms, "DEV:[A]", "DEV:[A]"},
        {kSystemMacOs, "/a/", "/a/"},
    };
    for (const Case& c : cases) {
        std::string result;
        Model(c.type).CanonicalizePath(c.text, result);
        EXPECT_EQ(result, c.expected) << c.type << " " << c.text;
    }
}

// Components as "path|name" strings, the root first.
std::vector<std::string> Components(const OperatingSystem& os, const char* path, bool* ok) {
    std::vector<FileAttributes> items;
    *ok = os.PathToComponents(path, items);
    std::vector<std::string> out;
    for (const FileAttributes& item : items) {
        // A root has an empty path, so its text starts with the bar, as in "|C:".
        std::string text = item.GetPath() + "|" + item.GetName();
        if (item.version >= 0) {
            text += ";" + std::to_string(item.version);
        }
        out.push_back(text);
    }
    return out;
}

// Each component carries its parent's path and its own name, ready to be used as a listing entry.
// When a path breaks off, the call returns false but keeps what it had found: "C:x" yields the
// drive alone. A doubled slash makes no empty component, yet it stays in the parent path of later
// ones, as in "/a//b|c".
TEST(OperatingSystemTest, PathToComponentsAndRoots) {
    struct Case {
        int type;
        const char* sample;
        const char* path;
        bool ok;
        std::vector<std::string> components;
    };
    const Case cases[] = {
        {kSystemUnix, "", "/a//b/", true, {"|/", "/|a", "/a|b"}},
        {kSystemUnix, "", "/a//b/c", true, {"|/", "/|a", "/a|b", "/a//b|c"}},
        {kSystemUnix, "", "a/b", false, {"|/"}},
        {kSystemUnix, "", "", false, {}},
        {kSystemVms,
         "",
         "NODE::DEV:[A.B]X.TXT;3",
         true,
         {"|DEV", "DEV:[]|A", "DEV:[A]|B", "DEV:[A.B]|X.TXT;3"}},
        {kSystemVms, "", "DEV:[A]", true, {"|DEV", "DEV:[]|A"}},
        {kSystemVms, "", "DEV:A", false, {}},
        {kSystemDos, "", "C:\\a\\b", true, {"|C:", "C:|a", "C:\\a|b"}},
        {kSystemDos,
         "",
         "\\\\srv\\share\\x",
         true,
         {"|\\\\srv", "\\\\srv|share", "\\\\srv\\share|x"}},
        {kSystemDos, "", "C:x", false, {"|C:"}},
        {kSystemDos, "", "dir\\x", false, {}},
        {kSystemPsos, "", "C:/a/b", true, {"|C:", "C:/|a", "C:/a|b"}},
        {kSystemPsos, "", "/a", false, {}},
        {kSystemVos, "", "%s#m>a>b", true, {"|%s#m", "%s#m|a", "%s#m>a|b"}},
        {kSystemVos, "", "s#m>a", false, {}},
        {kSystemVm, "", "PROFILE.EXEC", true, {"|PROFILE", "PROFILE.|EXEC;1"}},
        {kSystemVm, "", "PROFILE", true, {"|PROFILE"}},
        {kSystemMvs, "", "'USER.DATA.SET'", true, {"|USER", "'USER.'|DATA.SET;1"}},
        {kSystemOs400,
         "/QSYS.LIB",
         "/QSYS.LIB/A.FILE",
         true,
         {"|/", "/|QSYS.LIB", "/QSYS.LIB|A.FILE"}},
        {kSystemOs400, "QGPL", "QGPL/FILE", true, {"|QGPL", "QGPL/|FILE"}},
        {kSystemWindowsNt, "", "C:\\a", false, {}},  // no style yet
    };
    for (const Case& c : cases) {
        const OperatingSystem os = Model(c.type, c.sample);
        bool ok = false;
        EXPECT_EQ(Components(os, c.path, &ok), c.components) << c.type << " " << c.path;
        EXPECT_EQ(ok, c.ok) << c.type << " " << c.path;
        // IsValidPath must give the same answer as the decomposition, so both are checked against
        // one column.
        EXPECT_EQ(os.IsValidPath(c.path), c.ok) << c.type << " " << c.path;
    }
}

// Types with a single root ignore the path, so Mac OS gives "/" even for "x". The others take the
// root from the text, and on DOS the attribute tells a drive from a network server, which later
// decides how the item is treated.
TEST(OperatingSystemTest, RootItems) {
    struct Case {
        int type;
        const char* path;
        bool ok;
        const char* name;
        uint32_t attributes;
    };
    const Case cases[] = {
        {kSystemUnix, "/a", true, "/", kAttributeDirectory},
        {kSystemMacOs, "x", true, "/", kAttributeDirectory},
        {kSystemVms, "DEV:[A]", true, "DEV", kAttributeDirectory},
        {kSystemDos, "C:\\a", true, "C:", kAttributeDriveRoot},
        {kSystemDos, "\\\\server\\share", true, "\\\\server", kAttributeUncRoot},
        {kSystemDos, "dir", false, "", 0},
        {kSystemPsos, "C:/a", true, "C:", kAttributeDriveRoot},
        {kSystemMvs, "'USER.DATA'", true, "USER", kAttributeDirectory},
        {kSystemNetWare, "SYS:x", true, "/", kAttributeDirectory},
        {kSystemVos, "%s#m>a", true, "%s#m", kAttributeDirectory},
        {kSystemVm, "A.B", true, "A", kAttributeDirectory},
    };
    for (const Case& c : cases) {
        // Starts with old values, because MakeRootItem must clear the path as well as set the
        // name. A leftover path would place the root below some other folder.
        FileAttributes item = Item("stale", "stale", 0);
        EXPECT_EQ(Model(c.type).MakeRootItem(c.path, item), c.ok) << c.type << " " << c.path;
        // After a refusal the item's content is not pinned, so callers should read it only when
        // the call returned true.
        if (c.ok) {
            EXPECT_EQ(item.GetName(), c.name) << c.type << " " << c.path;
            EXPECT_EQ(item.GetPath(), "") << c.type << " " << c.path;
            EXPECT_EQ(item.attributes, c.attributes) << c.type << " " << c.path;
        }
    }
    FileAttributes item;
    EXPECT_FALSE(OperatingSystem().MakeRootItem("/", item));  // no style yet
}

// A full path is built from the item's kind as well as its text. On VMS a file takes its version,
// as in "X.TXT;3", while a folder goes into the brackets and its version is left out. A bare root
// is completed so that it can be opened: "DISK" becomes "DISK:[]" and "C:" becomes "C:\".
TEST(OperatingSystemTest, FullPathsAndDisplayParts) {
    struct Case {
        int type;
        FileAttributes item;
        const char* expected;
    };
    const Case cases[] = {
        {kSystemUnix, Item("/pub", "f", kAttributeFile), "/pub/f"},
        {kSystemUnix, Item("", "f", kAttributeFile), "f"},
        {kSystemVms, Item("DEV:[A]", "X.TXT", kAttributeFile, 3), "DEV:[A]X.TXT;3"},
        {kSystemVms, Item("DEV:[A]", "B", kAttributeDirectory, 1), "DEV:[A.B]"},
        {kSystemVms, Item("", "DISK", kAttributeDirectory), "DISK:[]"},
        {kSystemDos, Item("", "C:", kAttributeDriveRoot), "C:\\"},
        {kSystemDos, Item("C:\\a", "f", kAttributeFile), "C:\\a\\f"},
        {kSystemPsos, Item("", "C:", kAttributeDriveRoot), "C:/"},
        {kSystemPsos, Item("C:/a", "f", kAttributeFile), "C:/a/f"},
        {kSystemMvs, Item("'USER.'", "DATA", kAttributeFile), "'USER.DATA'"},
        {kSystemVos, Item("%s#m>a", "f", kAttributeFile), "%s#m>a>f"},
        {kSystemVm, Item("PROFILE.", "EXEC", kAttributeFile), "PROFILE.EXEC"},
    };
    for (const Case& c : cases) {
        std::string result;
        EXPECT_TRUE(Model(c.type).GetFullPath(c.item, result)) << c.expected;
        EXPECT_EQ(result, c.expected);
    }
    // Filled first to show that a model without a style clears the output when it fails.
    std::string result = "junk";
    EXPECT_FALSE(OperatingSystem().GetFullPath(Item("/", "x", 0), result));
    EXPECT_EQ(result, "");

    std::string directory;
    std::string name;
    const OperatingSystem vms = Model(kSystemVms);
    // VMS stores a folder as a file of type DIR, so the display name gets that ending and the
    // version back, although the item itself holds only "SUB".
    vms.GetDisplayPathParts(Item("DEV:[A]", "SUB", kAttributeDirectory, 1), directory, name);
    EXPECT_EQ(name, "SUB.DIR;1");
    // Without a version the semicolon stays and no number follows; -1 must not be printed.
    vms.GetDisplayPathParts(Item("DEV:[A]", "SUB", kAttributeDirectory), directory, name);
    EXPECT_EQ(name, "SUB.DIR;");
    vms.GetDisplayPathParts(Item("DEV:[A]", "X.TXT", kAttributeFile, 2), directory, name);
    EXPECT_EQ(directory, "DEV:[A]");
    EXPECT_EQ(name, "X.TXT;2");
    // The same folder on UNIX gets neither the ending nor the version, although the item has one.
    Model(kSystemUnix)
        .GetDisplayPathParts(Item("/a", "SUB", kAttributeDirectory, 1), directory, name);
    EXPECT_EQ(name, "SUB");
    // Version 0 must be printed; a test for "greater than zero" would lose it.
    vms.GetVersionedName(Item("", "X.TXT", kAttributeFile, 0), name);
    EXPECT_EQ(name, "X.TXT;0");
}

// The kind depends on the model as well as the attributes: a drive root is a folder on DOS but not
// on UNIX. A null item is neither a folder nor a file, so both checks can be called without
// testing the pointer first.
TEST(OperatingSystemTest, ItemKinds) {
    const OperatingSystem dos = Model(kSystemDos);
    const OperatingSystem unix = Model(kSystemUnix);
    const FileAttributes drive = Item("", "C:", kAttributeDriveRoot);
    EXPECT_TRUE(dos.IsDirectory(&drive));
    EXPECT_FALSE(unix.IsDirectory(&drive));
    EXPECT_FALSE(unix.IsDirectory(nullptr));
    const FileAttributes fifo = Item("", "fifo", kAttributeDevice);
    EXPECT_FALSE(unix.IsPlainFile(&fifo));  // never read a pipe or a device
    const FileAttributes file = Item("", "f", kAttributeFile);
    EXPECT_TRUE(unix.IsPlainFile(&file));
    EXPECT_FALSE(unix.IsPlainFile(nullptr));
}

// The wording decides, not the reply code. A 450 and even a 226 reply give 0xE0000550 when the
// text says that nothing was found, while a 550 with "Permission denied" does not. DOS does not
// read the text this way and reports a plain failure.
TEST(OperatingSystemTest, ListingErrorsAndPermissionText) {
    const OperatingSystem unix = Model(kSystemUnix);
    EXPECT_EQ(unix.ClassifyListingError("550 /x: No such file or directory"), 0xE0000550u);
    EXPECT_EQ(unix.ClassifyListingError("450 Datei nicht gefunden"), 0xE0000550u);
    EXPECT_EQ(unix.ClassifyListingError("226 Total: 0"), 0xE0000550u);
    EXPECT_EQ(unix.ClassifyListingError("550 Permission denied"), KMQ_E_LINE_SKIPPED);
    EXPECT_EQ(Model(kSystemDos).ClassifyListingError("No such file"), KMQ_E_FAILED);

    // The bits are octal, and the special ones share the place of an execute bit. In 04755 the
    // owner may execute, so the place shows "s"; in 04644 the owner may not, so it shows "S". The
    // sticky bit does the same for others with "t" and "T".
    struct Case {
        uint32_t bits;
        const char* text;
    };
    const Case cases[] = {{0755, "rwxr-xr-x"},  {04755, "rwsr-xr-x"}, {04644, "rwSr--r--"},
                          {02775, "rwxrwsr-x"}, {01777, "rwxrwxrwt"}, {01666, "rw-rw-rwT"},
                          {0, "---------"}};
    for (const Case& c : cases) {
        std::string text;
        EXPECT_TRUE(unix.FormatPermissions(c.bits, text));
        // Printed in octal so that a failure shows the mode as the table writes it.
        EXPECT_EQ(text, c.text) << std::oct << c.bits;
    }
    // DOS has no such permissions: the call still succeeds, but it must empty the text instead of
    // leaving the old one.
    std::string text = "junk";
    EXPECT_TRUE(Model(kSystemDos).FormatPermissions(0755, text));
    EXPECT_EQ(text, "");
}

// The type selects the line parser. 0 means that an entry was read, KMQ_E_LINE_SKIPPED that the
// line gave none, and KMQ_E_FAILED that no type was set to choose a parser.
TEST(OperatingSystemTest, ListingDispatch) {
    FileAttributes item;
    int continuation = 0;
    EXPECT_EQ(Model(kSystemUnix).ParseListingLine("total 3", item, continuation),
              KMQ_E_LINE_SKIPPED);
    EXPECT_EQ(
        Model(kSystemUnix).ParseListingLine("-rw-r--r-- 1 a b 1 Jan 1 2001 x", item, continuation),
        0u);
    EXPECT_EQ(item.GetName(), "x");
    // The item still holds the UNIX entry "x", so this also shows that a reused item takes the new
    // name.
    EXPECT_EQ(Model(kSystemDos).ParseListingLine("07-10-03  12:34PM  10 a.txt", item, continuation),
              0u);
    EXPECT_EQ(item.GetName(), "a.txt");
    EXPECT_EQ(OperatingSystem().ParseListingLine("x", item, continuation), KMQ_E_FAILED);
}

// A line no parser reads may hold an entry the listing then does not show; blank lines and
// block counts hold none, and neither do entries refused by name.
TEST(OperatingSystemTest, ListingLinesThatCouldNotBeRead) {
    struct Case {
        const char* line;
        uint32_t result;
        bool unread;
    };
    const Case cases[] = {
        {"?rw-r--r-- 1 joe joe 19 Jan 1 2001 r.txt", KMQ_E_LINE_SKIPPED, true},
        {"total 3", KMQ_E_LINE_SKIPPED, false},
        {"TOTAL 12", KMQ_E_LINE_SKIPPED, false},
        {"", KMQ_E_LINE_SKIPPED, false},
        {"   ", KMQ_E_LINE_SKIPPED, false},
        {"drwxr-xr-x 2 a b 4096 Jan 1 2001 ..", KMQ_E_LINE_SKIPPED, false},
        {"-rw-r--r-- 1 a b 1 Jan 1 2001 x", 0u, false},
    };
    for (const Case& c : cases) {
        FileAttributes item;
        int continuation = 0;
        // Set to the opposite of what is expected, so the check fails if the call does not write
        // the flag, whether true or false.
        bool unread = !c.unread;
        // The last argument is optional; other tests leave it out when they do not ask why a line
        // gave no entry.
        EXPECT_EQ(Model(kSystemUnix).ParseListingLine(c.line, item, continuation, &unread),
                  c.result)
            << c.line;
        EXPECT_EQ(unread, c.unread) << c.line;
    }
}

// A listed name is one entry of the folder: whatever the parser read, a name that is a path (or
// holds NUL) never leaves the dispatch; each such line is one warning. "." and ".." are skipped
// without one, as every other server lists them.
TEST(OperatingSystemTest, ListedNamesAreOnePlainName) {
    struct Case {
        const char* source;
        // A std::string and not a char pointer, because some lines hold a NUL that would end a C
        // string early. Those rows give the length by hand: "nul", the NUL and "name" make 8.
        std::string line;
        const char* name;  // null: no entry
        bool warned;
    };
    // Ends in the one blank that separates date and name. Further blanks belong to the name, so a
    // row that adds " leading" must get it back with its blank.
    const std::string date = "-rw-r--r-- 1 a b 12 Jan  2  2001 ";
    const Case cases[] = {
        {"plain name", date + "plain.txt", "plain.txt", false},
        {"name with blanks", date + " leading and inner blanks", " leading and inner blanks",
         false},
        {"three dots are a name", date + "...", "...", false},
        {"backslash is a plain byte on UNIX", date + "a\\b", "a\\b", false},
        {"folder marked with a slash (ls -p)", "drwxr-xr-x 2 a b 1 Jan 2 2001 docs/", "docs",
         false},
        {"hostile server: climbs out (review finding)", date + "../../etc/passwd", nullptr, true},
        {"hostile server: absolute path (review finding)", date + "/root/.ssh/authorized_keys",
         nullptr, true},
        {"recursive listing: a nested name", "drwxr-xr-x 2 a b 1 Jan 2 2001 sub/dir/", nullptr,
         true},
        {"a name of slashes", "drwxr-xr-x 2 a b 1 Jan 2 2001 //", nullptr, true},
        {"NUL inside the name (review finding)", date + std::string("nul\0name", 8), nullptr, true},
        {"NUL, then a path", date + std::string("f\0/etc/passwd", 13), nullptr, true},
        {"link without a name", "lrwxrwxrwx 1 a b 1 Jan 2 12:34  -> target", nullptr, true},
        {"the folder itself", "drwxr-xr-x 2 a b 1 Jan 2 2001 .", nullptr, false},
        {"its parent", "drwxr-xr-x 2 a b 1 Jan 2 2001 ..", nullptr, false},
        {"no name at all (review finding)", date, nullptr, false},
    };
    // The link row shows 12:34 in place of a year; a pinned clock keeps the test independent of
    // the day it runs.
    const platform::FakeClock clock = ClockAt(2026, 12, 17);
    OperatingSystem os(clock);
    os.SetSystemType(kSystemUnix);
    for (const Case& c : cases) {
        // Lives for one row and is created before the parse, so the count below holds just that
        // row's warnings.
        const WarningCollector warnings;
        FileAttributes item;
        // An accepted entry must come back with an empty path, which only a path filled beforehand
        // can show. A refused line may leave this old value or clear it, but may not put a piece
        // of the listed name there.
        item.SetPath("left/over");
        int continuation = 0;
        const uint32_t result = os.ParseListingLine(c.line, item, continuation);
        // Exactly one warning for a refused name, even if it breaks several rules, as "f", NUL,
        // "/etc/passwd" does. Entries for "." and ".." occur in ordinary listings and stay silent.
        EXPECT_EQ(warnings.texts.size(), c.warned ? 1u : 0u) << c.source;
        if (c.name == nullptr) {
            EXPECT_EQ(result, KMQ_E_LINE_SKIPPED) << c.source;
            // Nothing of a refused name is left in the item for a careless caller.
            EXPECT_TRUE(item.GetName().empty()) << c.source << ": " << item.GetName();
            EXPECT_TRUE(item.GetPath().empty() || item.GetPath() == "left/over") << c.source;
            continue;
        }
        EXPECT_EQ(result, 0u) << c.source;
        EXPECT_EQ(item.GetName(), c.name) << c.source;
        EXPECT_EQ(item.GetPath(), "") << c.source;
    }
    // The warning names the whole listed name, NUL shown as a byte.
    const WarningCollector warnings;
    FileAttributes item;
    int continuation = 0;
    os.ParseListingLine(date + std::string("nul\0/x", 6), item, continuation);
    // Has to stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(warnings.texts.size(), 1u);
    // The text holds the four characters \x00, not a NUL byte. A message cut at the NUL would show
    // only "nul" and hide the path behind it.
    EXPECT_NE(warnings.texts[0].find("\"nul\\x00/x\""), std::string::npos) << warnings.texts[0];
}

// The result is the number of characters read, so the caller knows where the next column starts:
// "LOGIN.COM;3" gives 11, and "X.TXT; 7" gives 8 with the blank counted. The DIR ending is taken
// off and becomes the directory attribute. A missing name, a missing version or a version too
// large for an int gives -1.
TEST(VmsNameFieldTest, NamesVersionsAndDirectories) {
    struct Case {
        const char* line;
        int result;
        const char* name;
        uint32_t attributes;
        int version;
    };
    const Case cases[] = {
        {"LOGIN.COM;3  2  10-JUL-2003", 11, "LOGIN.COM", kAttributeFile, 3},
        {"MAIL.DIR;1", 10, "MAIL", kAttributeDirectory, 1},
        {".DIR;1", 6, ".DIR", kAttributeFile, 1},  // too short to be a directory
        {";1", -1, "", 0, -1},
        {"NOVERSION", -1, "", 0, -1},
        {"X.TXT; 7", 8, "X.TXT", kAttributeFile, 7},
        {"X.TXT;99999999999", -1, "X.TXT", kAttributeFile, -1},
    };
    for (const Case& c : cases) {
        FileAttributes item;
        EXPECT_EQ(VMS::ParseVmsNameField(c.line, item), c.result) << c.line;
        // After -1 the item is not compared, so its fields are not to be relied on.
        if (c.result >= 0) {
            EXPECT_EQ(item.GetName(), c.name) << c.line;
            EXPECT_EQ(item.attributes, c.attributes) << c.line;
            EXPECT_EQ(item.version, c.version) << c.line;
        }
    }
}

// A drive is a name before a colon and may be longer than one letter, as in "VOL1:". A network
// root needs two equal slashes and then a server name, so "\/x" and three backslashes are refused.
// `justRoot` is true when nothing but one separator follows the root.
TEST(DosPathSyntaxTest, Roots) {
    struct Case {
        const char* text;
        bool drive;
        bool unc;
        const char* root;
        bool justRoot;
    };
    const Case cases[] = {
        {"C:", true, false, "C:", true},
        {"C:\\", true, false, "C:", true},
        {"C:\\a", true, false, "C:", false},
        {"VOL1:x", true, false, "VOL1:", false},
        {":x", false, false, "", false},
        {"\\\\server\\share", false, true, "\\\\server", false},
        {"\\\\server\\", false, true, "\\\\server", true},
        {"//host", false, true, "//host", true},
        {"\\\\\\x", false, false, "", false},
        {"\\\\", false, false, "", false},
        {"\\/x", false, false, "", false},
    };
    for (const Case& c : cases) {
        std::string root;
        bool justRoot = false;
        const bool drive = MSDOS::ParseDriveRoot(c.text, root, justRoot);
        EXPECT_EQ(drive, c.drive) << c.text;
        // The network form is tried only when no drive was found; otherwise the second call could
        // overwrite the root already read.
        if (!drive) {
            EXPECT_EQ(MSDOS::ParseUncRoot(c.text, root, justRoot), c.unc) << c.text;
        }
        // Neither output is checked when both parsers refuse, so they carry no meaning then.
        if (c.drive || c.unc) {
            EXPECT_EQ(root, c.root) << c.text;
            EXPECT_EQ(justRoot, c.justRoot) << c.text;
        }
    }
}

class ServerZoneTest : public PrivateHiveTest {};

// The offset follows the converted date and not the pinned December clock: 19:34 UTC in July
// becomes 12:34, seven hours back, while 20:00 UTC in December becomes 12:00, eight hours back.
TEST_F(ServerZoneTest, SelectsZonesByNameAndConverts) {
    const platform::FakeClock winter = ClockAt(2026, 12, 17);
    OperatingSystem os(winter);
    EXPECT_TRUE(os.SetTimeZone("Pacific Standard Time"));
    EXPECT_EQ(os.GetZoneMode(), 0);  // no daylight time when chosen
    // A summer time still converts with daylight time.
    uint64_t server = 0;
    ASSERT_TRUE(os.UtcToServerTime(Ft(2026, 7, 10, 19, 34), &server));
    EXPECT_EQ(FtText(server), "2026-07-10 12:34:00");
    SystemTime local;
    ASSERT_TRUE(os.UtcToServerSystemTime(St(2026, 12, 17, 20, 0), &local));
    EXPECT_EQ(local.wHour, 12);
    // An unknown name does not keep the zone chosen before: the mode goes back to -1, so a caller
    // that ignores the result no longer converts with Pacific time.
    EXPECT_FALSE(os.SetTimeZone("Nowhere Standard Time"));
    EXPECT_EQ(os.GetZoneMode(), -1);
    EXPECT_TRUE(os.SetTimeZone(""));
    EXPECT_EQ(os.GetZoneMode(), -1);
}

// Zones are compared by their offset on the clock's date, not by name. In July Berlin and "W.
// Europe Standard Time" are both two hours ahead of UTC, while "GMT Standard Time" is one hour
// ahead.
TEST_F(ServerZoneTest, ServerZoneLocalComparesTodaysOffsets) {
    const char* saved = ::getenv("TZ");
    // Copied before setenv runs, because changing the variable may invalidate the pointer that
    // getenv returned.
    const std::string savedTz = saved ? saved : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    const platform::FakeClock summer = ClockAt(2026, 7, 10);
    OperatingSystem os(summer);
    // No zone has been chosen yet, and that counts as local.
    EXPECT_TRUE(os.IsServerZoneLocal());  // the local zone itself
    os.SetTimeZone("W. Europe Standard Time");
    EXPECT_TRUE(os.IsServerZoneLocal());
    os.SetTimeZone("GMT Standard Time");
    EXPECT_FALSE(os.IsServerZoneLocal());
    // TZ belongs to the whole process, so it is put back for later tests; an unset variable is
    // removed again, since an empty one does not mean the same. The checks above are EXPECTs so
    // that a failure still reaches this point.
    if (saved) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

}  // namespace
