// One-time passwords: RFC 2289's appendix C vectors, the challenge parser on server texts, and
// the refusals that keep a hostile challenge from costing minutes of digesting.

#include "src/connection/ftp/OneTimePassword.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/connection/ftp/MessageDigest.h"
#include "src/connection/ftp/OtpDictionary.h"

namespace {

// One row: the four inputs of Compute and the two forms of its answer. The answer has 64 bits;
// `hex` writes them as 16 digits without blanks, `words` as six dictionary words, so both columns
// must change together.
struct OtpVector {
    const char* algorithm;
    const char* passPhrase;
    const char* seed;
    int64_t sequence;
    const char* hex;
    const char* words;
};

// RFC 2289, appendix C. The seeds in mixed case are lowered before digesting.
const OtpVector kRfc2289[] = {
    {"md4", "This is a test.", "TeSt", 0, "D1854218EBBB0B51", "ROME MUG FRED SCAN LIVE LACE"},
    {"md4", "This is a test.", "TeSt", 1, "63473EF01CD0B444", "CARD SAD MINI RYE COL KIN"},
    {"md4", "This is a test.", "TeSt", 99, "C5E612776E6C237A", "NOTE OUT IBIS SINK NAVE MODE"},
    {"md4", "AbCdEfGhIjK", "alpha1", 0, "50076F47EB1ADE4E", "AWAY SEN ROOK SALT LICE MAP"},
    {"md4", "AbCdEfGhIjK", "alpha1", 1, "65D20D1949B5F7AB", "CHEW GRIM WU HANG BUCK SAID"},
    {"md4", "AbCdEfGhIjK", "alpha1", 99, "D150C82CCE6F62D1", "ROIL FREE COG HUNK WAIT COCA"},
    {"md4", "OTP's are good", "correct", 0, "849C79D4F6F55388", "FOOL STEM DONE TOOL BECK NILE"},
    {"md4", "OTP's are good", "correct", 1, "8C0992FB250847B1", "GIST AMOS MOOT AIDS FOOD SEEM"},
    {"md4", "OTP's are good", "correct", 99, "3F3BF4B4145FD74B", "TAG SLOW NOV MIN WOOL KENO"},
    {"md5", "This is a test.", "TeSt", 0, "9E876134D90499DD", "INCH SEA ANNE LONG AHEM TOUR"},
    {"md5", "This is a test.", "TeSt", 1, "7965E05436F5029F", "EASE OIL FUM CURE AWRY AVIS"},
    {"md5", "This is a test.", "TeSt", 99, "50FE1962C4965880", "BAIL TUFT BITS GANG CHEF THY"},
    {"md5", "AbCdEfGhIjK", "alpha1", 0, "87066DD9644BF206", "FULL PEW DOWN ONCE MORT ARC"},
    {"md5", "AbCdEfGhIjK", "alpha1", 1, "7CD34C1040ADD14B", "FACT HOOF AT FIST SITE KENT"},
    {"md5", "AbCdEfGhIjK", "alpha1", 99, "5AA37A81F212146C", "BODE HOP JAKE STOW JUT RAP"},
    {"md5", "OTP's are good", "correct", 0, "F205753943DE4CF9", "ULAN NEW ARMY FUSE SUIT EYED"},
    {"md5", "OTP's are good", "correct", 1, "DDCDAC956F234937", "SKIM CULT LOB SLAM POE HOWL"},
    {"md5", "OTP's are good", "correct", 99, "B203E28FA525BE47", "LONG IVY JULY AJAR BOND LEE"},
    {"sha1", "This is a test.", "TeSt", 0, "BB9E6AE1979D8FF4", "MILT VARY MAST OK SEES WENT"},
    {"sha1", "This is a test.", "TeSt", 1, "63D936639734385B", "CART OTTO HIVE ODE VAT NUT"},
    {"sha1", "This is a test.", "TeSt", 99, "87FEC7768B73CCF9", "GAFF WAIT SKID GIG SKY EYED"},
    {"sha1", "AbCdEfGhIjK", "alpha1", 0, "AD85F658EBE383C9", "LEST OR HEEL SCOT ROB SUIT"},
    {"sha1", "AbCdEfGhIjK", "alpha1", 1, "D07CE229B5CF119B", "RITE TAKE GELD COST TUNE RECK"},
    {"sha1", "AbCdEfGhIjK", "alpha1", 99, "27BC71035AAF3DC6", "MAY STAR TIN LYON VEDA STAN"},
    {"sha1", "OTP's are good", "correct", 0, "D51F3E99BF8E6F0B", "RUST WELT KICK FELL TAIL FRAU"},
    {"sha1", "OTP's are good", "correct", 1, "82AEB52D943774E4", "FLIT DOSE ALSO MEW DRUM DEFY"},
    {"sha1", "OTP's are good", "correct", 99, "4F296A74FE1567EC", "AURA ALOE HURL WING BERG WAIT"},
};

TEST(OneTimePassword, Rfc2289Vectors) {
    for (const OtpVector& v : kRfc2289) {
        // A failing ASSERT ends the whole test and leaves the later rows unrun, so the trace has
        // to say which vector stopped it.
        SCOPED_TRACE(std::string(v.algorithm) + " " + v.seed + " " + std::to_string(v.sequence));
        OneTimePassword otp;
        // The getters are read only after Compute returned 0; the values compared below mean
        // nothing after a refusal.
        ASSERT_EQ(otp.Compute(v.algorithm, v.passPhrase, v.seed, v.sequence), 0) << otp.GetError();
        EXPECT_EQ(otp.GetHexString(), v.hex);
        EXPECT_EQ(otp.GetSixWords(), v.words);
    }
}

// A word stands for its position in the table, so one entry lost or added shifts the words behind
// it and gives wrong passwords with no error. Checking the first, the 572nd and the last entry
// catches such a shift.
TEST(OneTimePassword, DictionaryIsCompiledIn) {
    EXPECT_EQ(kOtpDictionary.front(), "A");
    EXPECT_EQ(kOtpDictionary[571], "ABED");  // the first four-letter word
    EXPECT_EQ(kOtpDictionary.back(), "YOKE");
}

// Builds the expected password by hand from a single MD5 digest, to pin that sequence 0 means one
// digest and a fold, not zero digests. Each further count in the sequence adds one more round in
// Compute.
TEST(OneTimePassword, SequenceZeroDigestsOnce) {
    MessageDigest digest;
    ASSERT_EQ(digest.SetType(2), 0);
    // Seed first, then pass phrase, with nothing between them: 6 + 11 = 17 characters. The seed is
    // written in lower case here because Compute lowers it before digesting.
    ASSERT_EQ(digest.Digest("ke1234pass phrase", 17), 0);
    std::string folded;
    char hex[3];
    for (int i = 0; i < 8; ++i) {
        // Folding halves the 16 digest bytes to 8: byte 0 is XORed with byte 8, byte 1 with byte
        // 9, up to 7 with 15. `hex` needs three characters, two digits and the terminator.
        std::snprintf(hex, sizeof hex, "%02X", digest.GetByte(i) ^ digest.GetByte(i + 8));
        folded += hex;
    }
    OneTimePassword otp;
    // Upper case on purpose in the algorithm and the seed: both must give the same result as "md5"
    // and "ke1234". The pass phrase keeps its case.
    ASSERT_EQ(otp.Compute("MD5", "pass phrase", "KE1234", 0), 0);
    EXPECT_EQ(otp.GetHexString(), folded);
}

// For rows with `parsed` false the other columns are fillers and are not compared.
struct ParseCase {
    const char* text;
    bool parsed;
    const char* algorithm;
    int64_t sequence;
    const char* seed;
};

// The parser reads but does not judge: -1 and 2147483648 come through as they are, and a number
// too large for 64 bits stops at INT64_MAX instead of wrapping to a harmless one. Refusing such
// values is left to Compute.
TEST(OneTimePassword, ParseChallengeTable) {
    const ParseCase cases[] = {
        {"331 Response to otp-md5 499 ke1234 ext required for skey.", true, "md5", 499, "ke1234"},
        {"331 otp-sha1 95 sd8253, password please", true, "sha1", 95, "sd8253"},
        {"331 Challenge: otp-md4 7 ke1234.", true, "md4", 7, "ke1234"},  // dot cut off
        {"331 otp-md5\t12\tab12 ext", true, "md5", 12, "ab12"},
        {"331 otp-MD5 3 x", true, "MD5", 3, "x"},
        {"331 otp-md5 2147483648 ke1234 ext", true, "md5", 2147483648LL, "ke1234"},
        {"331 otp-md5 99999999999999999999999999 ke1234", true, "md5", INT64_MAX, "ke1234"},
        {"331 otp-md5 -1 ke1234", true, "md5", -1, "ke1234"},
        {"331 otp-md5 5 .ke", true, "md5", 5, ""},  // parsed; Compute refuses the empty seed
        {"331 Password required for alice.", false, "", 0, ""},
        {"331 OTP-md5 499 ke1234", false, "", 0, ""},  // "otp-" is case-sensitive
        {"331 otp-md5 ke1234 499", false, "", 0, ""},  // no number where it must be
        {"331 otp-md5 499", false, "", 0, ""},
        {"331 otp-md5 499   ", false, "", 0, ""},
        {"331 otp-", false, "", 0, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string algorithm;
        std::string seed;
        int64_t sequence = 0;
        ASSERT_EQ(OneTimePassword::ParseChallenge(c.text, algorithm, sequence, seed), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(algorithm, c.algorithm);
            EXPECT_EQ(sequence, c.sequence);
            EXPECT_EQ(seed, c.seed);
        }
    }
}

// This check is wider than ParseChallenge: case is ignored, "s/key" counts too, and the sequence
// and seed may be absent. The algorithm must still be a known one and a whole word, so "otp-md6"
// and "otp-md5x" do not count.
TEST(OneTimePassword, NamesChallengeInAnyForm) {
    const struct {
        const char* text;
        bool names;
    } cases[] = {
        {"331 Response to otp-md5 499 ke1234 ext required.", true},
        {"331 otp-md5 5", true},
        {"331 otp-md5", true},
        {"331 otp-sha1", true},
        {"331 Challenge: OTP-MD4 7 ke1234.", true},
        {"331 s/key 99 ke1234", true},
        {"331 S/Key challenge", true},
        {"331 otp-\f sha1 7 ke1234", true},  // read as ParseChallenge reads it
        {"331 otp-md6 99 ke1234", false},
        {"331 Password required for alice.", false},
        {"331 Password required for otp-admin.", false},
        {"331 Password required for otp-md5x.", false},
        {"331 otp-", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneTimePassword::NamesChallenge(c.text), c.names) << c.text;
    }
}

// The tokens are cut at one character over the limit, not at the limit. The extra character keeps
// an overlong seed recognisable, so Compute refuses it instead of working with a shortened seed
// the server did not send.
TEST(OneTimePassword, LongTokensAreBoundedAndRefused) {
    const std::string text =
        "331 otp-" + std::string(100000, 'm') + " 5 " + std::string(100000, 's') + " ext";
    std::string algorithm;
    std::string seed;
    int64_t sequence = 0;
    ASSERT_TRUE(OneTimePassword::ParseChallenge(text, algorithm, sequence, seed));
    EXPECT_EQ(algorithm.size(), OneTimePassword::kMaxTokenLength + 1);
    EXPECT_EQ(seed.size(), OneTimePassword::kMaxTokenLength + 1);
    OneTimePassword otp;
    // Algorithm, pass phrase and sequence are all acceptable here, which leaves the seed as the
    // reason for the refusal.
    EXPECT_EQ(otp.Compute("md5", "pw", seed, sequence), -1);
}

// `why` is a fragment looked for inside the error text, so a message may be reworded as long as it
// still names the cause.
struct RefusalCase {
    const char* algorithm;
    std::string passPhrase;
    std::string seed;
    int64_t sequence;
    const char* why;
};

// Each row breaks one rule and keeps the others, so the error must name that rule. With a seed of
// 16 characters, a pass phrase of 497 makes 513 in total and is refused, while the 496 used at the
// end make 512 and pass.
TEST(OneTimePassword, ComputeRefusals) {
    const RefusalCase cases[] = {
        {"sha-1", "pw", "ke1234", 5, "algorithm"},
        {"md2", "pw", "ke1234", 5, "algorithm"},
        {"md5", "pw", "", 5, "seed is empty"},
        {"md5", "pw", std::string(17, 'a'), 5, "longer than 16"},
        {"md5", std::string(497, 'p'), std::string(16, 'a'), 5, "pass phrase"},
        {"md5", "pw", "ke1234", -1, "sequence"},
        {"md5", "pw", "ke1234", OneTimePassword::kMaxSequence + 1, "sequence"},
        {"md5", "pw", "ke1234", 2147483648LL, "sequence"},
        {"md5", "pw", "ke1234", INT64_MAX, "sequence"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm) + " " + std::to_string(c.sequence));
        // A new object for each row, so that an error text left by the row before cannot satisfy
        // the search.
        OneTimePassword otp;
        EXPECT_EQ(otp.Compute(c.algorithm, c.passPhrase, c.seed, c.sequence), -1);
        EXPECT_NE(otp.GetError().find(c.why), std::string::npos) << otp.GetError();
    }
    // The longest seed, the longest pass phrase that fits beside it and the highest sequence must
    // be accepted together; a limit that is off by one fails here.
    OneTimePassword edge;
    EXPECT_EQ(edge.Compute("md5", std::string(496, 'p'), std::string(16, 'a'),
                           OneTimePassword::kMaxSequence),
              0);
}

// Types 1, 2 and 3 are accepted, and 0 and 4 lie just outside. Until Digest has run for the chosen
// type there is no length and no hex text, which the two checks after SetType(3) pin.
TEST(MessageDigest, TypesLengthsAndHex) {
    MessageDigest digest;
    EXPECT_EQ(digest.SetType(0), -1);
    EXPECT_EQ(digest.SetType(4), -1);
    ASSERT_EQ(digest.SetType(3), 0);
    EXPECT_EQ(digest.GetLength(), -1);
    EXPECT_EQ(digest.GetHexString(), "");
    ASSERT_EQ(digest.Digest("abc", 3), 0);
    EXPECT_EQ(digest.GetLength(), 20);
    EXPECT_EQ(digest.GetHexString(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    ASSERT_EQ(digest.Digest("abc", 3), 0);  // the context started again
    EXPECT_EQ(digest.GetHexString(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // Changing the type of a used object must drop the old algorithm and its length: 20 bytes
    // before, 16 now.
    ASSERT_EQ(digest.SetType(1), 0);
    ASSERT_EQ(digest.Digest("abc", 3), 0);
    EXPECT_EQ(digest.GetLength(), 16);
    EXPECT_EQ(digest.GetHexString(), "A448017AAF21D8525FC10AE87AA6729D");
}

}  // namespace
