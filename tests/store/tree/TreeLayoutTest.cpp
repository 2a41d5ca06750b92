// What the tree store writes, byte for byte: the fixed root and id counter of a new store, the
// record of each value type, both index keys, and the order in which children are listed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "tests/store/tree/TreeStoreFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes views with a length rather than C strings, so the zero bytes inside the sv literals are
// kept; a plain char pointer would end at the first one.
Bytes Concat(std::initializer_list<std::string_view> parts) {
    Bytes out;
    for (std::string_view part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

using namespace std::string_view_literals;

TEST_F(TreeStoreTest, ANewStoreHoldsTheRootAndTheIdCounter) {
    {
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path_).IsValid());
        EXPECT_EQ(store.GetId(), 0);
        EXPECT_EQ(store.GetParentId(), -1);
        int32_t next = 0;
        // The counter holds the next id to hand out, not the last one used: the root has 0, so a
        // new store starts at 1.
        ASSERT_TRUE(store.GetIntValue("_.Next Id Value", next));
        EXPECT_EQ(next, 1);
    }
    EXPECT_TRUE(std::filesystem::exists(path_ + ".dat"));
    EXPECT_TRUE(std::filesystem::exists(path_ + ".idx"));

    // Root: 'K', parent FFFFFFFF, empty name, own id 0; its name key and id key.
    const Raw root = ReadByName(-1, 'K', "");
    ASSERT_TRUE(root.found);
    EXPECT_EQ(root.record, Concat({"K\xFF\xFF\xFF\xFF\0"sv, "\0\0\0\0"sv}));
    const auto rootKey = tree::MakeNameKey(-1, 'K', "");
    EXPECT_EQ(Bytes(rootKey.begin(), rootKey.begin() + 9),
              Bytes({'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'K'}));
    EXPECT_EQ(Bytes(rootKey.begin() + 9, rootKey.end()), Bytes(239, ' '));
    // The root is indexed twice, and its id key of eight '0' digits must lead to the same record
    // as its name key.
    EXPECT_EQ(ReadRaw(Bytes({'0', '0', '0', '0', '0', '0', '0', '0'}), tree::kIdMember).record,
              root.record);

    // The counter is stored as a number directly under the root, so its parent bytes are zero and
    // it needs no format of its own.
    const Raw counter = ReadByName(0, 'I', "_.Next Id Value");
    ASSERT_TRUE(counter.found);
    EXPECT_EQ(counter.record, Concat({"I\0\0\0\0_.Next Id Value\0"sv, "\x01\0\0\0"sv}));
}

TEST_F(TreeStoreTest, RecordsAndKeysOfEachTypeAreLaidOutByteForByte) {
    {
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path_).IsValid());
        CTCTreeRegistryKey sites = store.CreateSubKey("FTP Sites");
        ASSERT_TRUE(sites.IsValid());
        EXPECT_EQ(sites.GetId(), 1);
        CTCTreeRegistryKey site = sites.CreateSubKey("Site");
        EXPECT_EQ(site.GetId(), 2);
        // Four different bytes make the byte order visible: 0x01020304 is stored as 04 03 02 01.
        ASSERT_TRUE(site.SetIntValue("Host Port", 0x01020304));
        ASSERT_TRUE(site.SetStringValue("Host Address", "h.example"));
        ASSERT_TRUE(site.SetFloatValue("Ratio", 1.5f));
        // A negative number is stored in two's complement, low byte first: -2 is 0xFFFFFFFE and
        // becomes FE FF FF FF.
        ASSERT_TRUE(site.SetIntValue("Negative", -2));
    }
    struct Case {
        int32_t parent;
        char type;
        const char* name;
        Bytes record;
    };
    // Each record is the type byte, the parent id in four bytes, the name with its terminator,
    // then the data. For a key the data is its own id, and a text ends with a zero of its own. The
    // counter reads 3 because ids 1 and 2 have been given out.
    const Case cases[] = {
        {0, 'K', "FTP Sites", Concat({"K\0\0\0\0FTP Sites\0"sv, "\x01\0\0\0"sv})},
        {1, 'K', "Site", Concat({"K\x01\0\0\0Site\0"sv, "\x02\0\0\0"sv})},
        {2, 'I', "Host Port", Concat({"I\x02\0\0\0Host Port\0"sv, "\x04\x03\x02\x01"sv})},
        {2, 'I', "Negative", Concat({"I\x02\0\0\0Negative\0"sv, "\xFE\xFF\xFF\xFF"sv})},
        {2, 'S', "Host Address", Concat({"S\x02\0\0\0Host Address\0h.example\0"sv})},
        // 1.5f is 0x3FC00000.
        {2, 'F', "Ratio", Concat({"F\x02\0\0\0Ratio\0"sv, "\0\0\xC0\x3F"sv})},
        {0, 'I', "_.Next Id Value", Concat({"I\0\0\0\0_.Next Id Value\0"sv, "\x03\0\0\0"sv})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Raw raw = ReadByName(c.parent, c.type, c.name);
        ASSERT_TRUE(raw.found);
        EXPECT_EQ(raw.record, c.record);
    }
    // Key records are found by "%08X" of their id.
    EXPECT_EQ(ReadRaw(Bytes({'0', '0', '0', '0', '0', '0', '0', '2'}), tree::kIdMember).record,
              cases[1].record);
    // The name key of a child: parent id, type byte, name padded with blanks to 239 bytes.
    const auto keys = ChildKeys(2);
    ASSERT_EQ(keys.size(), 4u);
    Bytes expected = Bytes({'0', '0', '0', '0', '0', '0', '0', '2', 'S'});
    // "Host Address" is 12 bytes long, so 227 blanks fill the name part, and with the nine bytes
    // before it the key is 248 bytes long.
    const std::string padded = "Host Address" + std::string(239 - 12, ' ');
    expected.insert(expected.end(), padded.begin(), padded.end());
    EXPECT_EQ(keys.back(), expected);
}

// Order is by byte value, whatever the order of creation: types run F, I, K, S, and within a type
// 'B' (0x42) comes before 'b' (0x62), so case matters and capitals lead.
TEST_F(TreeStoreTest, ChildrenAreListedByTypeThenName) {
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey key = store.CreateSubKey("k");
    ASSERT_TRUE(key.SetStringValue("b", "x"));
    ASSERT_TRUE(key.SetStringValue("B", "x"));
    ASSERT_TRUE(key.SetIntValue("z", 1));
    ASSERT_TRUE(key.SetFloatValue("y", 1));
    ASSERT_TRUE(key.CreateSubKey("a").IsValid());
    ASSERT_TRUE(key.SetIntValue("a", 1));
    // A name that starts with hexadecimal letters right after the type byte 'F'.
    ASSERT_TRUE(key.SetFloatValue("ace", 2));

    // Puts the type before each name, because "a" is both a number and a key here and the names
    // alone would not tell them apart. GetType is read after Next, for the child Next has just
    // given.
    auto list = [&](char type) {
        std::vector<std::string> seen;
        CTCTreeRegistryEnumerator children(key, type);
        std::string name;
        while (children.Next(name)) {
            seen.push_back(std::string(1, children.GetType()) + ":" + name);
        }
        return seen;
    };
    EXPECT_EQ(list('*'),
              (std::vector<std::string>{"F:ace", "F:y", "I:a", "I:z", "K:a", "S:B", "S:b"}));
    EXPECT_EQ(list('I'), (std::vector<std::string>{"I:a", "I:z"}));
    EXPECT_EQ(list('S'), (std::vector<std::string>{"S:B", "S:b"}));
    EXPECT_EQ(list('F'), (std::vector<std::string>{"F:ace", "F:y"}));

    // The counter is an ordinary value of the root.
    std::vector<std::string> rootValues;
    // The store itself serves as the root key. The root also holds the key "k", which the type
    // filter must leave out.
    CTCTreeRegistryEnumerator rootInts(store, 'I');
    std::string name;
    while (rootInts.Next(name)) {
        rootValues.push_back(name);
    }
    EXPECT_EQ(rootValues, std::vector<std::string>{"_.Next Id Value"});
}

TEST_F(TreeStoreTest, IdsAreHandedOutOnceAcrossReopens) {
    {
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path_).IsValid());
        EXPECT_EQ(store.CreateSubKey("a").GetId(), 1);
        EXPECT_EQ(store.CreateSubKey("b").GetId(), 2);
        // Removes the key with the highest id, so that a scan for the highest id in use would find
        // 1 and give out 2 again.
        EXPECT_TRUE(store.DeleteSubKey("b"));
    }
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Open(path_, true).IsValid());
    // The stored counter was still 3 after the deletion and the reopen, so the new "b" gets 3 and
    // an id kept from the old "b" does not lead to it.
    EXPECT_EQ(store.CreateSubKey("b").GetId(), 3);
    EXPECT_EQ(store.OpenPath("/a").GetId(), 1);
    int32_t next = 0;
    ASSERT_TRUE(store.GetIntValue("_.Next Id Value", next));
    EXPECT_EQ(next, 4);
}

}  // namespace
