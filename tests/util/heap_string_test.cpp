/*
 * Tests two string holders: String, a single text whose buffer may be null, and StringZZ, a list
 * of NUL-terminated items closed by one more NUL. For String the tests separate the null buffer,
 * with length -1, from a text of length 0, which Trim can leave behind. For StringZZ they compare
 * the whole memory block including its closing NULs, since a wrong terminator would not show in
 * the items alone. The free functions that classify characters and copy such lists into fixed
 * arrays are tested here too.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "src/util/HeapString.h"
#include "src/util/HeapStringMulti.h"

namespace {

// GetLength leaves out the last item's NUL and the one closing the list, hence the + 2. For "a"
// and "b" the length is 3 and the block 5 bytes; an empty list has length 0 and a block of two
// NULs.
std::string Block(const StringZZ& list) {
    return std::string(list.GetData(), static_cast<size_t>(list.GetLength()) + 2);
}

TEST(HeapStringTest, EmptyTextsLeaveTheBufferNull) {
    String fromEmpty("");
    EXPECT_EQ(fromEmpty.GetString(), nullptr);
    EXPECT_EQ(fromEmpty.GetLength(), -1);

    String text("abc");
    EXPECT_EQ(text.Set(""), nullptr);
    EXPECT_EQ(text.GetString(), nullptr);
    // -1 and not 0: the length also tells that there is no buffer, so callers must not use it as a
    // size unchecked.
    EXPECT_EQ(text.GetLength(), -1);
    EXPECT_EQ(text.Set(nullptr), nullptr);

    EXPECT_EQ(String(nullptr, 5).GetString(), nullptr);
    EXPECT_EQ(String("abc", 0).GetString(), nullptr);
    EXPECT_EQ(String("", 4).GetString(), nullptr);
}

TEST(HeapStringTest, CountedCopyStopsAtCountOrAtTheTextsEnd) {
    EXPECT_STREQ(String("abcdef", 3).GetString(), "abc");
    // The count is an upper bound. Asking for 10 characters must not read past the NUL after "ab".
    EXPECT_STREQ(String("ab", 10).GetString(), "ab");
}

TEST(HeapStringTest, AppendJoinsAndKeepsTheTextForEmptyAdditions) {
    String text;
    EXPECT_STREQ(text.Append("ab"), "ab");
    EXPECT_STREQ(text.Append("cd"), "abcd");
    EXPECT_STREQ(text.Append(""), "abcd");
    EXPECT_STREQ(text.Append(nullptr), "abcd");
    EXPECT_EQ(text.GetLength(), 4);
}

TEST(HeapStringTest, Trim) {
    struct Case {
        const char* text;
        const char* expected;
        int32_t length;
    } const cases[] = {
        {"  ab \t", "ab", 2},
        {"   ", "", 0},  // white space only gives the empty, non-null text
        {"a b", "a b", 3},
        {"\r\nx\v\f", "x", 1},
    };
    for (const Case& c : cases) {
        String text(c.text);
        // Trim shortens the text in place and returns its new length. White space between other
        // characters stays, as in "a b".
        EXPECT_EQ(text.Trim(), c.length) << c.text;
        ASSERT_NE(text.GetString(), nullptr) << c.text;
        EXPECT_STREQ(text.GetString(), c.expected);
    }
    String null;
    EXPECT_EQ(null.Trim(), -1);
}

TEST(HeapStringTest, Replace) {
    String null;
    EXPECT_EQ(null.Replace('.', ','), -1);
    String text("a.b.c");
    // The result is the number of characters replaced; the -1 above means that there was no buffer
    // to search.
    EXPECT_EQ(text.Replace('.', ','), 2);
    EXPECT_STREQ(text.GetString(), "a,b,c");
}

TEST(HeapStringTest, CharacterClassesUseTheLowByteInTheCLocale) {
    // 0x120 has the low byte 0x20, a space, so the higher bits are ignored.
    for (int c : std::initializer_list<int>{' ', '\t', '\n', '\v', '\f', '\r', 0x120}) {
        EXPECT_TRUE(IsSpace(c)) << c;
    }
    // 0xA0 and 0x85 are spacing characters in Latin-1 but not in the C locale. -96 is the same
    // byte as 0xA0 (256 - 96 = 160), as it arrives from a signed char.
    for (int c : std::initializer_list<int>{'a', 0, 0xA0, 0x85, -96}) {
        EXPECT_FALSE(IsSpace(c)) << c;
    }
    EXPECT_TRUE(IsDigit('0'));
    EXPECT_TRUE(IsDigit('9'));
    EXPECT_TRUE(IsDigit(0x135));  // low byte '5'
    EXPECT_FALSE(IsDigit('a'));
    EXPECT_FALSE(IsDigit(0xB2));  // superscript two in Latin-1
}

TEST(StringZZTest, SetStopsAtTheFirstEmptyItem) {
    // The NUL straight after that of "b" ends the list, so "c" is not taken. The length 3 counts
    // 'a', the NUL between the items and 'b'.
    StringZZ list("a\0b\0\0c\0\0");
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetLength(), 3);
    EXPECT_EQ(Block(list), std::string("a\0b\0\0", 5));
    EXPECT_STREQ(list.GetItem(1), "b");
    EXPECT_EQ(list.GetItem(2), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItemLength(5), 0);

    // A block that starts with a NUL has no items, whatever follows. Setting it also drops the old
    // content.
    list.Set("\0x\0\0");
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Block(list), std::string("\0\0", 2));
}

TEST(StringZZTest, AddBuildsTheBlock) {
    StringZZ list;
    EXPECT_EQ(Block(list), std::string("\0\0", 2));
    EXPECT_EQ(list.Add("ab"), 0);
    EXPECT_EQ(list.GetLength(), 2);
    EXPECT_EQ(list.AddN("cde", 2), 1);
    // The new item adds its 2 characters and the NUL that now separates it from "ab": 2 + 1 + 2 =
    // 5.
    EXPECT_EQ(list.GetLength(), 5);
    EXPECT_EQ(Block(list), std::string("ab\0cd\0\0", 7));
    EXPECT_EQ(list.GetItemLength(1), 2);

    // A successful add returns the new item's index, so a refusal is -1 and not 0. The checks
    // below show that refused items leave the block as it was.
    EXPECT_EQ(list.AddN("x", 0), -1);
    EXPECT_EQ(list.Add(""), -1);
    EXPECT_EQ(list.Add(nullptr), -1);
    EXPECT_EQ(list.AddN("x\0y", 3), -1);  // a NUL would end the list early
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Block(list), std::string("ab\0cd\0\0", 7));
}

TEST(StringZZTest, RemoveAtEachPosition) {
    struct Case {
        int32_t index;
        std::string block;
        int32_t length;
    } const cases[] = {
        {0, std::string("bb\0c\0\0", 6), 4},
        {1, std::string("a\0c\0\0", 5), 3},
        {2, std::string("a\0bb\0\0", 6), 4},
        {3, std::string("a\0bb\0c\0\0", 8), 6},  // out of range: unchanged
    };
    for (const Case& c : cases) {
        StringZZ list("a\0bb\0c\0\0");
        list.RemoveAt(c.index);
        EXPECT_EQ(Block(list), c.block) << c.index;
        EXPECT_EQ(list.GetLength(), c.length) << c.index;
    }
    StringZZ one("a\0\0");
    one.RemoveAt(0);
    EXPECT_TRUE(one.IsEmpty());
    EXPECT_EQ(Block(one), std::string("\0\0", 2));
}

TEST(StringZZTest, CopyMultiStringChecksTheTargetSize) {
    char target[8];
    // The 6 bytes are "ab", NUL, "c" and two NULs. Copying ends at the double NUL, so the x behind
    // it is left out.
    EXPECT_EQ(CopyMultiString(target, sizeof target, "ab\0c\0\0x"), 6u);
    EXPECT_EQ(std::string(target, 6), std::string("ab\0c\0\0", 6));
    // One byte short of the 6 needed: the copy is refused with 0, where CopyMultiStringN would
    // keep the items that fit.
    EXPECT_EQ(CopyMultiString(target, 5, "ab\0c\0\0"), 0u);
    EXPECT_EQ(CopyMultiString(target, sizeof target, nullptr), 0u);
}

// The last argument limits the bytes read from the source. The closing NUL is added by the copy,
// so one whole item gives "ab" and two NULs, 4 bytes, although the source has "cdef" there. The
// result counts the closing NUL too.
TEST(StringZZTest, CopyMultiStringNTakesOnlyWholeItems) {
    char target[16];
    // Only "ab" ends within the first 5 bytes.
    EXPECT_EQ(CopyMultiStringN(target, sizeof target, "ab\0cdef\0\0", 5), 4u);
    EXPECT_EQ(std::string(target, 4), std::string("ab\0\0", 4));
    EXPECT_EQ(CopyMultiStringN(target, sizeof target, "ab\0cd\0\0", 7), 7u);
    EXPECT_EQ(std::string(target, 7), std::string("ab\0cd\0\0", 7));
    // A target too small for the second item keeps the first.
    EXPECT_EQ(CopyMultiStringN(target, 5, "ab\0cd\0\0", 7), 4u);
}

}  // namespace
