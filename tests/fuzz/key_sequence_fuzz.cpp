// Fuzz target: bytes typed at a terminal or piped in, decoded into console key codes. The first
// byte sets the mode: bit 0 decodes escape sequences (a terminal); with bit 1 a 0xFF byte stands
// for a pause, which a read with a timeout sees as the timeout and a waiting read sleeps through.
//
// Checked: every code is a console key code (0 to 255, or a typed 0xE0), an extended-key prefix
// is followed by its code, the decoder ends and stays ended, and it gives no more than two codes
// per byte. Without escape decoding the codes are exactly those of the bytes one by one.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/KeyDecoder.h"
#include "platform/KeySource.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

constexpr uint8_t kPause = 0xFF;

class FuzzBytes final : public platform::ByteSource {
  public:
    FuzzBytes(std::string_view bytes, bool pauses) : bytes_(bytes), pauses_(pauses) {}

    int readByte(int timeoutMs) override {
        while (at_ < bytes_.size()) {
            const auto b = static_cast<uint8_t>(bytes_[at_++]);
            if (!pauses_ || b != kPause) {
                return b;
            }
            if (timeoutMs >= 0) {
                return platform::kByteTimeout;
            }
        }
        return platform::kByteEnd;
    }

  private:
    std::string_view bytes_;
    bool pauses_;
    std::size_t at_ = 0;
};

// The codes of bytes read without escape decoding.
std::vector<int> PlainKeys(std::string_view bytes, bool pauses) {
    std::vector<int> keys;
    bool afterCr = false;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (pauses && b == kPause) {
            continue;
        }
        const bool lineEnd = afterCr && b == '\n';
        afterCr = b == '\r';
        if (lineEnd) {
            continue;
        }
        switch (b) {
            case '\r':
            case '\n':
                keys.push_back(platform::kKeyEnter);
                break;
            case 127:
                keys.push_back(platform::kKeyBackspace);
                break;
            case 0:
                keys.push_back(platform::kKeyFunctionPrefix);
                keys.push_back(platform::kKeyCodeNul);
                break;
            case platform::kKeyExtendedPrefix:
                keys.push_back(platform::kKeyTypedByte | b);
                break;
            default:
                keys.push_back(b);
        }
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool escapes = (data[0] & 1) != 0;
    const bool pauses = (data[0] & 2) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    FuzzBytes source(bytes, pauses);
    platform::KeyDecoder decoder(source, escapes);

    std::vector<int> keys;
    bool expectCode = false;
    for (;;) {
        const int key = decoder.nextKey();
        if (key == platform::kKeyEndOfInput) {
            FUZZ_CHECK(!expectCode);
            break;
        }
        FUZZ_CHECK((key >= 0 && key <= 255) || key == (platform::kKeyTypedByte | 0xE0));
        keys.push_back(key);
        FUZZ_CHECK(keys.size() <= 2 * bytes.size());
        if (expectCode) {
            expectCode = false;
        } else {
            expectCode = key == platform::kKeyFunctionPrefix || key == platform::kKeyExtendedPrefix;
        }
    }
    FUZZ_CHECK(decoder.nextKey() == platform::kKeyEndOfInput);
    if (!escapes) {
        FUZZ_CHECK(keys == PlainKeys(bytes, pauses));
    }
    return 0;
}
