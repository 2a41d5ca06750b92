// The tree store over damaged records: a child whose record cannot be read, and keys that claim
// the id of another key (which is how a loop of parents comes about), cost only themselves.

#include <gtest/gtest.h>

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

}  // namespace
