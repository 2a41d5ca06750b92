/*
 * Hashes a message piece by piece: Sha1Init sets the starting words, Sha1Update counts bits and
 * runs full blocks through Sha1Blocks, and Sha1Final pads the rest and writes the digest. Full
 * blocks are compressed straight from the caller's memory when nothing is buffered; only a partial
 * block is copied into the state, to be completed by a later call. Between calls blockIndex stays
 * below 64, so Sha1Final has room for its first padding byte. The first error stays in the state
 * until Sha1Init runs again.
 */
#include "YUtils/DigestSha1.h"

#include <cstring>
#include <limits>

#include "YUtils/DigestBytes.h"

namespace {

// The schedule lives in a 16-word ring; step t needs words t-3, t-8, t-14 and t-16.
#define SHA1_W(t) \
    (w[(t)&15] =  \
         RotateLeft(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))

// Picks bits: where b has a 1 the bit comes from c, elsewhere from d. With b=1100, c=1010, d=0110
// the result is 1010.
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// Majority: a result bit is 1 when at least two of the three inputs have it set.
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// Changes only e and b. The five values are not shifted along after a step; the next step is given
// the letters rotated by one place instead.
#define SHA1_STEP(f, k, a, b, c, d, e, x)               \
    do {                                                \
        e += RotateLeft(a, 5) + f(b, c, d) + (x) + (k); \
        b = RotateLeft(b, 30);                          \
    } while (0)

// Five steps bring the letters back to their first places, so groups can follow one another with
// no moves between them.
#define SHA1_FIVE(f, k, t, x)                   \
    SHA1_STEP(f, k, a, b, c, d, e, x(t));       \
    SHA1_STEP(f, k, e, a, b, c, d, x((t) + 1)); \
    SHA1_STEP(f, k, d, e, a, b, c, x((t) + 2)); \
    SHA1_STEP(f, k, c, d, e, a, b, x((t) + 3)); \
    SHA1_STEP(f, k, b, c, d, e, a, x((t) + 4))

#define SHA1_IN(t) (w[t])

}  // namespace

void Sha1Blocks(uint32_t words[5], const uint8_t* data, size_t blocks) {
    uint32_t a = words[0], b = words[1], c = words[2], d = words[3], e = words[4];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBe32(data + 4 * i);
        }
        // Kept because the block's result is added to the values it started from.
        const uint32_t aa = a, bb = b, cc = c, dd = d, ee = e;
        SHA1_FIVE(SHA1_F1, 0x5a827999, 0, SHA1_IN);
        SHA1_FIVE(SHA1_F1, 0x5a827999, 5, SHA1_IN);
        SHA1_FIVE(SHA1_F1, 0x5a827999, 10, SHA1_IN);
        // Step 15 is the last to read a loaded word unchanged. From 16 on, SHA1_W overwrites the
        // ring, so the steps must run in order and evaluate each word once: step 16 replaces w[0]
        // using w[13], w[8], w[2] and the old w[0].
        SHA1_STEP(SHA1_F1, 0x5a827999, a, b, c, d, e, w[15]);
        SHA1_STEP(SHA1_F1, 0x5a827999, e, a, b, c, d, SHA1_W(16));
        SHA1_STEP(SHA1_F1, 0x5a827999, d, e, a, b, c, SHA1_W(17));
        SHA1_STEP(SHA1_F1, 0x5a827999, c, d, e, a, b, SHA1_W(18));
        SHA1_STEP(SHA1_F1, 0x5a827999, b, c, d, e, a, SHA1_W(19));
        SHA1_FIVE(SHA1_F2, 0x6ed9eba1, 20, SHA1_W);
        SHA1_FIVE(SHA1_F2, 0x6ed9eba1, 25, SHA1_W);
        SHA1_FIVE(SHA1_F2, 0x6ed9eba1, 30, SHA1_W);
        SHA1_FIVE(SHA1_F2, 0x6ed9eba1, 35, SHA1_W);
        SHA1_FIVE(SHA1_F3, 0x8f1bbcdc, 40, SHA1_W);
        SHA1_FIVE(SHA1_F3, 0x8f1bbcdc, 45, SHA1_W);
        SHA1_FIVE(SHA1_F3, 0x8f1bbcdc, 50, SHA1_W);
        SHA1_FIVE(SHA1_F3, 0x8f1bbcdc, 55, SHA1_W);
        SHA1_FIVE(SHA1_F2, 0xca62c1d6, 60, SHA1_W);
        SHA1_FIVE(SHA1_F2, 0xca62c1d6, 65, SHA1_W);
        SHA1_FIVE(SHA1_F2, 0xca62c1d6, 70, SHA1_W);
        SHA1_FIVE(SHA1_F2, 0xca62c1d6, 75, SHA1_W);
        a += aa;
        b += bb;
        c += cc;
        d += dd;
        e += ee;
    }
    words[0] = a;
    words[1] = b;
    words[2] = c;
    words[3] = d;
    words[4] = e;
}

