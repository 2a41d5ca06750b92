/*
 * Computes MD4 and MD5 digests over input that may arrive in pieces of any size. The public
 * functions are thin wrappers that hand Md4Blocks or Md5Blocks to the shared Update and Final,
 * which do the buffering, counting and padding. The bit count in MdState also tells how full the
 * partial block is, so no separate fill level is kept. Init must come before the first Update, and
 * Final ends the message by feeding its padding through Update.
 */
#include "YUtils/DigestMd.h"

#include <cstring>

#include "YUtils/DigestBytes.h"

namespace {

using BlockFunction = void (*)(uint32_t words[4], const uint8_t* data, size_t blocks);

// MD4 and MD5 start from the same four words. Clearing the bit count also empties the partial
// block, whose old bytes are then overwritten before they are read.
void StartWords(MdState& state) {
    state.words[0] = 0x67452301;
    state.words[1] = 0xefcdab89;
    state.words[2] = 0x98badcfe;
    state.words[3] = 0x10325476;
    state.bitCount = 0;
}

// Whole blocks are compressed straight from the caller's bytes; only a partial block is copied.
void Update(MdState& state, const uint8_t* data, size_t count, BlockFunction blocks) {
    // Bytes waiting in the block, taken from the count before this call adds to it: 80 bits give
    // 10 bytes. With 200 new bytes, 54 fill the block, 128 are compressed in place as two blocks
    // and the last 18 are kept.
    size_t used = static_cast<size_t>(state.bitCount >> 3) & 63;
    state.bitCount += static_cast<uint64_t>(count) << 3;
    if (used != 0) {
        const size_t room = 64 - used;
        // Strictly less: a count equal to `room` completes the block, which must be compressed
        // now, since the fill level computed from the count is then 0.
        if (count < room) {
            std::memcpy(state.block + used, data, count);
            return;
        }
        std::memcpy(state.block + used, data, room);
        blocks(state.words, state.block, 1);
        data += room;
        count -= room;
    }
    if (count >= 64) {
        blocks(state.words, data, count / 64);
        // Skips the whole blocks just compressed; this must use `count` before the next line cuts
        // it down to the remainder.
        data += count & ~size_t{63};
        count &= 63;
    }
    if (count != 0) {
        std::memcpy(state.block, data, count);
    }
}

void Final(MdState& state, uint8_t digest[16], BlockFunction blocks) {
    uint8_t length[8];
    // The length is saved before padding, because the Update calls below advance bitCount and the
    // digest must cover the message's own length. Both algorithms store it low word first.
    StoreLe32(length, static_cast<uint32_t>(state.bitCount));
    StoreLe32(length + 4, static_cast<uint32_t>(state.bitCount >> 32));
    const size_t used = static_cast<size_t>(state.bitCount >> 3) & 63;
    // One 0x80 byte followed by 63 zeros, enough for the longest padding, which is 64 bytes when
    // `used` is 56.
    static constexpr uint8_t kPadding[64] = {0x80};
    // Pads until 8 bytes are left in a block, with at least one byte of padding. A 3-byte message
    // gets 53 bytes, reaching 56; with 60 bytes used there is no room for the length, so 60 more
    // run into the next block and reach 120. The 8 length bytes then complete the block, so
    // nothing stays buffered.
    Update(state, kPadding, used < 56 ? 56 - used : 120 - used, blocks);
    Update(state, length, 8, blocks);
    for (int i = 0; i < 4; ++i) {
        StoreLe32(digest + 4 * i, state.words[i]);
    }
}

// ---- MD4 ----

inline uint32_t Md4F(uint32_t x, uint32_t y, uint32_t z) {
    // Bitwise choice: where a bit of x is set the result takes y's bit, otherwise z's.
    return (x & y) | (~x & z);
}
inline uint32_t Md4G(uint32_t x, uint32_t y, uint32_t z) {
    // Bitwise majority: a result bit is set when at least two of the three inputs have it set.
    return (x & y) | (x & z) | (y & z);
}
inline uint32_t Md4H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}

