/*
 * Tests a byte buffer that appends typed items and hands them back in the order they were written,
 * moving a read offset forward. Reads answer 0 on success and kSerializeInvalidData when too few
 * bytes are left. Two helpers take a snapshot of a buffer, one as raw bytes and one as hex text,
 * so the tests can pin the exact layout as well as the round trip. Truncated input is made by
 * copying the bytes of a good buffer and building a new one from a shortened length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/util/SerializeBuffer.h"

namespace {

// Copies the contents out, so the result stays usable after the buffer changes or is destroyed. A
// null data pointer gives an empty vector and the length is then ignored.
std::vector<uint8_t> Bytes(const SerializeBuffer& buffer) {
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    buffer.GetData(&data, &length);
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + length);
}

std::string Hex(const SerializeBuffer& buffer) {
    std::string text;
    buffer.ToHexText(&text);
    return text;
}

TEST(SerializeBufferTest, ItemsAreLittleEndianWithCounts) {
    SerializeBuffer buffer;
    buffer.WriteString("abc");
    buffer.WriteInt(-2);
    buffer.WriteInt64(0x0102030405060708ULL);
    // The text is a four-byte count followed by its letters, with no terminating NUL. -2 is
    // 0xFFFFFFFE, so its low byte FE comes first. In all 4 + 3 + 4 + 8 = 19 bytes.
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c', 0xFE, 0xFF, 0xFF,
                                                   0xFF, 8, 7, 6, 5, 4, 3, 2, 1}));
    std::string text;
    int32_t number = 0;
    uint64_t wide = 0;
    EXPECT_EQ(buffer.ReadString(&text), 0u);
    EXPECT_EQ(buffer.ReadInt(&number), 0u);
    EXPECT_EQ(buffer.ReadInt64(&wide), 0u);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(number, -2);
    EXPECT_EQ(wide, 0x0102030405060708ULL);
    // The three reads used up the 19 bytes, so a further read must fail instead of running past
    // the end.
    EXPECT_EQ(buffer.ReadInt(&number), kSerializeInvalidData);
}

TEST(SerializeBufferTest, NestedBufferRoundTrips) {
    SerializeBuffer inner;
    inner.WriteInt(7);
    SerializeBuffer outer;
    outer.WriteBuffer(inner);
    // A buffer without content still writes its count of zero, which is what the second ReadBuffer
    // below consumes.
    outer.WriteBuffer(SerializeBuffer());
    SerializeBuffer read;
    read.WriteInt(99);  // emptied by the read
    ASSERT_EQ(outer.ReadBuffer(&read), 0u);
    int32_t value = 0;
    EXPECT_EQ(read.ReadInt(&value), 0u);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(outer.ReadBuffer(&read), 0u);
    EXPECT_TRUE(read.IsEmpty());
}

TEST(SerializeBufferTest, ShortItemsAreInvalidAndConsumeNothingOrOnlyTheCount) {
    // Fewer than 4 bytes: nothing is consumed.
    SerializeBuffer three("\x01\x02\x03", 3);
    int32_t value = 0;
    EXPECT_EQ(three.ReadInt(&value), kSerializeInvalidData);
    EXPECT_EQ(three.GetReadOffset(), 0u);
    uint64_t wide = 0;
    SerializeBuffer seven("1234567", 7);
    EXPECT_EQ(seven.ReadInt64(&wide), kSerializeInvalidData);

    // A text cut off after its count: 13, the target keeps its text.
    SerializeBuffer cut;
    cut.WriteString("hello");
    const std::vector<uint8_t> bytes = Bytes(cut);
    // "hello" is stored as 4 + 5 = 9 bytes. With 8 of them the count still says 5, but four
    // letters follow.
    SerializeBuffer truncated(bytes.data(), bytes.size() - 1);
    std::string text = "before";
    EXPECT_EQ(truncated.ReadString(&text), kSerializeInvalidData);
    EXPECT_EQ(text, "before");

    // A nested record cut off: 13 and an empty target.
    SerializeBuffer nested;
    nested.WriteInt(1);
    SerializeBuffer outer;
    outer.WriteBuffer(nested);
    const std::vector<uint8_t> outerBytes = Bytes(outer);
    // The record is a count of 4 plus a four-byte integer, 8 bytes in all. Cutting two leaves the
    // count asking for 4 bytes where 2 remain.
    SerializeBuffer shortOuter(outerBytes.data(), outerBytes.size() - 2);
    SerializeBuffer target;
    target.WriteInt(5);
    EXPECT_EQ(shortOuter.ReadBuffer(&target), kSerializeInvalidData);
    EXPECT_TRUE(target.IsEmpty());
}

TEST(SerializeBufferTest, HugeCountIsRejectedWithoutOverflow) {
    // A count near 2^32 must not wrap the bounds check.
    SerializeBuffer buffer(
        "\xFF\xFF\xFF\xFF"
        "ab",
        6);
    std::string text;
    // In 32-bit arithmetic 0xFFFFFFFF + 4 wraps to 3, which would seem to fit into the 6 bytes
    // given. The check has to compare the count with the bytes left.
    EXPECT_EQ(buffer.ReadString(&text), kSerializeInvalidData);
    SerializeBuffer again(
        "\xFE\xFF\xFF\xFF"
        "ab",
        6);
    SerializeBuffer nested;
    EXPECT_EQ(again.ReadBuffer(&nested), kSerializeInvalidData);
}

TEST(SerializeBufferTest, EmptyTextLeavesTargetAndClearEmptiesEverything) {
    SerializeBuffer buffer;
    buffer.WriteString("");
    buffer.WriteInt(3);
    std::string text = "kept";
    // Success does not mean that the target was assigned, so a caller that reuses a string must
    // clear it before the read.
    EXPECT_EQ(buffer.ReadString(&text), 0u);
    EXPECT_EQ(text, "kept");
    buffer.Clear();
    int32_t value = 0;
    EXPECT_EQ(buffer.ReadInt(&value), kSerializeInvalidData);
    EXPECT_EQ(buffer.ReadString(&text), kSerializeInvalidData);
    // Clear brings the capacity down to zero as well as the length, so a cleared buffer has to
    // allocate again on its next write.
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetReadOffset(), 0u);
}

TEST(SerializeBufferTest, AssignmentCopiesBytesAndRewinds) {
    SerializeBuffer source;
    source.WriteInt(1);
    source.WriteInt(2);
    int32_t value = 0;
    // Moves the source's offset to 4; without this the check that the copy starts at 0 would prove
    // nothing.
    source.ReadInt(&value);
    SerializeBuffer copy;
    copy = source;
    EXPECT_EQ(copy.GetReadOffset(), 0u);
    EXPECT_EQ(copy.ReadInt(&value), 0u);
    EXPECT_EQ(value, 1);
    copy = copy;  // self-assignment changes nothing
    // The offset is still 4 from the read above: assigning a buffer to itself must not take the
    // path that rewinds.
    EXPECT_EQ(copy.GetReadOffset(), 4u);
    SerializeBuffer self;
    self.WriteInt(4);
    self.WriteBuffer(self);
    // The integer takes 4 bytes, the count 4 and the copy of the integer 4. Source and destination
    // are the same storage, which may move when it grows, and the count must be the length from
    // before the write.
    EXPECT_EQ(self.GetLength(), 12u);
}

TEST(SerializeBufferTest, GrowthIsGeometric) {
    SerializeBuffer buffer;
    std::size_t reallocations = 0;
    std::size_t capacity = buffer.GetCapacity();
    for (int i = 0; i < 100000; ++i) {
        buffer.WriteInt(i);
        if (buffer.GetCapacity() != capacity) {
            ++reallocations;
            capacity = buffer.GetCapacity();
        }
    }
    EXPECT_EQ(buffer.GetLength(), 400000u);
    // Doubling from 4 bytes passes 400000 after 17 steps (4 * 2^17 = 524288). Growing by a fixed
    // 4096 bytes would take about 98.
    EXPECT_LT(reallocations, 20u);
    EXPECT_TRUE(buffer.Reserve(0));
    // The largest size_t cannot be met, and rounding it up must not wrap to a small size that
    // seems to succeed.
    EXPECT_FALSE(buffer.Reserve(static_cast<std::size_t>(-1)));
}

// One input for FromHexText. The bytes are what the buffer must hold afterwards, also when ok is
// false.
struct HexCase {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
};

TEST(SerializeBufferTest, HexTextTable) {
    const HexCase cases[] = {
        {"", true, {}},
        {"x", true, {}},
        {"xab", true, {0xAB}},
        {"xAB", true, {0xAB}},
        {"x0001FF", true, {0x00, 0x01, 0xFF}},
        {"xA", false, {}},         // even length
        {"yAB", false, {}},        // another letter first
        {"XAB", false, {}},        // the marker is a lower-case x
        {"xG1", false, {}},        // not hexadecimal
        {"x01zz", false, {0x01}},  // bytes before the bad pair stay
    };
    for (const HexCase& c : cases) {
        SerializeBuffer buffer;
        buffer.WriteInt(42);  // cleared first
        EXPECT_EQ(buffer.FromHexText(c.text), c.ok) << c.text;
        EXPECT_EQ(Bytes(buffer), c.bytes) << c.text;
    }
}

TEST(SerializeBufferTest, HexTextRoundTrip) {
    SerializeBuffer empty;
    EXPECT_EQ(Hex(empty), "");
    SerializeBuffer buffer;
    buffer.WriteString("Az");
    // The count 2 comes out as 02000000 because it is stored low byte first; 41 and 7A are 'A' and
    // 'z'. The digits are written in upper case, though the parser takes both cases.
    EXPECT_EQ(Hex(buffer), "x02000000417A");
    SerializeBuffer back;
    ASSERT_TRUE(back.FromHexText(Hex(buffer)));
    EXPECT_EQ(Bytes(back), Bytes(buffer));
}

}  // namespace
