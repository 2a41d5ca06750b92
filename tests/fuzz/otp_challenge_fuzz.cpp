// Fuzz target: a server's reply to USER read for a one-time-password challenge, and the answer
// computed when one is found (bounded: nothing the server says may cost more than the cap). A
// text whose challenge is answered is one that names a challenge.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "src/connection/ftp/OneTimePassword.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool named = OneTimePassword::NamesChallenge(text);
    std::string algorithm;
    std::string seed;
    int64_t sequence = 0;
    if (!OneTimePassword::ParseChallenge(text, algorithm, sequence, seed)) {
        return 0;
    }
    FUZZ_CHECK(algorithm.size() <= OneTimePassword::kMaxTokenLength + 1);
    FUZZ_CHECK(seed.size() <= OneTimePassword::kMaxTokenLength + 1);
    OneTimePassword otp;
    if (otp.Compute(algorithm, "pass phrase", seed, sequence) == 0) {
        FUZZ_CHECK(sequence >= 0 && sequence <= OneTimePassword::kMaxSequence);
        FUZZ_CHECK(otp.GetHexString().size() == 16);
        FUZZ_CHECK(!otp.GetSixWords().empty());
        FUZZ_CHECK(named);
    } else {
        FUZZ_CHECK(!otp.GetError().empty());
    }
    return 0;
}
