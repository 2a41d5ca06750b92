#pragma once
// Answers to one-time-password challenges (RFC 2289) such as "otp-md5 499 ke1234": the 64-bit key
// computed from the pass phrase, given as six dictionary words or as hexadecimal.

#include <cstdint>
#include <string>
#include <string_view>

class OneTimePassword {
  public:
    // The highest sequence number answered. Servers count down from a few hundred; a larger
    // number only makes the client digest for minutes.
    static constexpr int64_t kMaxSequence = 9999;
    // RFC 2289: seeds are 1 to 16 characters.
    static constexpr size_t kMaxSeedLength = 16;
    static constexpr size_t kMaxSecretLength = 512;  // seed plus pass phrase
    // Tokens are kept up to this length; a longer one is cut one character after it, which is
    // enough for Compute to refuse it.
    static constexpr size_t kMaxTokenLength = 255;

    OneTimePassword() = default;
    virtual ~OneTimePassword() = default;

    // Finds the first "otp-" in a server text and reads the words after it: algorithm, sequence
    // number and seed, separated by white space; the seed ends at its first character that is
    // not a letter or digit. False when there is no "otp-" or fewer than three fields. A
    // sequence number too large for 64 bits reads as INT64_MAX.
    static bool ParseChallenge(std::string_view text, std::string& algorithm, int64_t& sequence,
                               std::string& seed);

    // True when a server text asks for a one-time password in any form, answerable or not:
    // "otp-" followed by md4, md5 or sha1, or "s/key", in any case. Such a text is never
    // answered with the pass phrase itself.
    static bool NamesChallenge(std::string_view text);

    // Computes the key for the challenge; 0, or -1 with the reason in GetError(): an algorithm
    // other than md4, md5 or sha1 (any case), a seed empty or longer than 16 characters, seed
    // and pass phrase longer than 512, or a sequence number outside 0 to kMaxSequence.
    int Compute(std::string_view algorithm, std::string_view passPhrase, std::string_view seed,
                int64_t sequence);
    const std::string& GetError() const { return error_; }

    // The key as six upper-case dictionary words separated by single blanks.
    std::string GetSixWords() const;
    // The key as 16 upper-case hexadecimal digits.
    std::string GetHexString() const;
    const uint8_t* GetKey() const { return key_; }

  private:
    uint8_t key_[8] = {};
    std::string error_;
};
