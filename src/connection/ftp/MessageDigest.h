#pragma once
// One digest at a time over the digest contexts of YUtils.

#include <cstdint>
#include <string>

#include "YUtils/Digest.h"

class MessageDigest {
  public:
    MessageDigest() = default;
    virtual ~MessageDigest() = default;

    // Types 1 (MD4), 2 (MD5), 3 (SHA-1): creates and starts the context; 0, or the creation's
    // error. Other types: -1.
    int SetType(int32_t type);
    // Digests the data (the context starts again for the next call); 0 or the first error.
    int Digest(const void* data, size_t length);
    // "%02X" per digest byte; empty while no digest was made.
    std::string GetHexString() const;

    int32_t GetType() const { return type_; }
    // -1 until a digest was made; then 16 or 20.
    int32_t GetLength() const { return length_; }
    const uint8_t* GetDigest() const { return digest_; }
    uint8_t GetByte(size_t index) const { return index < sizeof digest_ ? digest_[index] : 0; }

  private:
    int32_t type_ = 0;
    DigestContextPtr context_;
    uint8_t digest_[kDigestMaxLength] = {};
    int32_t length_ = -1;
};
