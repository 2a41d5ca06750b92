#pragma once
// One small interface over MD4, MD5 and SHA-1, chosen by a type number.

#include <cstddef>
#include <cstdint>
#include <memory>

enum : int32_t {
    kDigestMd4 = 1,
    kDigestMd5 = 2,
    kDigestSha1 = 3,
};

// Room that DigestFinal needs whatever the type.
inline constexpr size_t kDigestMaxLength = 20;

struct DigestContext;
struct DigestContextDeleter {
    void operator()(DigestContext* context) const;
};
using DigestContextPtr = std::unique_ptr<DigestContext, DigestContextDeleter>;

// -1 for a null output or an unknown type; otherwise 0 with a context that is not yet started.
int DigestCreate(DigestContextPtr* context, int32_t type);
void DigestFree(DigestContextPtr context);
int32_t DigestType(const DigestContext& context);
// Starts the state with the initial words of its standard; 0.
int DigestReset(DigestContext& context);
// Adds the bytes; 0.
int DigestUpdate(DigestContext& context, const void* data, size_t count);
// -1 when length is null or below kDigestMaxLength, or when the SHA-1 state is corrupted;
// otherwise writes the digest (16 or 20 bytes), sets *length to it, starts the context again
// and returns 0.
int DigestFinal(DigestContext& context, uint8_t* output, size_t* length);
