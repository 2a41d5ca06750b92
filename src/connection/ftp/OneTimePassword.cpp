// Challenge samples, as servers put them in their 331 reply to USER:
//   331 Response to otp-md5 499 ke1234 ext required for skey.
//   331 otp-sha1 95 sd8253 ext, password required.

#include "src/connection/ftp/OneTimePassword.h"

#include <algorithm>
#include <limits>

#include "YUtils/AsciiText.h"
#include "YUtils/Digest.h"
#include "src/connection/ftp/MessageDigest.h"
#include "src/connection/ftp/OtpDictionary.h"

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void SkipSpace(std::string_view& text) {
    while (!text.empty() && IsAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
}

// The next run of non-blank characters, kept to kMaxTokenLength + 1 characters.
std::string_view NextWord(std::string_view& text) {
    SkipSpace(text);
    size_t length = 0;
    while (length < text.size() && !IsAsciiSpace(text[length])) {
        ++length;
    }
    const std::string_view word = text.substr(0, length);
    text.remove_prefix(length);
    // The whole word has already been taken off text, so the next field starts behind it even when
    // the returned part is cut.
    return word.substr(0, OneTimePassword::kMaxTokenLength + 1);
}

// White space, an optional sign and digits, as "%d" reads them, saturating instead of
// overflowing. False when there are no digits.
bool NextNumber(std::string_view& text, int64_t& value) {
    SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t number = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        const int digit = text[digits] - '0';
        // The test asks whether number * 10 + digit would still fit, without computing it. Once
        // number is kMax it fails for each further digit, so the value stays there.
        number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    text.remove_prefix(digits);
    // Cannot overflow, because number is at most kMax and -kMax fits.
    value = negative ? -number : number;
    return true;
}

int32_t DigestTypeOf(std::string_view algorithm) {
    if (EqualsNoCase(algorithm, "md4")) {
        return kDigestMd4;
    }
    if (EqualsNoCase(algorithm, "md5")) {
        return kDigestMd5;
    }
    if (EqualsNoCase(algorithm, "sha1")) {
        return kDigestSha1;
    }
    // The digest types start at 1, so 0 is free to mean an unknown name.
    return 0;
}

// The digest folded to 64 bits, SHA-1's words in the byte order of the RFC's reference code.
void Fold(const MessageDigest& digest, uint8_t key[8]) {
    const uint8_t* d = digest.GetDigest();
    if (digest.GetType() != kDigestSha1) {
        // MD4 and MD5 make 16 bytes; the second half is XORed onto the first.
        for (int i = 0; i < 8; ++i) {
            key[i] = d[i] ^ d[i + 8];
        }
        return;
    }
    uint32_t h[5];
    for (int i = 0; i < 5; ++i) {
        h[i] = static_cast<uint32_t>(d[4 * i]) << 24 | static_cast<uint32_t>(d[4 * i + 1]) << 16 |
               static_cast<uint32_t>(d[4 * i + 2]) << 8 | d[4 * i + 3];
    }
    // SHA-1 makes five words: the first, third and fifth fold into one half of the key, the second
    // and fourth into the other.
    const uint32_t halves[2] = {h[0] ^ h[2] ^ h[4], h[1] ^ h[3]};
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 4; ++i) {
            // The lowest byte goes first: a half of 0x11223344 is stored as 44 33 22 11.
            key[4 * half + i] = static_cast<uint8_t>(halves[half] >> (8 * i));
        }
    }
}

}  // namespace

