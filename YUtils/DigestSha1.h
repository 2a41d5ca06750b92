#pragma once
// SHA-1 (RFC 3174 / FIPS 180-1) with the error results of the RFC's reference code: input after
// the result was taken, or a message longer than 2^64 - 1 bits, marks the state as corrupted,
// and a corrupted state gives no digest.

#include <cstddef>
#include <cstdint>

enum : int32_t {
    kSha1Success = 0,
    kSha1InputTooLong = 1,
    kSha1StateError = 3,
};

struct Sha1State {
    uint32_t words[5];
    uint64_t bitCount;
    uint8_t block[64];
    uint32_t blockIndex;
    bool computed;
    int32_t corrupted;
};

void Sha1Init(Sha1State& state);
// kSha1Success, or the state's error code.
int32_t Sha1Update(Sha1State& state, const uint8_t* data, size_t count);
// Writes the 20-byte digest (big-endian words); the state's error code when it is corrupted.
int32_t Sha1Final(Sha1State& state, uint8_t digest[20]);

// The 80-step compression of whole 64-byte blocks into five words.
void Sha1Blocks(uint32_t words[5], const uint8_t* data, size_t blocks);
