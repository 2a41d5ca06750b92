// The tree store's answers where a plain reading of its key layout goes wrong: names that share
// their first 239 bytes, renames and moves onto names that are taken, moves into the key's own
// subtree, keys whose id cannot be indexed, texts rewritten shorter, and ids read from keys
// whose type byte is itself a hexadecimal digit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "tests/store/tree/TreeStoreFixture.h"

namespace {

// The name key has room for 239 bytes of the name after the eight id digits and the type byte.
// These two names differ only in byte 240, so they need the same key, and only the full name in
// the record can tell them apart.
TEST_F(TreeStoreTest, NamesThatShareTheirFirst239BytesStayApart) {
    const std::string common(239, 'x');
    const std::string first = common + "A";
    const std::string second = common + "B";
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey key = store.CreateSubKey("k");
    ASSERT_TRUE(key.SetIntValue(first, 1));

    // A value that was never stored, so a failed read that touched its output would show.
    int32_t value = 7;
    EXPECT_FALSE(key.GetIntValue(second, value)) << "another name is not found";
    EXPECT_EQ(value, 7);
    // A second handle takes the failing write, because the failure clears the valid flag of the
    // handle it went through.
    CTCTreeRegistryKey writer = store.OpenPath("/k");
    EXPECT_FALSE(writer.SetIntValue(second, 2)) << "the key it would need is taken";
    EXPECT_FALSE(writer.IsValid());
    ASSERT_TRUE(key.GetIntValue(first, value));
    EXPECT_EQ(value, 1) << "the stored value is not overwritten";

    // Keys likewise; the full name is listed, and opens.
    ASSERT_TRUE(key.CreateSubKey(first).IsValid());
    EXPECT_FALSE(key.OpenSubKey(second).IsValid());
    EXPECT_FALSE(key.CreateSubKey(second).IsValid());
    // The number and the subkey share a name without clashing, because the type byte is part of
    // the key. All 240 bytes come back, one more than the index key holds, so the listed name is
    // not cut to the key's length.
    EXPECT_EQ(Names(key, '*'), (std::vector<std::string>{first, first}));
    EXPECT_TRUE(key.OpenSubKey(Names(key, 'K').at(0)).IsValid());
}

TEST_F(TreeStoreTest, RenameOrMoveOntoATakenNameFailsAndChangesNothing) {
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey a = store.CreateSubKey("A");
    CTCTreeRegistryKey b = store.CreateSubKey("B");
    ASSERT_TRUE(a.CreateSubKey("child").SetIntValue("v", 1));
    ASSERT_TRUE(b.SetIntValue("v", 2));
    CTCTreeRegistryKey p2 = store.CreateSubKey("P2");
    // Gives P2 a child named A, so that moving /A there meets a taken name.
    ASSERT_TRUE(p2.CreateSubKey("A").SetIntValue("v", 3));

    struct Case {
        const char* what;
        std::function<bool(CTCTreeRegistryKey&)> change;
    };
    const Case cases[] = {
        {"rename onto a sibling", [](CTCTreeRegistryKey& key) { return key.Rename("B"); }},
        {"move onto a same-named key", [&](CTCTreeRegistryKey& key) { return key.MoveTo(p2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened anew each round, since the failed change leaves the handle invalid. The handle
        // `a` stays out of it and serves the id lookup at the end of the round.
        CTCTreeRegistryKey handle = store.OpenPath("/A");
        EXPECT_FALSE(c.change(handle));
        EXPECT_FALSE(handle.IsValid());
        EXPECT_EQ(CTCTreeRegistry::GetLastError(), -1);
        // The three keys hold 1, 2 and 3 under the same name, so a key that was replaced or merged
        // would show by its number.
        int32_t v = 0;
        EXPECT_TRUE(store.OpenPath("/A/child").GetIntValue("v", v));
        EXPECT_EQ(v, 1);
        EXPECT_TRUE(store.OpenPath("/B").GetIntValue("v", v));
        EXPECT_EQ(v, 2);
        EXPECT_TRUE(store.OpenPath("/P2/A").GetIntValue("v", v));
        EXPECT_EQ(v, 3);
        EXPECT_EQ(store.OpenKeyById(a.GetId()).GetPath(), "/A");
    }
    EXPECT_EQ(Names(store, 'K'), (std::vector<std::string>{"A", "B", "P2"}));
}

TEST_F(TreeStoreTest, RenameAndMoveKeepTheSubtreeAndTheIdLookup) {
    const std::string longName(300, 'n');  // the record no longer fits and moves
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey a = store.CreateSubKey("a");
    CTCTreeRegistryKey other = store.CreateSubKey("other");
    ASSERT_TRUE(a.CreateSubKey("child").SetStringValue("s", "kept"));
    ASSERT_TRUE(a.Rename(longName));
    EXPECT_EQ(a.GetName(), longName);
    // The id key has to follow the record to its new place; if only the name key were updated,
    // this lookup would miss.
    EXPECT_EQ(store.OpenKeyById(a.GetId()).GetName(), longName);
    EXPECT_FALSE(store.OpenSubKey("a").IsValid());
    ASSERT_TRUE(a.MoveTo(other));
    // Opening goes down by names and GetPath goes back up by parent ids, so both directions are
    // checked after the move. The child's record names its parent by id, which neither the rename
    // nor the move changes.
    EXPECT_EQ(store.OpenPath("/other/" + longName + "/child").GetPath(),
              "/other/" + longName + "/child");
    std::string text;
    EXPECT_TRUE(store.OpenPath("/other/" + longName + "/child").GetStringValue("s", text));
    EXPECT_EQ(text, "kept");
    // The name key under the root must be gone after the move, or the key would be listed in two
    // places.
    EXPECT_EQ(Names(store, 'K'), std::vector<std::string>{"other"});
}

TEST_F(TreeStoreTest, AKeyCannotMoveIntoItsOwnSubtree) {
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey a = store.CreateSubKey("A");
    CTCTreeRegistryKey b = a.CreateSubKey("B");
    CTCTreeRegistryKey c = b.CreateSubKey("C");
    // The key itself, its child and its grandchild: a move under one of these would make a loop of
    // parents that no path from the root reaches.
    for (CTCTreeRegistryKey* target : {&a, &b, &c}) {
        SCOPED_TRACE(target->GetName());
        CTCTreeRegistryKey handle = store.OpenPath("/A");
        EXPECT_FALSE(handle.MoveTo(*target));
    }
    EXPECT_EQ(store.OpenKeyById(c.GetId()).GetPath(), "/A/B/C");
    EXPECT_EQ(store.OpenKeyById(a.GetId()).GetParentId(), 0);
}

// The two keys take ids 1 and 2. With the counter set back to 1, the next key skips to 3 and the
// counter becomes 4; with the counter deleted, the highest id is 3, so the next key gets 4 and the
// counter is written again as 5.
TEST_F(TreeStoreTest, ACounterThatNamesAnIdInUseStartsAgainAboveTheHighest) {
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    ASSERT_TRUE(store.CreateSubKey("first").IsValid());
    ASSERT_TRUE(store.CreateSubKey("third").IsValid());
    // A counter set back (by hand or by a damaged file) names an id in use; one lost to damage
    // names none.
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "set back");
        if (lost) {
            ASSERT_TRUE(store.DeleteValue("_.Next Id Value", 'I'));
        } else {
            ASSERT_TRUE(store.SetIntValue("_.Next Id Value", 1));
        }
        const std::string name = lost ? "fifth" : "fourth";
        const CTCTreeRegistryKey created = store.CreateSubKey(name);
        ASSERT_TRUE(created.IsValid());
        EXPECT_EQ(created.GetId(), lost ? 4 : 3);
        // Had id 1 been handed out again, this lookup could lead to the new key instead.
        EXPECT_EQ(store.OpenKeyById(1).GetName(), "first");
        EXPECT_EQ(store.OpenKeyById(created.GetId()).GetName(), name);
        int32_t next = 0;
        ASSERT_TRUE(store.GetIntValue("_.Next Id Value", next));
        EXPECT_EQ(next, created.GetId() + 1);
    }
}

TEST_F(TreeStoreTest, ATextRewrittenShorterLeavesNothingOfTheOldOne) {
    {
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path_).IsValid());
        ASSERT_TRUE(store.SetStringValue("pw", "longsecret"));
        ASSERT_TRUE(store.SetStringValue("pw", "ab"));
        std::string text;
        ASSERT_TRUE(store.GetStringValue("pw", text));
        EXPECT_EQ(text, "ab");
    }
    // Read only after the block above has closed the store, because the raw reader opens the files
    // itself.
    const Raw raw = ReadByName(0, 'S', "pw");
    ASSERT_TRUE(raw.found);
    // The record keeps its length (2 + 10 + 7) with zeros after the new text.
    std::vector<uint8_t> expected = {'S', 0, 0, 0, 0, 'p', 'w', 0, 'a', 'b'};
    // The 7 is the type byte, four parent bytes and two terminators. Ten bytes are given above, so
    // nine zeros follow: the new terminator and eight over the rest of "longsecret".
    expected.resize(19, 0);
    EXPECT_EQ(raw.record, expected);
}

TEST_F(TreeStoreTest, ValuesNamedWithHexLettersBelongToTheirKey) {
    // In the name key "00000001F" + "ace..." the digits run on past the id.
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey key = store.CreateSubKey("k");
    // 'F' and the letters of "ace" and "bad" are all hexadecimal digits, so a reader that did not
    // stop after eight would take a wrong id from these keys. 'I' is not one, which makes "i" the
    // plain case.
    ASSERT_TRUE(key.SetFloatValue("ace", 1));
    ASSERT_TRUE(key.SetFloatValue("bad", 2));
    ASSERT_TRUE(key.SetIntValue("i", 3));
    EXPECT_EQ(Names(key, '*'), (std::vector<std::string>{"ace", "bad", "i"}));
    ASSERT_TRUE(store.DeleteKey(key.GetId()));
    store.Close();
    // The handle still gives its id after the store is closed. A value left behind would keep its
    // name key under that id and be listed here.
    EXPECT_TRUE(ChildKeys(key.GetId()).empty()) << "every value went with its key";
}

}  // namespace
