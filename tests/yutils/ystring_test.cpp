// Behaviour shared by YString and YUnicodeString: sharing, copy on write, the secure flag,
// the wipe on free, and the text operations. Each typed test runs for both classes.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/yutils/ystring_test_support.h"

namespace {

// Runs one test body for both character widths by building strings from narrow text and comparing
// them as narrow text again. Sharing is observed from outside: BufferOf compares character
// pointers, and RefsOf reads the count kept with the buffer. The wipe tests create a FreedBlocks
// recorder, which copies the bytes of a block when the free is reported. Its list is common to all
// recorders and cleared by each new one, so the order in which recorder, strings and temporaries
// are created and destroyed decides what a test sees.
template <class T>
class YStringTypedTest : public ::testing::Test {
  protected:
    using CharT = typename CharOf<T>::type;
    // A plain cast widens correctly for ASCII only; a UTF-8 byte above 0x7F would not become its
    // character. Tests reach this through this->, because the base class depends on the type
    // parameter.
    static CharT C(char c) { return static_cast<CharT>(c); }
};

using StringTypes = ::testing::Types<YString, YUnicodeString>;
TYPED_TEST_SUITE(YStringTypedTest, StringTypes);

// --- sharing and copy on write -------------------------------------------------------------

TYPED_TEST(YStringTypedTest, CopySharesUntilTheCopyChanges) {
    const std::string thousand(1000, 'x');
    const TypeParam first = Make<TypeParam>(thousand.c_str());
    TypeParam copy(first);
    EXPECT_EQ(BufferOf(copy), BufferOf(first));
    EXPECT_EQ(RefsOf(first), 2);

    // The first write must give the copy its own buffer, which brings the count of the old one
    // from 2 back to 1.
    copy.SetAt(0, this->C('y'));
    EXPECT_NE(BufferOf(copy), BufferOf(first));
    EXPECT_EQ(Text(first), thousand);
    EXPECT_EQ(Text(copy), "y" + thousand.substr(1));
    EXPECT_EQ(RefsOf(first), 1);
}

TYPED_TEST(YStringTypedTest, EveryChangeUnsharesFirst) {
    using S = TypeParam;
    // Each entry acts on the "abc" below. GetBuffer and GetBufferAt hand out writable pointers, so
    // they must unshare before returning, not at the write. Replace and Remove look for 'b', which
    // is present, since a search without a match keeps the buffer shared. Reserve alters no text
    // but still has to end with a private buffer.
    const std::vector<std::pair<const char*, void (*)(S&)>> changes = {
        {"SetAt", [](S& s) { s.SetAt(1, typename CharOf<S>::type('X')); }},
        {"GetBufferAt", [](S& s) { *s.GetBufferAt(1) = typename CharOf<S>::type('X'); }},
        {"GetBuffer", [](S& s) { s.GetBuffer()[1] = typename CharOf<S>::type('X'); }},
        {"append", [](S& s) { s += typename CharOf<S>::type('X'); }},
        {"MakeUpper", [](S& s) { s.MakeUpper(); }},
        {"Replace", [](S& s) { s.Replace(typename CharOf<S>::type('b'), 'X'); }},
        {"Remove", [](S& s) { s.Remove(typename CharOf<S>::type('b')); }},
        {"Reserve", [](S& s) { s.Reserve(100); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh pair for each entry, so that every change starts from a shared buffer.
        const S original = Make<S>("abc");
        S copy(original);
        change(copy);
        EXPECT_NE(BufferOf(copy), BufferOf(original));
        EXPECT_EQ(Text(original), "abc");
    }
}

TYPED_TEST(YStringTypedTest, EmptyStringsShareOneBufferPerKind) {
    const TypeParam a;
    const TypeParam b = Make<TypeParam>("");
    const TypeParam secureA(true);
    const TypeParam secureB = Make<TypeParam>("", true);
    // The flag lives in the buffer, so plain and secure empties need one buffer each. Default
    // construction and construction from "" must both end up there.
    EXPECT_EQ(BufferOf(a), BufferOf(b));
    EXPECT_EQ(BufferOf(secureA), BufferOf(secureB));
    EXPECT_NE(BufferOf(a), BufferOf(secureA));
    EXPECT_FALSE(a.IsSecure());
    EXPECT_TRUE(secureA.IsSecure());
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_TRUE(a.IsEmpty());
}

TYPED_TEST(YStringTypedTest, MarkingAnEmptyStringSecureLeavesOtherEmptiesPlain) {
    TypeParam marked;
    // Has to switch to the secure empty buffer. Setting the flag in the plain one would turn every
    // other empty string secure.
    marked.SetSecure();
    const TypeParam other;
    EXPECT_TRUE(marked.IsSecure());
    EXPECT_FALSE(other.IsSecure());

    TypeParam secureTarget(true);
    secureTarget = TypeParam();  // assignment rule on the shared empties
    EXPECT_TRUE(secureTarget.IsSecure());
    EXPECT_FALSE(TypeParam().IsSecure());
}

TYPED_TEST(YStringTypedTest, EmptyKeepsTheOldBuffersKind) {
    TypeParam secure = Make<TypeParam>("secret", true);
    secure.Empty();
    EXPECT_TRUE(secure.IsEmpty());
    EXPECT_TRUE(secure.IsSecure());
    // Emptying goes back to the common empty buffer of the same kind and does not keep a private
    // one of length zero.
    EXPECT_EQ(BufferOf(secure), BufferOf(TypeParam(true)));

    TypeParam plain = Make<TypeParam>("text");
    plain.Empty();
    EXPECT_FALSE(plain.IsSecure());
    EXPECT_EQ(BufferOf(plain), BufferOf(TypeParam()));
}

TYPED_TEST(YStringTypedTest, CopiesOnSeveralThreadsKeepTheCountBalanced) {
    const TypeParam shared = Make<TypeParam>("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                // Each round takes two references, one by construction and one by assignment, and
                // drops both at the end of the loop body. A count that was not atomic would lose
                // updates over 4 x 10000 rounds and not return to 1.
                TypeParam copy(shared);
                TypeParam assigned;
                assigned = copy;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Read only after the joins, when no thread can still hold a reference.
    EXPECT_EQ(RefsOf(shared), 1);
}

// --- secure flag -------------------------------------------------------------------------

TYPED_TEST(YStringTypedTest, AssigningToASecureStringMakesTheSharedBufferSecure) {
    TypeParam target = Make<TypeParam>("old secret", true);
    const TypeParam plain = Make<TypeParam>("value");
    const TypeParam alsoSharing(plain);
    // The target takes over the plain buffer and its secure state must survive, so the mark goes
    // on the buffer itself. Every string that shares it, const ones included, reads as secure from
    // here on.
    target = plain;
    EXPECT_EQ(BufferOf(target), BufferOf(plain));
    EXPECT_TRUE(target.IsSecure());
    EXPECT_TRUE(plain.IsSecure());
    EXPECT_TRUE(alsoSharing.IsSecure());
}

// The target shares the source's buffer, whose single flag is secure, so the target reads as
// secure too; a plain copy of the secret would escape the wipe.
TYPED_TEST(YStringTypedTest, AssigningASecureStringToAPlainOneSharesTheSecureBuffer) {
    TypeParam target = Make<TypeParam>("plain");
    const TypeParam secret = Make<TypeParam>("secret", true);
    target = secret;
    EXPECT_EQ(BufferOf(target), BufferOf(secret));
    EXPECT_TRUE(secret.IsSecure());
    EXPECT_TRUE(target.IsSecure());
}

TYPED_TEST(YStringTypedTest, TextAssignedToASecureStringStaysSecure) {
    TypeParam target = Make<TypeParam>("old", true);
    // The source is a plain temporary; the secure state comes from the target alone.
    target = Make<TypeParam>("new");
    EXPECT_TRUE(target.IsSecure());
    EXPECT_EQ(Text(target), "new");
}

TYPED_TEST(YStringTypedTest, AppendingASecureStringMarksTheResult) {
    TypeParam result = Make<TypeParam>("user:");
    // Keeps the old buffer shared, so the append has to move to a new one. The mark belongs on
    // that new buffer and must not reach this string.
    const TypeParam before(result);
    result += Make<TypeParam>("password", true);
    EXPECT_TRUE(result.IsSecure());
    EXPECT_FALSE(before.IsSecure());
    EXPECT_EQ(Text(result), "user:password");

    // A secure right operand is enough to make the sum secure.
    const TypeParam sum = Make<TypeParam>("a") + Make<TypeParam>("b", true);
    EXPECT_TRUE(sum.IsSecure());
    EXPECT_EQ(Text(sum), "ab");
}

TYPED_TEST(YStringTypedTest, GrownAndUnsharedBuffersKeepTheFlag) {
    TypeParam secret = Make<TypeParam>("abc", true);
    // Makes the next append unshare as well as grow, so the flag has to pass through both.
    const TypeParam copy(secret);
    secret += Make<TypeParam>(std::string(200, 'z').c_str());
    EXPECT_TRUE(secret.IsSecure());
    secret.GetBuffer(500);
    EXPECT_TRUE(secret.IsSecure());
    // Cutting the length to zero must not fall back to a plain string.
    secret.ReleaseBuffer(0);
    EXPECT_TRUE(secret.IsSecure());
}

TYPED_TEST(YStringTypedTest, LeftOfASecureStringIsPlainUnlessWholeStringShared) {
    const TypeParam secret = Make<TypeParam>("secret", true);
    // Copying three of the six characters makes a new buffer, and that one starts out plain.
    const TypeParam part = secret.Left(3);
    EXPECT_FALSE(part.IsSecure());
    EXPECT_EQ(Text(part), "sec");

    // Asking for more than the length returns the string itself, so the result shares the secure
    // buffer and its flag.
    const TypeParam whole = secret.Left(10);
    EXPECT_EQ(BufferOf(whole), BufferOf(secret));
    EXPECT_TRUE(whole.IsSecure());
}

TYPED_TEST(YStringTypedTest, TrimmingASecureStringKeepsItSecure) {
    // The second text trims down to nothing, where the result must be a secure empty string and
    // not the plain one.
    for (const char* text : {"  secret  ", "    "}) {
        SCOPED_TRACE(text);
        TypeParam s = Make<TypeParam>(text, true);
        s.TrimRight();
        s.TrimLeft();
        EXPECT_TRUE(s.IsSecure());
    }
}

// --- wipe on free ------------------------------------------------------------------------

TYPED_TEST(YStringTypedTest, SecureBufferIsWipedBeforeItIsFreed) {
    using CharT = typename CharOf<TypeParam>::type;
    // Has to exist before the strings below, since it sees only blocks freed during its lifetime.
    // The inner braces end each string, and so free its buffer, before the checks.
    FreedBlocks recorder;
    { const TypeParam secret = Make<TypeParam>("hunter2-password", true); }
    ASSERT_EQ(recorder.freed().size(), 1u);
    EXPECT_TRUE(recorder.freed()[0].secure);
    EXPECT_TRUE(FreedBlocks::AllZero(recorder.freed()[0]));

    { const TypeParam plain = Make<TypeParam>("plain-visible"); }
    ASSERT_EQ(recorder.freed().size(), 2u);
    EXPECT_FALSE(recorder.freed()[1].secure);
    // Supplies the same characters in the width of the class under test. Finding them in the freed
    // block shows that a plain buffer keeps its content, so the zeros above do come from the wipe.
    const TypeParam probe = Make<TypeParam>("plain-visible");
    const CharT* chars = probe;
    EXPECT_TRUE(FreedBlocks::Holds(recorder.freed()[1],
                                   std::basic_string<CharT>(chars, probe.GetLength())));
}

TYPED_TEST(YStringTypedTest, SecureBufferReplacedByGrowthIsWiped) {
    TypeParam secret = Make<TypeParam>("pw", true);
    secret.Reserve(2);  // make sure the buffer is its own
    // Created after the setup, so that only the frees caused by the append are recorded.
    FreedBlocks recorder;
    secret += Make<TypeParam>(std::string(100, 'q').c_str());
    ASSERT_EQ(recorder.freed().size(), 2u);  // the old buffer and the appended temporary
    // Entry 0 is the outgrown buffer, because it is released inside the append, while the appended
    // temporary lives until the end of the statement.
    EXPECT_TRUE(recorder.freed()[0].secure);
    EXPECT_TRUE(FreedBlocks::AllZero(recorder.freed()[0]));
}

TYPED_TEST(YStringTypedTest, SharedBufferIsFreedOnceWithTheLastString) {
    FreedBlocks recorder;
    {
        const TypeParam a = Make<TypeParam>("shared", true);
        { const TypeParam b(a); }
        // The end of the inner string only lowers the count; the block must stay until the outer
        // one goes too.
        EXPECT_TRUE(recorder.freed().empty());
    }
    EXPECT_EQ(recorder.freed().size(), 1u);
}

// --- element and buffer access -------------------------------------------------------------

TYPED_TEST(YStringTypedTest, PositionsOutsideTheStringAreHarmless) {
    TypeParam s = Make<TypeParam>("abc");
    // Reads outside the text give 0 and writes there are ignored. Position 3 is the terminator,
    // which SetAt must not overwrite.
    EXPECT_EQ(s.GetAt(-1), 0);
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(s.GetAt(1), this->C('b'));
    s.SetAt(-1, this->C('x'));
    s.SetAt(3, this->C('x'));
    EXPECT_EQ(Text(s), "abc");
    // Positions are clamped to 0 through the length: 100 becomes 3, the terminator, and -4 becomes
    // 0. The pointers can be compared because the string is not shared, so the calls have no
    // reason to move it.
    EXPECT_EQ(s.GetBufferAt(100), s.GetBufferAt(3));
    EXPECT_EQ(*s.GetBufferAt(100), 0);
    EXPECT_EQ(s.GetBufferAt(-4), s.GetBufferAt(0));
}

TYPED_TEST(YStringTypedTest, GetBufferAndReleaseBuffer) {
    using CharT = typename CharOf<TypeParam>::type;
    TypeParam s;
    CharT* p = s.GetBuffer(10);
    for (char c : std::string("hello")) {
        *p++ = this->C(c);
    }
    // The loop wrote five characters and no terminator, so a length of 5 relies on the rest of the
    // requested room being zero.
    s.ReleaseBuffer();
    EXPECT_EQ(Text(s), "hello");

    s.GetBuffer(3);  // keeps the first three
    s.ReleaseBuffer();
    EXPECT_EQ(Text(s), "hel");

    s.GetBuffer(3)[3] = this->C('!');  // overwrites the terminator: the length stops at the room
    s.ReleaseBuffer();
    EXPECT_EQ(Text(s), "hel");

    s.ReleaseBuffer(50);  // longer than the room: grows, the new characters are NULs
    EXPECT_EQ(s.GetLength(), 50);
    // Growing to 50 must keep the old characters and not just provide zeroed room.
    EXPECT_EQ(s.GetAt(2), this->C('l'));
    EXPECT_EQ(s.GetAt(49), 0);
    s.ReleaseBuffer(2);
    EXPECT_EQ(Text(s), "he");
}

TYPED_TEST(YStringTypedTest, ReleaseBufferOnASharedStringUnsharesIt) {
    const TypeParam a = Make<TypeParam>("abcdef");
    TypeParam b(a);
    // Shortening counts as a change: done in the shared buffer it would cut the other string to
    // "ab" as well.
    b.ReleaseBuffer(2);
    EXPECT_EQ(Text(b), "ab");
    EXPECT_EQ(Text(a), "abcdef");
}

// --- appending -----------------------------------------------------------------------------

TYPED_TEST(YStringTypedTest, AppendingToItselfAndFromItsOwnBuffer) {
    TypeParam s = Make<TypeParam>("ab");
    // The source is the very buffer that may be replaced by the growth, so its characters must be
    // copied before it is released.
    s += s;
    EXPECT_EQ(Text(s), "abab");
    for (int i = 0; i < 6; ++i) {  // through several growths, in place and not
        // The pointer leads into the string's own buffer. The text starts with "abab", so position
        // 1 yields "ba" each time, and six rounds take the length from 4 to 16.
        s.Append(static_cast<const typename CharOf<TypeParam>::type*>(s) + 1, 2);
    }
    std::string expected = "abab";
    for (int i = 0; i < 6; ++i) {
        expected += "ba";
    }
    EXPECT_EQ(Text(s), expected);
}

TYPED_TEST(YStringTypedTest, AppendKinds) {
    TypeParam s = Make<TypeParam>("x");
    // An appended NUL is an ordinary character: it counts in the length, and later appends go
    // behind it.
    s += this->C('\0');
    EXPECT_EQ(s.GetLength(), 2);
    s += this->C('y');
    EXPECT_EQ(Text(s), std::string("x\0y", 3));
    const TypeParam tail = Make<TypeParam>("12345");
    // A count of 2 adds "12" and the call without one adds all of "12345"; null and a negative
    // count add nothing. That makes 3 + 2 + 5 = 10 characters.
    s.Append(tail, 2);
    s.Append(tail);
    s.Append(nullptr);
    s.Append(tail, -2);
    // The explicit 10 is needed because a string built from the bare literal would end at the NUL.
    EXPECT_EQ(Text(s), std::string("x\0y1212345", 10));
}

// --- case, slices and spans ----------------------------------------------------------------

TYPED_TEST(YStringTypedTest, CaseFoldsAsciiOnly) {
    // The narrow class holds each umlaut as two bytes and the wide one as a single unit. Neither
    // form may be touched by the case change.
    TypeParam s = Make<TypeParam>("MiXed 1\xC3\xA4\xC3\x84");  // a-umlaut, A-umlaut
    s.MakeUpper();
    EXPECT_EQ(Text(s), "MIXED 1\xC3\xA4\xC3\x84");
    s.MakeLower();
    EXPECT_EQ(Text(s), "mixed 1\xC3\xA4\xC3\x84");
}

TYPED_TEST(YStringTypedTest, Slices) {
    const TypeParam s = Make<TypeParam>("abcdef");
    struct Case {
        const char* name;
        TypeParam result;
        const char* expected;
        bool shared;
    };
    // The last column tells whether the result shares the buffer of the source. Left(6) yields the
    // whole text yet copies it, while Left(7), Right(9) and Mid(0) hand back the string itself. A
    // negative position is moved to 0 without shortening the count, so Mid(-2, 2) is "ab".
    const Case cases[] = {
        {"Left 0", s.Left(0), "", false},
        {"Left 2", s.Left(2), "ab", false},
        {"Left length", s.Left(6), "abcdef", false},
        {"Left beyond", s.Left(7), "abcdef", true},
        {"Left negative", s.Left(-1), "", false},
        {"Right 2", s.Right(2), "ef", false},
        {"Right 0", s.Right(0), "", false},
        {"Right beyond", s.Right(9), "abcdef", true},
        {"Right negative", s.Right(-3), "", false},
        {"Mid 0", s.Mid(0), "abcdef", true},
        {"Mid 2", s.Mid(2), "cdef", false},
        {"Mid at length", s.Mid(6), "", false},
        {"Mid past length", s.Mid(60), "", false},
        {"Mid negative", s.Mid(-2, 2), "ab", false},
        {"Mid count", s.Mid(1, 3), "bcd", false},
        {"Mid count beyond", s.Mid(4, 30), "ef", false},
        {"Mid count negative", s.Mid(1, -1), "", false},
        {"Mid position at length", s.Mid(6, 2), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(c.result), c.expected);
        // Compares two booleans, so the sharing is checked in both directions: expected and not
        // expected.
        EXPECT_EQ(BufferOf(c.result) == BufferOf(s), c.shared);
        EXPECT_FALSE(c.result.IsSecure());
    }
}

TYPED_TEST(YStringTypedTest, Spans) {
    const TypeParam s = Make<TypeParam>("123abc;def");
    const TypeParam digits = Make<TypeParam>("0123456789");
    const TypeParam semicolon = Make<TypeParam>(";");
    const TypeParam none;
    EXPECT_EQ(Text(s.SpanIncluding(digits)), "123");
    // The span has to begin at the first character. That is '1', so the ';' further on does not
    // matter.
    EXPECT_EQ(Text(s.SpanIncluding(semicolon)), "");
    EXPECT_EQ(Text(s.SpanIncluding(none)), "");
    EXPECT_EQ(Text(s.SpanExcluding(semicolon)), "123abc");
    EXPECT_EQ(Text(s.SpanExcluding(digits)), "");
    // With an empty set nothing stops the span. It covers the whole string, which is then shared
    // instead of copied.
    const TypeParam all = s.SpanExcluding(none);
    EXPECT_EQ(Text(all), "123abc;def");
    EXPECT_EQ(BufferOf(all), BufferOf(s));
}

TYPED_TEST(YStringTypedTest, Trim) {
    struct Case {
        const char* text;
        const char* right;
        const char* left;
    };
    // Each side is trimmed on its own copy, so the columns show one cut each: the right trim
    // leaves leading blanks alone, and the left trim leaves trailing ones. Blanks inside the text
    // stay.
    const Case cases[] = {
        {"  a b \t\r\n", "  a b", "a b \t\r\n"},
        {"\v\f x", "\v\f x", "x"},
        {"    ", "", ""},
        {"", "", ""},
        {"none", "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TypeParam right = Make<TypeParam>(c.text);
        right.TrimRight();
        EXPECT_EQ(Text(right), c.right);
        TypeParam left = Make<TypeParam>(c.text);
        left.TrimLeft();
        EXPECT_EQ(Text(left), c.left);
    }
    TypeParam spaces = Make<TypeParam>("   ");
    spaces.TrimRight();
    EXPECT_FALSE(spaces.IsSecure());
    // Text that trims away completely returns to the common empty buffer.
    EXPECT_EQ(BufferOf(spaces), BufferOf(TypeParam()));
}

TYPED_TEST(YStringTypedTest, UntrimmedStringKeepsItsBuffer) {
    const TypeParam original = Make<TypeParam>("word");
    TypeParam s(original);
    // With nothing to trim, neither call may unshare the string.
    s.TrimLeft();
    s.TrimRight();
    EXPECT_EQ(BufferOf(s), BufferOf(original));
}

// --- searching and comparing ----------------------------------------------------------------

TYPED_TEST(YStringTypedTest, Find) {
    const TypeParam s = Make<TypeParam>("abcabc");
    EXPECT_EQ(s.Find(this->C('c')), 2);
    EXPECT_EQ(s.Find(this->C('c'), 3), 5);
    EXPECT_EQ(s.Find(this->C('z')), -1);
    // A negative start searches from 0; a start beyond the end finds nothing.
    EXPECT_EQ(s.Find(this->C('a'), -5), 0);
    EXPECT_EQ(s.Find(this->C('a'), 100), -1);
    EXPECT_EQ(s.Find(Make<TypeParam>("ab")), 0);
    EXPECT_EQ(s.Find(Make<TypeParam>("ab"), 1), 3);
    EXPECT_EQ(s.Find(Make<TypeParam>("cab")), 2);
    EXPECT_EQ(s.Find(Make<TypeParam>("abcabcd")), -1);
    // Only one character is left from position 5, too few for "bc".
    EXPECT_EQ(s.Find(Make<TypeParam>("bc"), 5), -1);
    // An empty text is found right at the start position.
    EXPECT_EQ(s.Find(TypeParam(), 2), 2);
    EXPECT_EQ(s.ReverseFind(this->C('b')), 4);
    EXPECT_EQ(s.ReverseFind(this->C('q')), -1);
    // The earliest position in the string counts, not the order of the set: 'x' does not occur,
    // and 'c' is first at 2.
    EXPECT_EQ(s.FindOneOf(Make<TypeParam>("xc")), 2);
    EXPECT_EQ(s.FindOneOf(Make<TypeParam>("xyz")), -1);
    EXPECT_EQ(s.FindOneOf(TypeParam()), -1);
}

TYPED_TEST(YStringTypedTest, CompareNoCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // '[' and '{' differ by 0x20, just like a letter and its other case, so folding must be
    // limited to letters or "a[" would equal "A{". The pair "Z" and "a" sorts by the folded
    // letters, although the code of 'Z' is lower than that of 'a'.
    const Case cases[] = {
        {"abc", "ABCD", -1}, {"ABCD", "abc", 1}, {"abc", "ABC", 0}, {"", "", 0},
        {"", "a", -1},       {"abd", "ABC", 1},  {"a[", "A{", -1},  {"Z", "a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const TypeParam a = Make<TypeParam>(c.a);
        const TypeParam b = Make<TypeParam>(c.b);
        const int result = a.CompareNoCase(b);
        // Reduces the result to -1, 0 or 1, because only its sign is part of the contract.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        const int viaText =
            a.CompareNoCase(static_cast<const typename CharOf<TypeParam>::type*>(b));
        EXPECT_EQ((viaText > 0) - (viaText < 0), c.sign);
    }
}

TYPED_TEST(YStringTypedTest, ComparisonOperatorsAreCaseSensitive) {
    using CharT = typename CharOf<TypeParam>::type;
    const TypeParam word = Make<TypeParam>("word");
    const TypeParam upper = Make<TypeParam>("WORD");
    const TypeParam longer = Make<TypeParam>("words");
    // Points into the buffer of a const string, so it stays valid through the comparisons below,
    // which put the raw text on either side.
    const CharT* text = longer;
    EXPECT_FALSE(word == upper);
    EXPECT_TRUE(word != upper);
    EXPECT_TRUE(word == Make<TypeParam>("word"));
    EXPECT_TRUE(upper < word);  // 'W' sorts before 'w'
    EXPECT_TRUE(word < longer);
    EXPECT_TRUE(word <= longer);
    EXPECT_TRUE(longer > word);
    EXPECT_TRUE(longer >= longer);
    EXPECT_TRUE(word < text);
    EXPECT_TRUE(text > word);
    EXPECT_TRUE(text == longer);
    EXPECT_TRUE(longer == text);
    // A null pointer compares like an empty text: unequal to "word", equal to an empty string.
    EXPECT_FALSE(word == static_cast<const CharT*>(nullptr));
    EXPECT_TRUE(TypeParam() == static_cast<const CharT*>(nullptr));
}

TYPED_TEST(YStringTypedTest, ComparisonStopsAtAnEmbeddedTerminator) {
    TypeParam a = Make<TypeParam>("ab");
    a += this->C('\0');
    // Copied before the tails are added, so the strings agree up to the NUL and differ only behind
    // it, in 'x' and 'y'.
    TypeParam b(a);
    a += this->C('x');
    b += this->C('y');
    EXPECT_TRUE(a == b);
    TypeParam shorter = Make<TypeParam>("ab");
    EXPECT_TRUE(shorter < a);  // equal up to the shorter length: the shorter comes first
}

// --- replacing and removing --------------------------------------------------------------

TYPED_TEST(YStringTypedTest, ReplaceCharacter) {
    TypeParam s = Make<TypeParam>("a.b.c");
    EXPECT_EQ(s.Replace(this->C('.'), this->C('/')), 2);
    EXPECT_EQ(Text(s), "a/b/c");
    // Holds on to the buffer, so the next check can tell that a search without a match did not
    // unshare it.
    const TypeParam before(s);
    EXPECT_EQ(s.Replace(this->C('x'), this->C('y')), 0);
    EXPECT_EQ(BufferOf(s), BufferOf(before));

    TypeParam withNul = Make<TypeParam>("aa");
    // The NUL is appended separately because Make takes its text only up to the terminator.
    withNul += this->C('\0');
    withNul += this->C('a');
    EXPECT_EQ(withNul.Replace(this->C('a'), this->C('b')), 2);  // stops at the terminator
    EXPECT_EQ(Text(withNul), std::string("bb\0a", 4));
}

TYPED_TEST(YStringTypedTest, ReplaceText) {
    using CharT = typename CharOf<TypeParam>::type;
    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;  // null: remove
        int count;
        const char* expected;
    };
    // Matches are taken from left to right without overlap: "aaaa" holds two of "aa", and "aaa"
    // holds one with an 'a' left over. An empty old text matches nowhere. Null and "" as the new
    // text both remove the match.
    const Case cases[] = {
        {"a.b.c", ".", "::", 2, "a::b::c"},
        {"aaaa", "aa", "b", 2, "bb"},
        {"aaa", "aa", "x", 1, "xa"},
        {"one two one", "one", nullptr, 2, " two "},
        {"abc", "abc", "", 1, ""},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"x", "xx", "y", 0, "x"},
        {"", "a", "b", 0, ""},
        {"path/to/file", "/", "\\", 2, "path\\to\\file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.oldText);
        TypeParam s = Make<TypeParam>(c.text);
        // Shares the buffer, so a replacement has to unshare, and a row with count 0 can show that
        // the buffer was kept.
        const TypeParam before(s);
        const TypeParam oldText = Make<TypeParam>(c.oldText);
        const TypeParam newText = Make<TypeParam>(c.newText != nullptr ? c.newText : "");
        const CharT* replacement =
            c.newText != nullptr ? static_cast<const CharT*>(newText) : nullptr;
        EXPECT_EQ(s.Replace(oldText, replacement), c.count);
        EXPECT_EQ(Text(s), c.expected);
        if (c.count == 0) {
            EXPECT_EQ(BufferOf(s), BufferOf(before));
        }
    }
    // A null old text is treated as no match and not as an error.
    TypeParam nullOld = Make<TypeParam>("abc");
    EXPECT_EQ(nullOld.Replace(static_cast<const CharT*>(nullptr), nullptr), 0);
}

TYPED_TEST(YStringTypedTest, ReplaceTextInASecureStringStaysSecure) {
    TypeParam s = Make<TypeParam>("pass=old", true);
    // Both arguments are plain temporaries that live until the call has returned; the flag has to
    // come from the string being changed.
    EXPECT_EQ(s.Replace(Make<TypeParam>("old"), Make<TypeParam>("new")), 1);
    EXPECT_TRUE(s.IsSecure());
    EXPECT_EQ(Text(s), "pass=new");
}

TYPED_TEST(YStringTypedTest, Remove) {
    TypeParam s = Make<TypeParam>("banana");
    EXPECT_EQ(s.Remove(this->C('a')), 3);
    EXPECT_EQ(Text(s), "bnn");
    EXPECT_EQ(s.Remove(this->C('z')), 0);
    EXPECT_EQ(Text(s), "bnn");

    TypeParam withNul = Make<TypeParam>("xa");
    // Builds "xa", NUL, "y". Unlike a character replacement, which keeps what follows the NUL, a
    // removal drops the 'y' along with it.
    withNul += this->C('\0');
    withNul += this->C('y');
    EXPECT_EQ(withNul.Remove(this->C('a')), 1);
    EXPECT_EQ(Text(withNul), "x");  // the length is taken again up to the terminator
}

}  // namespace
