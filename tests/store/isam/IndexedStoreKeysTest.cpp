// Keys: unique per member, ordered by unsigned bytes, found equal or next greater without a
// cursor.

#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

class KeysTest : public IsamTest {
  protected:
    void SetUp() override {
        IsamTest::SetUp();
        ASSERT_EQ(store_.Create(base_, Keys()), Status::Ok);
        ASSERT_EQ(store_.NewRecord(8, pos_), Status::Ok);
    }

    static Bytes Key8(std::initializer_list<std::uint8_t> head) {
        Bytes key(8, 0);
        std::copy(head.begin(), head.end(), key.begin());
        return key;
    }

    IndexedStore store_;
    RecordPos pos_ = 0;
};

TEST_F(KeysTest, KeysAreUniqueAndDeletable) {
    EXPECT_EQ(store_.AddKey(0, Key0(5), pos_), Status::Ok);
    EXPECT_EQ(store_.AddKey(0, Key0(5), pos_), Status::KeyExists);
    // The members are separate: a key of the same bytes elsewhere is no clash.
    EXPECT_EQ(store_.AddKey(1, Key1(5), pos_), Status::Ok);
    EXPECT_EQ(store_.DeleteKey(0, Key0(5)), Status::Ok);
    EXPECT_EQ(store_.DeleteKey(0, Key0(5)), Status::KeyAbsent);
    RecordPos found = 0;
    EXPECT_EQ(store_.FindEqual(0, Key0(5), found), Status::KeyAbsent);
    EXPECT_EQ(store_.FindEqual(1, Key1(5), found), Status::Ok);
    EXPECT_EQ(found, pos_);
}

// Keys in the store: 0x00.., 0x01.., 0x7F.., 0x7F FF.., 0x80.., 0xFF FF ...; each maps to its own
// record so the position tells which key was found.
TEST_F(KeysTest, FindNextGreaterOrdersByUnsignedBytes) {
    const std::vector<Bytes> keys = {Key8({0x00}),       Key8({0x01}), Key8({0x7F}),
                                     Key8({0x7F, 0xFF}), Key8({0x80}), Bytes(8, 0xFF)};
    std::vector<RecordPos> positions;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        RecordPos pos = 0;
        ASSERT_EQ(store_.NewRecord(1, pos), Status::Ok);
        positions.push_back(pos);
    }
    // Added out of order on purpose.
    for (const std::size_t i : {4U, 0U, 5U, 2U, 1U, 3U}) {
        ASSERT_EQ(store_.AddKey(0, keys[i], positions[i]), Status::Ok);
    }
    struct Case {
        Bytes probe;
        int expected;  // index into keys, -1 for KeyAbsent
    };
    const Case cases[] = {
        {Key8({}), 1},                  // equal to the first: strictly greater is the next
        {Key8({0x00, 0x00, 0x01}), 1},  // between two keys
        {Key8({0x7E, 0xFF}), 2},
        {Key8({0x7F}), 3},
        {Key8({0x7F, 0xFF, 0xFF}), 4},  // 0x80 sorts above 0x7F: unsigned
        {Key8({0x80}), 5},
        {Key8({0xFE}), 5},
        {Bytes(8, 0xFF), -1},  // the last key has nothing after it
    };
    for (const Case& c : cases) {
        Bytes found;
        RecordPos pos = 0;
        const Status status = store_.FindNextGreater(0, c.probe, found, pos);
        if (c.expected < 0) {
            EXPECT_EQ(status, Status::KeyAbsent);
            continue;
        }
        ASSERT_EQ(status, Status::Ok) << int(c.probe[0]);
        EXPECT_EQ(found, keys[c.expected]);
        EXPECT_EQ(pos, positions[c.expected]);
    }
    // Walking from below the first key visits all keys in order, with no state between calls.
    Bytes at(8, 0);
    std::vector<Bytes> walked;
    RecordPos first = 0;
    if (store_.FindEqual(0, at, first) == Status::Ok) {
        walked.push_back(at);
    }
    RecordPos pos = 0;
    while (store_.FindNextGreater(0, Bytes(at), at, pos) == Status::Ok) {
        walked.push_back(at);
    }
    EXPECT_EQ(walked, keys);
}

TEST_F(KeysTest, LongKeysOrderByTheirLastBytesToo) {
    Bytes low(248, 0x41);
    Bytes high = low;
    high[247] = 0x80;
    low[247] = 0x7F;
    ASSERT_EQ(store_.AddKey(1, high, pos_), Status::Ok);
    RecordPos other = 0;
    ASSERT_EQ(store_.NewRecord(1, other), Status::Ok);
    ASSERT_EQ(store_.AddKey(1, low, other), Status::Ok);
    Bytes found;
    RecordPos pos = 0;
    ASSERT_EQ(store_.FindNextGreater(1, Bytes(248, 0), found, pos), Status::Ok);
    EXPECT_EQ(found, low);
    EXPECT_EQ(pos, other);
    ASSERT_EQ(store_.FindNextGreater(1, low, found, pos), Status::Ok);
    EXPECT_EQ(found, high);
    EXPECT_EQ(store_.FindNextGreater(1, high, found, pos), Status::KeyAbsent);
}

}  // namespace
}  // namespace isam::test
