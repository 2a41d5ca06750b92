#pragma once
// A second SHA-1 (FIPS 180-1) with a whole-file helper, with which plug-in files are checked
// against digests recorded for them.

#include <cstddef>
#include <cstdint>
#include <string>

struct ShsContext {
    uint32_t digest[5];
    uint32_t countLow;  // bit count, low and high halves
    uint32_t countHigh;
    uint32_t data[16];
};

void shs_init(ShsContext& context);
// Hashes the whole 64-byte blocks of the data and keeps the remaining count % 64 bytes at the
// start of the block. Callers pass whole blocks in every call but the last before shs_final.
void shs_update(ShsContext& context, const uint8_t* data, size_t count);
void shs_final(ShsContext& context);

// The digest that plug-in checks record: SHA-1 over a selection of the file's bytes (the first
// 1024-byte read is skipped; of every later read only its whole 64-byte blocks count), as five
// words in host order. All zero when the file cannot be opened.
void shs_file(const std::string& path, uint32_t digest[5]);