void Sha1Init(Sha1State& state) {
    state.words[0] = 0x67452301;
    state.words[1] = 0xefcdab89;
    state.words[2] = 0x98badcfe;
    state.words[3] = 0x10325476;
    state.words[4] = 0xc3d2e1f0;
    state.bitCount = 0;
    state.blockIndex = 0;
    state.computed = false;
    state.corrupted = kSha1Success;
}

int32_t Sha1Update(Sha1State& state, const uint8_t* data, size_t count) {
    // Tested before the state, so an empty update succeeds even after the digest was taken and
    // leaves no error behind.
    if (count == 0) {
        return kSha1Success;
    }
    if (state.computed) {
        state.corrupted = kSha1StateError;
    }
    if (state.corrupted != kSha1Success) {
        return state.corrupted;
    }
    constexpr uint64_t kMaxBits = std::numeric_limits<uint64_t>::max();
    // Dividing the remaining range by 8 keeps the test itself from overflowing, as count * 8 or
    // the sum could.
    if (count > (kMaxBits - state.bitCount) / 8) {
        state.corrupted = kSha1InputTooLong;
        return state.corrupted;
    }
    state.bitCount += static_cast<uint64_t>(count) * 8;
    if (state.blockIndex != 0) {
        // Tops up the buffered block first, to keep the bytes in order. With 60 bytes buffered and
        // 10 arriving, 4 complete the block and 6 go on below.
        const size_t room = 64 - state.blockIndex;
        const size_t take = count < room ? count : room;
        std::memcpy(state.block + state.blockIndex, data, take);
        state.blockIndex += static_cast<uint32_t>(take);
        data += take;
        count -= take;
        if (state.blockIndex < 64) {
            return kSha1Success;
        }
        Sha1Blocks(state.words, state.block, 1);
        state.blockIndex = 0;
    }
    if (count >= 64) {
        Sha1Blocks(state.words, data, count / 64);
        // For 150 bytes, two blocks are compressed, data moves on by 128 and 22 bytes are left to
        // buffer.
        data += count & ~size_t{63};
        count &= 63;
    }
    std::memcpy(state.block, data, count);
    state.blockIndex = static_cast<uint32_t>(count);
    return kSha1Success;
}

int32_t Sha1Final(Sha1State& state, uint8_t digest[20]) {
    if (state.corrupted != kSha1Success) {
        return state.corrupted;
    }
    // Padding happens once; a repeated call skips it and writes the same digest from the finished
    // words.
    if (!state.computed) {
        uint32_t index = state.blockIndex;
        state.block[index++] = 0x80;
        // Bytes 56 to 63 hold the bit count. With 55 bytes buffered the 0x80 still fits before
        // them; with 56 the index becomes 57 and the count needs a second block.
        if (index > 56) {
            std::memset(state.block + index, 0, 64 - index);
            Sha1Blocks(state.words, state.block, 1);
            index = 0;
        }
        std::memset(state.block + index, 0, 56 - index);
        StoreBe32(state.block + 56, static_cast<uint32_t>(state.bitCount >> 32));
        StoreBe32(state.block + 60, static_cast<uint32_t>(state.bitCount));
        Sha1Blocks(state.words, state.block, 1);
        // Clears the leftover message bytes. The words must stay, since later calls read the
        // digest from them.
        std::memset(state.block, 0, sizeof state.block);
        state.blockIndex = 0;
        state.computed = true;
    }
    for (int i = 0; i < 5; ++i) {
        StoreBe32(digest + 4 * i, state.words[i]);
    }
    return kSha1Success;
}
