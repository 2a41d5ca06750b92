/*
 * Checks how the path of a local item is normalized, resolved, split and saved.
 * NormalizeLocalItemPath works on the text alone, while ResolveLocalItemPath also looks at the
 * symbolic links on disk, so the two can differ on "..". EncodeLocalItemPath turns an absolute,
 * normalized path into bytes, and DecodeLocalItemPath reads them back. On refusal, normalizing,
 * encoding and decoding leave an empty output, which the tests show by filling it beforehand.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "src/operations/local/LocalItemPath.h"

namespace {

TEST(LocalItemPath, NormalizesAgainstBase) {
    struct Case {
        std::string text;
        std::string base;
        bool ok;
        std::string path;
    };
    // The base matters only for relative text, and must then be absolute itself. "../f" in
    // "/work/d" drops "d" and gives "/work/f", whereas "//" is already absolute and ignores its
    // base "/x".
    const Case cases[] = {
        {"/a/b", "", true, "/a/b"},
        {"/a//b/./c/", "", true, "/a/b/c"},
        {"/a/../../b", "", true, "/b"},  // ".." stops at the root
        {"/", "", true, "/"},
        {"//", "/x", true, "/"},
        {"sub/f", "/work", true, "/work/sub/f"},
        {"../f", "/work/d", true, "/work/f"},
        {"a\\b:c", "/w", true, "/w/a\\b:c"},  // backslash and colon are name characters
        {"sub", "", false, ""},               // relative without a base
        {"sub", "rel", false, ""},            // relative base
        {"", "/w", false, ""},
        {std::string("/a\0b", 4), "", false, ""},
    };
    for (const Case& c : cases) {
        std::string path = "junk";
        EXPECT_EQ(NormalizeLocalItemPath(c.text, c.base, path), c.ok) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
}

// ".." after a symbolic link leaves what the link names, as the system reads the path; text
// alone (NormalizeLocalItemPath) goes back to the link's folder.
TEST(LocalItemPath, DotDotAfterALinkLeavesItsTarget) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "links.XXXXXX").string();
    // mkdtemp writes the unique name over the X characters in place, so the pattern must be a
    // writable string, and base is copied only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string base = pattern;
    fs::create_directories(base + "/real/deep");
    // A relative link target is read from the link's own folder, so this one leads to real/deep
    // below base.
    fs::create_directory_symlink("real/deep", base + "/lnk");
    fs::create_directory_symlink("nowhere", base + "/gone");
    struct Case {
        std::string text;
        std::string resolved;
    };
    // "lnk" leads to real/deep, so one ".." ends in real and a second one in base. For "gone"
    // there is no target to leave, so ".." just takes the name off again.
    const Case cases[] = {
        {"lnk/..", base + "/real"},
        {"lnk/../f.txt", base + "/real/f.txt"},
        {"lnk/./../..", base},
        {"real/deep/..", base + "/real"},
        {base + "/lnk/../x", base + "/real/x"},
        {"gone/../x", base + "/x"},  // a link that leads nowhere: as text
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_TRUE(ResolveLocalItemPath(c.text, base, path)) << c.text;
        EXPECT_EQ(path, c.resolved) << c.text;
    }
    std::string text;
    // The same text gives base here and base + "/real" above, which is the whole difference
    // between the two functions.
    EXPECT_TRUE(NormalizeLocalItemPath("lnk/..", base, text));
    EXPECT_EQ(text, base);
    fs::remove_all(base);
}

// The root has neither a name nor a parent, so code that climbs with LocalItemParent can stop when
// it returns false.
TEST(LocalItemPath, NameAndParent) {
    struct Case {
        std::string path;
        std::string name;
        bool hasParent;
        std::string parent;
    };
    const Case cases[] = {
        {"/", "", false, ""},
        {"/a", "a", true, "/"},
        {"/a/b.txt", "b.txt", true, "/a"},
    };
    for (const Case& c : cases) {
        std::string parent;
        EXPECT_EQ(LocalItemName(c.path), c.name) << c.path;
        EXPECT_EQ(LocalItemParent(c.path, parent), c.hasParent) << c.path;
        EXPECT_EQ(parent, c.parent) << c.path;
    }
}

TEST(LocalItemPath, SavedFormRoundTrips) {
    for (const std::string path : {"/", "/a", "/a/bc", "/d\xc3\xa9j\xc3\xa0/x y/\\:*?"}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeLocalItemPath(path, bytes)) << path;
        std::string back;
        ASSERT_TRUE(DecodeLocalItemPath(bytes.data(), bytes.size(), back)) << path;
        EXPECT_EQ(back, path);
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeLocalItemPath("/a/bc", bytes));
    // Each element is a two-byte count, low byte first, followed by its characters. The count
    // includes its own two bytes, so "a" is stored with 3 and "bc" with 4, and a count of 0 ends
    // the path.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 'a', 4, 0, 'b', 'c', 0, 0}));
}

TEST(LocalItemPath, RefusesPathsItCannotRecord) {
    std::vector<uint8_t> bytes{1};
    for (const std::string path : {"", "rel", "/a/", "/a/./b", "/a/../b", "/a//b"}) {
        EXPECT_FALSE(EncodeLocalItemPath(path, bytes)) << path;
        EXPECT_TRUE(bytes.empty()) << path;
    }
    // The count has 16 bits and includes itself: 0xFFFE characters would need 0x10000, which does
    // not fit, while 0xFFFD need 0xFFFF, the largest that does.
    EXPECT_FALSE(EncodeLocalItemPath("/" + std::string(0xFFFE, 'x'), bytes));
    EXPECT_TRUE(EncodeLocalItemPath("/" + std::string(0xFFFD, 'x'), bytes));
}

// Saved forms come back from restart records on disk: every malformed one is refused.
TEST(LocalItemPath, DecodeChecksBounds) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // A count below 2 cannot cover its own bytes, and 2 would be an element without characters.
    // Dots, slashes and NULs are refused in elements because a saved path is always a normalized
    // one.
    const Case cases[] = {
        {"empty", {}},
        {"half a count", {0}},
        {"no terminator", {3, 0, 'a'}},
        {"count past the end", {9, 0, 'a', 0, 0}},
        {"count past the end by one", {4, 0, 'a', 0}},
        {"count of 1", {1, 0, 0, 0}},
        {"empty element", {2, 0, 0, 0}},
        {"dot", {3, 0, '.', 0, 0}},
        {"dot dot", {4, 0, '.', '.', 0, 0}},
        {"slash in element", {5, 0, 'a', '/', 'b', 0, 0}},
        {"NUL in element", {5, 0, 'a', 0, 'b', 0, 0}},
        {"bytes after the terminator", {3, 0, 'a', 0, 0, 7}},
        {"huge count", {0xFF, 0xFF, 'a', 0, 0}},
    };
    for (const Case& c : cases) {
        std::string path = "junk";
        EXPECT_FALSE(DecodeLocalItemPath(c.bytes.data(), c.bytes.size(), path)) << c.what;
        EXPECT_TRUE(path.empty()) << c.what;
    }
    std::string path;
    // A null pointer is refused even though the size claims four bytes.
    EXPECT_FALSE(DecodeLocalItemPath(nullptr, 4, path));
}

}  // namespace
