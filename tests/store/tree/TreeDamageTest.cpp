// The tree store over damaged records: a child whose record cannot be read, and keys that claim
// the id of another key (which is how a loop of parents comes about), cost only themselves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "tests/store/tree/PlantRecord.h"
#include "tests/store/tree/TreeStoreFixture.h"

namespace {

TEST_F(TreeStoreTest, AnUnreadableChildIsPassedOverByEveryEnumeration) {
    struct Case {
        const char* what;
        char type;
        bool parses;
        Planted how;
    };
    const Case cases[] = {
        {"a number that does not parse", 'I', false, Planted::Whole},
        {"a number whose record is gone", 'I', true, Planted::Freed},
        {"a text that does not parse", 'S', false, Planted::Whole},
        {"a key that does not parse", 'K', false, Planted::Whole},
        {"a key whose record is gone", 'K', true, Planted::Freed},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        path_ = (dir_ / ("store" + std::to_string(++round))).string();
        int32_t id = 0;
        {
            CTCTreeRegistry store;
            ASSERT_TRUE(store.Create(path_).IsValid());
            CTCTreeRegistryKey key = store.CreateSubKey("k");
            id = key.GetId();
            for (const char* name : {"a", "c"}) {
                ASSERT_TRUE(key.SetIntValue(name, 1));
                ASSERT_TRUE(key.SetStringValue(name, "text"));
                ASSERT_TRUE(key.CreateSubKey(name).IsValid());
            }
        }
        // "b" lies between the good children of its type.
        std::vector<uint8_t> record = {static_cast<uint8_t>(c.type), 0, 0, 0, 0, 'b'};
        tree::PutInt32(std::span(record).subspan(1, 4), id);
        if (c.parses) {
            record = tree::BuildRecord(c.type, id, "b", std::vector<uint8_t>{0, 0, 0, 0});
        }
        PlantRecord(path_, record, id, c.type, "b", c.how);

        CTCTreeRegistry store;
        ASSERT_TRUE(store.Open(path_, false).IsValid());
        const CTCTreeRegistryKey key = store.OpenPath("/k");
        EXPECT_EQ(Names(key, '*'), (std::vector<std::string>{"a", "c", "a", "c", "a", "c"}));
        for (const char type : {'I', 'K', 'S'}) {
            EXPECT_EQ(Names(key, type), (std::vector<std::string>{"a", "c"})) << type;
        }
    }
}

// Every removal below the deleted key meets a key that claims another key's id; only what lies
// below the deleted key goes, and each planted key goes alone.
TEST_F(TreeStoreTest, DeletingASubtreeThatLoopsEndsAndRemovesOnlyItself) {
    struct Case {
        const char* what;
        const char* claimant;  // the key holding the planted child
        const char* claimed;   // whose id it claims; empty: the store's root
    };
    const Case cases[] = {
        {"a key claims its parent's id", "/A/B", "/A/B"},
        {"a key claims the deleted key's id", "/A/B", "/A"},
        {"a key claims the store root's id", "/A/B", ""},
        {"a key claims the id of a key outside", "/A", "/Top"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        path_ = (dir_ / ("store" + std::to_string(++round))).string();
        int32_t holder = 0;
        int32_t claimed = 0;
        {
            CTCTreeRegistry store;
            ASSERT_TRUE(store.Create(path_).IsValid());
            ASSERT_TRUE(store.CreateSubKey("Top").SetStringValue("kept", "yes"));
            CTCTreeRegistryKey b = store.CreateSubKey("A").CreateSubKey("B");
            ASSERT_TRUE(b.CreateSubKey("C").SetIntValue("v", 1));
            holder = store.OpenPath(c.claimant).GetId();
            claimed = *c.claimed == '\0' ? 0 : store.OpenPath(c.claimed).GetId();
        }
        PlantRecord(path_, KeyRecordClaiming(holder, "Loop", claimed), holder, 'K', "Loop");

        CTCTreeRegistry store;
        ASSERT_TRUE(store.Open(path_, true).IsValid());
        const int32_t a = store.OpenPath("/A").GetId();
        EXPECT_TRUE(store.DeleteKey(a));
        EXPECT_FALSE(store.OpenPath("/A").IsValid());
        EXPECT_FALSE(store.OpenKeyById(a).IsValid());
        EXPECT_FALSE(store.OpenKeyById(holder).IsValid());
        std::string text;
        EXPECT_TRUE(store.OpenPath("/Top").GetStringValue("kept", text));
        EXPECT_EQ(text, "yes");
        EXPECT_EQ(store.OpenKeyById(store.OpenPath("/Top").GetId()).GetName(), "Top");
        EXPECT_TRUE(store.OpenKeyById(0).IsValid()) << "the root keeps its id";
        EXPECT_EQ(Names(store, 'K'), std::vector<std::string>{"Top"});
        store.Close();
        EXPECT_TRUE(ChildKeys(holder).empty());
    }
}

// A key whose name a newer record of the same parent and name took is found only by its id; it
// alone can be given a name of its own, never one taken nor a parent below itself, and the newer
// record keeps the name.
TEST_F(TreeStoreTest, OnlyAShadowedKeyIsRelinked) {
    int32_t a = 0;
    int32_t sub = 0;
    {
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path_).IsValid());
        CTCTreeRegistryKey key = store.CreateSubKey("A");
        a = key.GetId();
        sub = key.CreateSubKey("Sub").GetId();
    }
    PlantRecord(path_, KeyRecordClaiming(tree::kRootId, "A", 900), tree::kRootId, 'K', "planted");
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Open(path_, true).IsValid());
    ASSERT_TRUE(store.FindAllDamage());
    ASSERT_EQ(store.OpenPath("/A").GetId(), 900);

    EXPECT_FALSE(store.RelinkShadowedKey(sub, tree::kRootId, "Kept")) << "a key found by name";
    EXPECT_FALSE(store.RelinkShadowedKey(a, sub, "Kept")) << "below itself";
    EXPECT_FALSE(store.RelinkShadowedKey(a, tree::kRootId, "A")) << "a name taken";
    EXPECT_EQ(store.OpenKeyById(a).GetName(), "A");
    EXPECT_EQ(store.OpenKeyById(sub).GetParentId(), a);

    EXPECT_TRUE(store.RelinkShadowedKey(a, tree::kRootId, "Kept"));
    EXPECT_EQ(store.OpenPath("/Kept/Sub").GetId(), sub);
    EXPECT_EQ(store.OpenPath("/A").GetId(), 900);
    store.Close();
    ASSERT_TRUE(store.Open(path_, true).IsValid());
    ASSERT_TRUE(store.FindAllDamage());
    EXPECT_EQ(store.OpenPath("/Kept/Sub").GetId(), sub);
    EXPECT_EQ(store.OpenPath("/A").GetId(), 900);
}

TEST_F(TreeStoreTest, NamesHoldingNulAreRefused) {
    const std::string name("a\0b", 3);
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    ASSERT_TRUE(store.CreateSubKey("k").IsValid());
    struct Case {
        const char* what;
        std::function<bool(CTCTreeRegistryKey&)> store;
    };
    const Case cases[] = {
        {"a key", [&](CTCTreeRegistryKey& k) { return k.CreateSubKey(name).IsValid(); }},
        {"a number", [&](CTCTreeRegistryKey& k) { return k.SetIntValue(name, 1); }},
        {"a text", [&](CTCTreeRegistryKey& k) { return k.SetStringValue(name, "t"); }},
        {"a float", [&](CTCTreeRegistryKey& k) { return k.SetFloatValue(name, 1); }},
        {"a rename", [&](CTCTreeRegistryKey& k) { return k.Rename(name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTCTreeRegistryKey handle = store.OpenPath("/k");
        EXPECT_FALSE(c.store(handle));
        EXPECT_TRUE(Names(store.OpenPath("/k"), '*').empty());
        EXPECT_EQ(Names(store, 'K'), std::vector<std::string>{"k"});
    }
}

}  // namespace
