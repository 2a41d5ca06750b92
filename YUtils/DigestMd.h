#pragma once
// The MD4 (RFC 1320) and MD5 (RFC 1321) states: four 32-bit words, the message length in bits
// and the partial 64-byte block. Both pad and count alike; only the compression differs.

#include <cstddef>
#include <cstdint>

struct MdState {
    uint32_t words[4];
    uint64_t bitCount;
    uint8_t block[64];
};

void Md4Init(MdState& state);
void Md4Update(MdState& state, const uint8_t* data, size_t count);
// Writes the 16-byte digest; the state must be started again before further use.
void Md4Final(MdState& state, uint8_t digest[16]);

void Md5Init(MdState& state);
void Md5Update(MdState& state, const uint8_t* data, size_t count);
void Md5Final(MdState& state, uint8_t digest[16]);