// Only the first word changes. Callers rotate the argument order instead of moving values between
// variables, and after four steps each name is back in its place. The shift must stay within 1 to
// 31, as RotateLeft also shifts right by 32 minus it.
#define MD4_STEP(f, a, b, c, d, x, s, k) a = RotateLeft(a + f(b, c, d) + (x) + (k), s)

// Runs three rounds of 16 steps on each block. The four words stay in locals across blocks and are
// stored once at the end, so zero blocks would leave the state unchanged.
void Md4Blocks(uint32_t words[4], const uint8_t* data, size_t blocks) {
    uint32_t a = words[0], b = words[1], c = words[2], d = words[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = LoadLe32(data + 4 * i);
        }
        // Kept for the additions after the rounds, which chain this block onto the result of the
        // ones before it.
        const uint32_t aa = a, bb = b, cc = c, dd = d;
        for (int i = 0; i < 16; i += 4) {
            MD4_STEP(Md4F, a, b, c, d, x[i], 3, 0);
            MD4_STEP(Md4F, d, a, b, c, x[i + 1], 7, 0);
            MD4_STEP(Md4F, c, d, a, b, x[i + 2], 11, 0);
            MD4_STEP(Md4F, b, c, d, a, x[i + 3], 19, 0);
        }
        // Walks the message words by column: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
        for (int i = 0; i < 4; ++i) {
            MD4_STEP(Md4G, a, b, c, d, x[i], 3, 0x5a827999);
            MD4_STEP(Md4G, d, a, b, c, x[i + 4], 5, 0x5a827999);
            MD4_STEP(Md4G, c, d, a, b, x[i + 8], 9, 0x5a827999);
            MD4_STEP(Md4G, b, c, d, a, x[i + 12], 13, 0x5a827999);
        }
        // Starting indices for the third round, which takes words 0, 8, 4, 12, then 2, 10, 6, 14,
        // then the same pattern from 1 and from 3.
        static constexpr int kOrder[4] = {0, 2, 1, 3};
        for (int i : kOrder) {
            MD4_STEP(Md4H, a, b, c, d, x[i], 3, 0x6ed9eba1);
            MD4_STEP(Md4H, d, a, b, c, x[i + 8], 9, 0x6ed9eba1);
            MD4_STEP(Md4H, c, d, a, b, x[i + 4], 11, 0x6ed9eba1);
            MD4_STEP(Md4H, b, c, d, a, x[i + 12], 15, 0x6ed9eba1);
        }
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    words[0] = a;
    words[1] = b;
    words[2] = c;
    words[3] = d;
}

// ---- MD5 ----

// Rounds written out with constant message indices, so every word stays in a register.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Equals (x & z) | (y & ~z) with one operation fewer: where z is set, the two y terms cancel and
// leave x; elsewhere y remains.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Unlike MD4_STEP, this adds b after the rotation. The arguments are rotated from step to step in
// the same way.
#define MD5_STEP(f, a, b, c, d, x, s, k) a = b + RotateLeft(a + f(b, c, d) + (x) + (k), s)

