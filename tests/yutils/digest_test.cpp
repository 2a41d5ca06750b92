/*
 * Checks the MD4, MD5 and SHA-1 digests against published vectors and against themselves with the
 * input cut in different ways. DigestOf runs the whole sequence of create, reset, update and final
 * and returns hex text, which most tests here compare. The remaining tests call the functions
 * directly to pin down the refusals, the room that DigestFinal demands, and the reuse of one
 * context.
 */
#include "YUtils/Digest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string Hex(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0xd4 becomes "d4".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Returns the digest as hex text. A piece of 0 passes the data in one update; otherwise it is
// split, so 10 bytes with a piece of 7 go in as 7 and 3. The checks inside are EXPECT because
// ASSERT works only in functions that return void.
std::string DigestOf(int32_t type, std::string_view data, size_t piece = 0) {
    DigestContextPtr context;
    EXPECT_EQ(DigestCreate(&context, type), 0);
    DigestReset(*context);
    if (piece == 0) {
        DigestUpdate(*context, data.data(), data.size());
    } else {
        for (size_t at = 0; at < data.size(); at += piece) {
            DigestUpdate(*context, data.data() + at, std::min(piece, data.size() - at));
        }
    }
    uint8_t out[kDigestMaxLength];
    // The length goes in as the room available and comes back as the size of the digest, which Hex
    // then uses.
    size_t length = sizeof out;
    EXPECT_EQ(DigestFinal(*context, out, &length), 0);
    return Hex(out, length);
}

struct Vector {
    int32_t type;
    const char* input;
    const char* expected;
};

// The test suites of RFC 1320 (MD4), RFC 1321 (MD5) and FIPS 180 / RFC 3174 (SHA-1).
const Vector kVectors[] = {
    {kDigestMd4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {kDigestMd4, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {kDigestMd4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {kDigestMd4, "message digest", "d9130a8164549fe818874806e1c7014b"},
    {kDigestMd4, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {kDigestMd4, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4"},
    {kDigestMd4,
     "1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {kDigestMd5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {kDigestMd5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {kDigestMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {kDigestMd5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {kDigestMd5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {kDigestMd5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {kDigestMd5,
     "1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {kDigestSha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {kDigestSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {kDigestSha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    // 55 bytes: the padding and the length just fit in the last block.
    {kDigestSha1, "0123456701234567012345670123456701234567012345670123456",
     "adfc128b4a89c560e754c1659a6a90968b55490e"},
};

TEST(Digest, StandardVectors) {
    // Pieces of 7 do not divide the 64-byte block, so in the 80-byte inputs the piece covering
    // bytes 63 to 69 straddles two blocks.
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(std::to_string(v.type) + " '" + v.input + "'");
        EXPECT_EQ(DigestOf(v.type, v.input), v.expected);
        // The same bytes in uneven pieces must not change the digest.
        EXPECT_EQ(DigestOf(v.type, v.input, 7), v.expected);
    }
}

TEST(Digest, MillionAs) {
    const std::string input(1000000, 'a');
    EXPECT_EQ(DigestOf(kDigestSha1, input, 1000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Pieces of 999 leave a last update of one byte, as 1001 of them cover 999999.
    EXPECT_EQ(DigestOf(kDigestMd5, input, 999), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Digest, PaddingBoundaries) {
    // Lengths around the 56-byte padding limit and the block size, against one-piece digests.
    for (int32_t type : {kDigestMd4, kDigestMd5, kDigestSha1}) {
        // Padding needs one marker byte and eight length bytes. 55 + 1 + 8 fills a block of 64
        // exactly, while 56 spills into another; 119 and 120 repeat this one block later.
        for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
            const std::string input(n, 'x');
            EXPECT_EQ(DigestOf(type, input, 1), DigestOf(type, input)) << type << " " << n;
        }
    }
}

TEST(Digest, CreateRefusesUnknownTypesAndNullOutput) {
    DigestContextPtr context;
    EXPECT_EQ(DigestCreate(nullptr, kDigestMd5), -1);
    EXPECT_EQ(DigestCreate(&context, 0), -1);
    EXPECT_EQ(DigestCreate(&context, 4), -1);
    // The refused calls must leave the pointer empty.
    EXPECT_FALSE(context);
}

TEST(Digest, FinalNeedsRoomForTwentyBytesEvenForMd5) {
    DigestContextPtr context;
    ASSERT_EQ(DigestCreate(&context, kDigestMd5), 0);
    DigestReset(*context);
    uint8_t out[kDigestMaxLength];
    // 16 bytes would hold an MD5 digest, but the call demands 20 whatever the type.
    size_t length = 16;
    EXPECT_EQ(DigestFinal(*context, out, &length), -1);
    EXPECT_EQ(DigestFinal(*context, out, nullptr), -1);
    length = 20;
    // The refused calls above must not have used up the context, since the same one still finishes
    // here.
    EXPECT_EQ(DigestFinal(*context, out, &length), 0);
    EXPECT_EQ(length, 16u);
}

TEST(Digest, ConsecutiveDigestsOnOneContextAreIndependent) {
    for (int32_t type : {kDigestMd4, kDigestMd5, kDigestSha1}) {
        DigestContextPtr context;
        ASSERT_EQ(DigestCreate(&context, type), 0);
        DigestReset(*context);
        uint8_t out[kDigestMaxLength];
        size_t length = sizeof out;
        DigestUpdate(*context, "first", 5);
        ASSERT_EQ(DigestFinal(*context, out, &length), 0);
        // There is no DigestReset in between: DigestFinal itself must leave the context ready for
        // new data.
        DigestUpdate(*context, "abc", 3);
        // The first DigestFinal overwrote the length. For MD5 it is now 16, which the next call
        // would refuse.
        length = sizeof out;
        ASSERT_EQ(DigestFinal(*context, out, &length), 0);
        EXPECT_EQ(Hex(out, length), DigestOf(type, "abc")) << type;
    }
}

}  // namespace
