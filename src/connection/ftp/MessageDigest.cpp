/*
 * Computes digests over one context. SetType must succeed first; Digest can then be called
 * repeatedly, each success replacing digest_ and length_, from which GetHexString prints.
 */
#include "src/connection/ftp/MessageDigest.h"

int MessageDigest::SetType(int32_t type) {
    if (type < kDigestMd4 || type > kDigestSha1) {
        return -1;
    }
    type_ = type;
    // Drops the earlier result, so GetHexString is empty until the next successful Digest.
    length_ = -1;
    if (const int result = DigestCreate(&context_, type); result != 0) {
        return result;
    }
    return DigestReset(*context_);
}

int MessageDigest::Digest(const void* data, size_t length) {
    if (!context_) {
        return -1;
    }
    if (const int result = DigestUpdate(*context_, data, length); result != 0) {
        return result;
    }
    size_t made = sizeof digest_;
    if (const int result = DigestFinal(*context_, digest_, &made); result != 0) {
        return result;
    }
    length_ = static_cast<int32_t>(made);
    return 0;
}

std::string MessageDigest::GetHexString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // A length_ of -1 skips the loop and gives the empty text.
    for (int32_t i = 0; i < length_; ++i) {
        text += kDigits[digest_[i] >> 4];
        text += kDigits[digest_[i] & 15];
    }
    return text;
}