// Works as Md4Blocks does, but with four rounds and a separate constant for each step. Index,
// shift and constant belong together on their line, so changing one of them alters every digest.
void Md5Blocks(uint32_t words[4], const uint8_t* data, size_t blocks) {
    uint32_t a = words[0], b = words[1], c = words[2], d = words[3];
    for (; blocks > 0; --blocks, data += 64) {
        const uint32_t x0 = LoadLe32(data), x1 = LoadLe32(data + 4), x2 = LoadLe32(data + 8),
                       x3 = LoadLe32(data + 12), x4 = LoadLe32(data + 16), x5 = LoadLe32(data + 20),
                       x6 = LoadLe32(data + 24), x7 = LoadLe32(data + 28), x8 = LoadLe32(data + 32),
                       x9 = LoadLe32(data + 36), x10 = LoadLe32(data + 40),
                       x11 = LoadLe32(data + 44), x12 = LoadLe32(data + 48),
                       x13 = LoadLe32(data + 52), x14 = LoadLe32(data + 56),
                       x15 = LoadLe32(data + 60);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // The first round takes the message words in order.
        MD5_STEP(MD5_F, a, b, c, d, x0, 7, 0xd76aa478);
        MD5_STEP(MD5_F, d, a, b, c, x1, 12, 0xe8c7b756);
        MD5_STEP(MD5_F, c, d, a, b, x2, 17, 0x242070db);
        MD5_STEP(MD5_F, b, c, d, a, x3, 22, 0xc1bdceee);
        MD5_STEP(MD5_F, a, b, c, d, x4, 7, 0xf57c0faf);
        MD5_STEP(MD5_F, d, a, b, c, x5, 12, 0x4787c62a);
        MD5_STEP(MD5_F, c, d, a, b, x6, 17, 0xa8304613);
        MD5_STEP(MD5_F, b, c, d, a, x7, 22, 0xfd469501);
        MD5_STEP(MD5_F, a, b, c, d, x8, 7, 0x698098d8);
        MD5_STEP(MD5_F, d, a, b, c, x9, 12, 0x8b44f7af);
        MD5_STEP(MD5_F, c, d, a, b, x10, 17, 0xffff5bb1);
        MD5_STEP(MD5_F, b, c, d, a, x11, 22, 0x895cd7be);
        MD5_STEP(MD5_F, a, b, c, d, x12, 7, 0x6b901122);
        MD5_STEP(MD5_F, d, a, b, c, x13, 12, 0xfd987193);
        MD5_STEP(MD5_F, c, d, a, b, x14, 17, 0xa679438e);
        MD5_STEP(MD5_F, b, c, d, a, x15, 22, 0x49b40821);

        // The second round starts at word 1 and moves on by 5 modulo 16: 1, 6, 11, 0, 5.
        MD5_STEP(MD5_G, a, b, c, d, x1, 5, 0xf61e2562);
        MD5_STEP(MD5_G, d, a, b, c, x6, 9, 0xc040b340);
        MD5_STEP(MD5_G, c, d, a, b, x11, 14, 0x265e5a51);
        MD5_STEP(MD5_G, b, c, d, a, x0, 20, 0xe9b6c7aa);
        MD5_STEP(MD5_G, a, b, c, d, x5, 5, 0xd62f105d);
        MD5_STEP(MD5_G, d, a, b, c, x10, 9, 0x02441453);
        MD5_STEP(MD5_G, c, d, a, b, x15, 14, 0xd8a1e681);
        MD5_STEP(MD5_G, b, c, d, a, x4, 20, 0xe7d3fbc8);
        MD5_STEP(MD5_G, a, b, c, d, x9, 5, 0x21e1cde6);
        MD5_STEP(MD5_G, d, a, b, c, x14, 9, 0xc33707d6);
        MD5_STEP(MD5_G, c, d, a, b, x3, 14, 0xf4d50d87);
        MD5_STEP(MD5_G, b, c, d, a, x8, 20, 0x455a14ed);
        MD5_STEP(MD5_G, a, b, c, d, x13, 5, 0xa9e3e905);
        MD5_STEP(MD5_G, d, a, b, c, x2, 9, 0xfcefa3f8);
        MD5_STEP(MD5_G, c, d, a, b, x7, 14, 0x676f02d9);
        MD5_STEP(MD5_G, b, c, d, a, x12, 20, 0x8d2a4c8a);

        // The third round starts at word 5 and moves on by 3 modulo 16: 5, 8, 11, 14, 1.
        MD5_STEP(MD5_H, a, b, c, d, x5, 4, 0xfffa3942);
        MD5_STEP(MD5_H, d, a, b, c, x8, 11, 0x8771f681);
        MD5_STEP(MD5_H, c, d, a, b, x11, 16, 0x6d9d6122);
        MD5_STEP(MD5_H, b, c, d, a, x14, 23, 0xfde5380c);
        MD5_STEP(MD5_H, a, b, c, d, x1, 4, 0xa4beea44);
        MD5_STEP(MD5_H, d, a, b, c, x4, 11, 0x4bdecfa9);
        MD5_STEP(MD5_H, c, d, a, b, x7, 16, 0xf6bb4b60);
        MD5_STEP(MD5_H, b, c, d, a, x10, 23, 0xbebfbc70);
        MD5_STEP(MD5_H, a, b, c, d, x13, 4, 0x289b7ec6);
        MD5_STEP(MD5_H, d, a, b, c, x0, 11, 0xeaa127fa);
        MD5_STEP(MD5_H, c, d, a, b, x3, 16, 0xd4ef3085);
        MD5_STEP(MD5_H, b, c, d, a, x6, 23, 0x04881d05);
        MD5_STEP(MD5_H, a, b, c, d, x9, 4, 0xd9d4d039);
        MD5_STEP(MD5_H, d, a, b, c, x12, 11, 0xe6db99e5);
        MD5_STEP(MD5_H, c, d, a, b, x15, 16, 0x1fa27cf8);
        MD5_STEP(MD5_H, b, c, d, a, x2, 23, 0xc4ac5665);

        // The fourth round starts at word 0 and moves on by 7 modulo 16: 0, 7, 14, 5, 12.
        MD5_STEP(MD5_I, a, b, c, d, x0, 6, 0xf4292244);
        MD5_STEP(MD5_I, d, a, b, c, x7, 10, 0x432aff97);
        MD5_STEP(MD5_I, c, d, a, b, x14, 15, 0xab9423a7);
        MD5_STEP(MD5_I, b, c, d, a, x5, 21, 0xfc93a039);
        MD5_STEP(MD5_I, a, b, c, d, x12, 6, 0x655b59c3);
        MD5_STEP(MD5_I, d, a, b, c, x3, 10, 0x8f0ccc92);
        MD5_STEP(MD5_I, c, d, a, b, x10, 15, 0xffeff47d);
        MD5_STEP(MD5_I, b, c, d, a, x1, 21, 0x85845dd1);
        MD5_STEP(MD5_I, a, b, c, d, x8, 6, 0x6fa87e4f);
        MD5_STEP(MD5_I, d, a, b, c, x15, 10, 0xfe2ce6e0);
        MD5_STEP(MD5_I, c, d, a, b, x6, 15, 0xa3014314);
        MD5_STEP(MD5_I, b, c, d, a, x13, 21, 0x4e0811a1);
        MD5_STEP(MD5_I, a, b, c, d, x4, 6, 0xf7537e82);
        MD5_STEP(MD5_I, d, a, b, c, x11, 10, 0xbd3af235);
        MD5_STEP(MD5_I, c, d, a, b, x2, 15, 0x2ad7d2bb);
        MD5_STEP(MD5_I, b, c, d, a, x9, 21, 0xeb86d391);

        // Unsigned addition wraps modulo 2^32, as the algorithm requires.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    words[0] = a;
    words[1] = b;
    words[2] = c;
    words[3] = d;
}

}  // namespace

void Md4Init(MdState& state) {
    StartWords(state);
}

void Md4Update(MdState& state, const uint8_t* data, size_t count) {
    Update(state, data, count, Md4Blocks);
}

void Md4Final(MdState& state, uint8_t digest[16]) {
    Final(state, digest, Md4Blocks);
}

void Md5Init(MdState& state) {
    StartWords(state);
}

void Md5Update(MdState& state, const uint8_t* data, size_t count) {
    Update(state, data, count, Md5Blocks);
}

void Md5Final(MdState& state, uint8_t digest[16]) {
    Final(state, digest, Md5Blocks);
}
