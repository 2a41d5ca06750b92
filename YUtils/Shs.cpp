/*
 * Runs the same Sha1Blocks as the streaming digest but keeps its pending block as sixteen
 * host-order words. The order is shs_init, shs_update, shs_final, after which the context's digest
 * holds the result; shs_file does this for a file read in chunks. Each shs_update overwrites the
 * pending block instead of adding to it, so only the last one may leave a remainder.
 */
#include "YUtils/Shs.h"

#include <cstring>

#include "YUtils/DigestBytes.h"
#include "YUtils/DigestSha1.h"
#include "YUtils/YFile.h"
#include "YUtils/YReportMessage.h"

namespace {

constexpr size_t kChunk = 1024;

// Turns the words back into bytes because Sha1Blocks loads big-endian bytes: 0x01020304 becomes 01
// 02 03 04.
void shs_transform(ShsContext& context) {
    uint8_t block[64];
    for (int i = 0; i < 16; ++i) {
        StoreBe32(block + 4 * i, context.data[i]);
    }
    Sha1Blocks(context.digest, block, 1);
}

// Big-endian words of a block.
void shs_byte_reverse(uint32_t words[16], const uint8_t* bytes) {
    for (int i = 0; i < 16; ++i) {
        words[i] = LoadBe32(bytes + 4 * i);
    }
}

}  // namespace

void shs_init(ShsContext& context) {
    context.digest[0] = 0x67452301;
    context.digest[1] = 0xefcdab89;
    context.digest[2] = 0x98badcfe;
    context.digest[3] = 0x10325476;
    context.digest[4] = 0xc3d2e1f0;
    context.countLow = 0;
    context.countHigh = 0;
    std::memset(context.data, 0, sizeof context.data);
}

void shs_update(ShsContext& context, const uint8_t* data, size_t count) {
    // Joined to 64 bits so a carry reaches the high half: a low half of 0xFFFFFE00 plus 64 bytes
    // gives low 0 and high one more.
    const uint64_t bits = (static_cast<uint64_t>(context.countHigh) << 32 | context.countLow) +
                          static_cast<uint64_t>(count) * 8;
    context.countLow = static_cast<uint32_t>(bits);
    context.countHigh = static_cast<uint32_t>(bits >> 32);
    while (count >= 64) {
        shs_byte_reverse(context.data, data);
        shs_transform(context);
        data += 64;
        count -= 64;
    }
    uint8_t rest[64] = {};
    std::memcpy(rest, data, count);
    shs_byte_reverse(context.data, rest);
}

void shs_final(ShsContext& context) {
    uint8_t block[64];
    for (int i = 0; i < 16; ++i) {
        StoreBe32(block + 4 * i, context.data[i]);
    }
    // The byte position in the block: 5 bytes are 40 bits, and 40 >> 3 is 5. The low half is
    // enough, as only the position within 64 matters.
    size_t used = (context.countLow >> 3) & 63;
    block[used++] = 0x80;
    // Past 56 the length words no longer fit, so this block goes out without them and a block of
    // zeros follows.
    if (used > 56) {
        std::memset(block + used, 0, 64 - used);
        shs_byte_reverse(context.data, block);
        shs_transform(context);
        used = 0;
    }
    std::memset(block + used, 0, 64 - used);
    shs_byte_reverse(context.data, block);
    // Set after the byte conversion, which would otherwise overwrite them; they are plain numbers
    // that shs_transform stores big-endian.
    context.data[14] = context.countHigh;
    context.data[15] = context.countLow;
    shs_transform(context);
}

void shs_file(const std::string& path, uint32_t digest[5]) {
    std::memset(digest, 0, 5 * sizeof(uint32_t));
    YFile file;
    if (!file.Open(path, kFileRead, kFileOpenExisting)) {
        YDebugTrace("shs_file: open on %s failed\n", path.c_str());
        return;
    }
    ShsContext context;
    shs_init(context);
    uint8_t chunk[kChunk];
    bool first = true;
    for (;;) {
        size_t got = 0;
        if (!file.Read(chunk, sizeof chunk, &got) || got == 0) {
            break;
        }
        if (!first) {
            // Rounds down to whole blocks: of a 1000-byte read, 960 bytes are hashed. If nothing
            // follows the first read, the result is the digest of an empty message.
            shs_update(context, chunk, got & ~size_t{63});
        }
        first = false;
    }
    shs_final(context);
    std::memcpy(digest, context.digest, sizeof context.digest);
}