bool OneTimePassword::ParseChallenge(std::string_view text, std::string& algorithm,
                                     int64_t& sequence, std::string& seed) {
    // The search is case-sensitive, unlike NamesChallenge, so "OTP-MD5" is recognised there but
    // not read here.
    const size_t at = text.find("otp-");
    if (at == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(at + 4);
    const std::string_view name = NextWord(text);
    int64_t number = 0;
    if (name.empty() || !NextNumber(text, number)) {
        return false;
    }
    std::string_view word = NextWord(text);
    if (word.empty()) {
        return false;
    }
    // Cuts punctuation off the seed: "ke1234," becomes "ke1234". A word that starts with
    // punctuation leaves an empty seed and still returns true; Compute then refuses it.
    const auto end = std::find_if_not(word.begin(), word.end(), IsAsciiAlnum);
    word = word.substr(0, static_cast<size_t>(end - word.begin()));
    // The outputs are set only here, so a false return leaves them unchanged.
    algorithm.assign(name);
    sequence = number;
    seed.assign(word);
    return true;
}

bool OneTimePassword::NamesChallenge(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    if (lower.find("s/key") != std::string::npos) {
        return true;
    }
    // Goes on past an "otp-" that no known algorithm follows, since a later one may still name a
    // challenge.
    for (size_t at = lower.find("otp-"); at != std::string::npos; at = lower.find("otp-", at + 1)) {
        std::string_view rest = std::string_view(lower).substr(at + 4);
        SkipSpace(rest);  // as ParseChallenge reads it
        const auto end = std::find_if_not(rest.begin(), rest.end(), IsAsciiAlnum);
        const std::string_view name = rest.substr(0, static_cast<size_t>(end - rest.begin()));
        if (DigestTypeOf(name) != 0) {
            return true;
        }
    }
    return false;
}

int OneTimePassword::Compute(std::string_view algorithm, std::string_view passPhrase,
                             std::string_view seed, int64_t sequence) {
    error_.clear();
    // The arguments are checked before any digest work; a failure leaves key_ as it was.
    if (seed.empty() || seed.size() > kMaxSeedLength) {
        error_ = seed.empty() ? "the seed is empty" : "the seed is longer than 16 characters";
        return -1;
    }
    if (seed.size() + passPhrase.size() > kMaxSecretLength) {
        error_ = "the pass phrase is too long";
        return -1;
    }
    const int32_t type = DigestTypeOf(algorithm);
    if (type == 0) {
        error_ = "the algorithm is not md4, md5 or sha1";
        return -1;
    }
    if (sequence < 0 || sequence > kMaxSequence) {
        error_ = "the sequence number is outside 0 to " + std::to_string(kMaxSequence);
        return -1;
    }
    MessageDigest digest;
    if (digest.SetType(type) != 0) {
        error_ = "the digest cannot be set up";
        return -1;
    }
    std::string secret(seed);
    // Only the seed is lowered; the pass phrase is appended afterwards and keeps its case. Seed
    // "KE1234" with "Pass" is digested as "ke1234Pass".
    std::transform(secret.begin(), secret.end(), secret.begin(), LowerAscii);
    secret.append(passPhrase);
    uint8_t key[8];
    int result = digest.Digest(secret.data(), secret.size());
    std::fill(secret.begin(), secret.end(), '\0');
    if (result == 0) {
        Fold(digest, key);
    }
    // The first digest above is not counted in sequence: 0 uses that key as it is, and 499 makes
    // 500 digests in all. Each round digests the 8 folded bytes of the one before.
    for (int64_t i = 0; i < sequence && result == 0; ++i) {
        result = digest.Digest(key, sizeof key);
        if (result == 0) {
            Fold(digest, key);
        }
    }
    if (result != 0) {
        error_ = "the digest failed";
        return -1;
    }
    // Reached only when each round succeeded, so key_ never holds a half-finished chain.
    std::copy(key, key + 8, key_);
    return 0;
}

std::string OneTimePassword::GetSixWords() const {
    uint64_t bits = 0;
    // The first key byte ends up in the highest bits, so the words are cut from the front of the
    // key.
    for (uint8_t byte : key_) {
        bits = bits << 8 | byte;
    }
    unsigned checksum = 0;
    // Adds up the 32 two-bit pairs of the key; only the sum's low two bits are used below.
    for (int i = 0; i < 64; i += 2) {
        checksum += static_cast<unsigned>(bits >> i) & 3;
    }
    // 66 bits: the key, then the two checksum bits; 11 bits a word.
    std::string words;
    for (int i = 0; i < 6; ++i) {
        // Words 0 to 4 take 55 bits, with shifts 53, 42, 31, 20 and 9. The last word joins the
        // remaining 9 bits with the checksum. For a key of all one bits the sum is 32 * 3 = 96,
        // its low bits are 0, and the last index is 0x1ff << 2 = 2044. An index never exceeds
        // 2047.
        const unsigned index = i < 5 ? static_cast<unsigned>(bits >> (53 - 11 * i)) & 0x7ff
                                     : static_cast<unsigned>((bits & 0x1ff) << 2 | (checksum & 3));
        if (i != 0) {
            words += ' ';
        }
        words += kOtpDictionary[index];
    }
    return words;
}

std::string OneTimePassword::GetHexString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : key_) {
        // The high half comes first and zeros are kept, so 0x0A prints as "0A" and the text has 16
        // digits.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}
