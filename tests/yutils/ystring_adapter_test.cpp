// The IString adapters: a callee fills the caller's string through the interface.

#include <gtest/gtest.h>

#include <string>

#include "YUtils/IString.h"
#include "YUtils/YStringI.h"
#include "YUtils/YUnicodeStringI.h"
#include "tests/yutils/ystring_test_support.h"

namespace {

// A callee that knows only the interface.
void FillNarrow(IString& out, const char* text, int length, bool secure) {
    out.Assign(text, length, secure);
}
// The pointer type selects the Assign overload. A length of -1 means up to the terminator;
// otherwise it counts units of the given text.
void FillWide(IString& out, const char16_t* text, int length, bool secure) {
    out.Assign(text, length, secure);
}

// Each typed test runs once per adapter, so both storage widths must give the same UTF-8 through
// Text.
template <class T>
class YStringAdapterTest : public ::testing::Test {};
using AdapterTypes = ::testing::Types<YStringI, YUnicodeStringI>;
TYPED_TEST_SUITE(YStringAdapterTest, AdapterTypes);

TYPED_TEST(YStringAdapterTest, AssignsTextOfEitherWidth) {
    TypeParam adapter;
    IString& target = adapter;
    EXPECT_TRUE(target.IsEmpty());

    FillNarrow(target, "caf\xC3\xA9", -1, false);
    EXPECT_EQ(Text(adapter), "caf\xC3\xA9");
    EXPECT_FALSE(target.IsEmpty());

    // The length counts UTF-16 units: two of them, the euro sign and u, become four bytes of
    // UTF-8.
    FillWide(target, u"\u20ACuro", 2, false);
    EXPECT_EQ(Text(adapter), "\xE2\x82\xACu");

    FillNarrow(target, "abcdef", 3, false);
    EXPECT_EQ(Text(adapter), "abc");
    EXPECT_FALSE(adapter.IsSecure());

    // Null text replaces the previous "abc" with an empty string.
    FillNarrow(target, nullptr, -1, false);
    EXPECT_TRUE(target.IsEmpty());
}

TYPED_TEST(YStringAdapterTest, SecureFlagOfTheCallOrOfTheAdapter) {
    TypeParam plain;
    FillNarrow(plain, "pw", -1, true);
    EXPECT_TRUE(plain.IsSecure());

    // An adapter built secure stays secure although these calls pass false; the flag of a call can
    // add protection but not remove it.
    TypeParam secure(true);
    FillWide(secure, u"first", -1, false);
    EXPECT_TRUE(secure.IsSecure());
    FillNarrow(secure, "second", -1, false);
    EXPECT_TRUE(secure.IsSecure());
    // Empty text is its own case, because clearing the string must not lose the flag either.
    FillNarrow(secure, "", -1, false);
    EXPECT_TRUE(secure.IsSecure());
    EXPECT_TRUE(secure.IsEmpty());
}

TEST(YStringAdapter, ConstructorsMirrorTheStringClasses) {
    const YStringI fromWide(YUnicodeString(u"w", -1, true));
    EXPECT_EQ(Text(fromWide), "w");
    EXPECT_TRUE(fromWide.IsSecure());
    const YUnicodeStringI fromNarrow(YString("n", -1, true));
    EXPECT_EQ(Text(fromNarrow), "n");
    EXPECT_TRUE(fromNarrow.IsSecure());

    const YString shared("shared");
    const YStringI sharing(shared);
    // Equal pointers show that building from a string of the same width shares its buffer instead
    // of copying the characters.
    EXPECT_EQ(static_cast<const char*>(sharing), static_cast<const char*>(shared));

    YStringI assigned;
    assigned = "text";
    EXPECT_EQ(Text(assigned), "text");
    YUnicodeStringI assignedWide;
    assignedWide = u"text";
    EXPECT_EQ(Text(assignedWide), "text");

    char chars[] = "counted";
    // Only the first field, the length 3, limits what is read; the 8 is the size of the whole
    // array with its terminator.
    EXPECT_EQ(Text(YStringI(YCountedString{3, 8, chars})), "cou");
    EXPECT_EQ(Text(YUnicodeStringI(YCountedString{3, 8, chars}, true)), "cou");
}

}  // namespace
