/*
 * Turns a text into hexadecimal digits and back. The output starts with a four-byte mask, followed
 * by the text's bytes, each XORed with the mask byte at its position modulo 4. Because the mask
 * travels in front, decoding needs no other input. ScrambleProfileText draws a new mask per call,
 * while the variant with a given mask yields a repeatable result.
 */
#include "src/util/profile/ProfileScramble.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/HexDigit.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Mask plus the longest text the stored form carries.
constexpr size_t kMaxDecodedBytes = 1023;

void AppendHexByte(std::string& out, uint8_t byte) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

// 0 for a byte that is no hex digit.
uint8_t HexValue(char c) {
    const int value = platform::HexDigitValue(c);
    return static_cast<uint8_t>(value < 0 ? 0 : value);
}

bool ReadUrandom(uint8_t* out, size_t size) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, out + got, size - got);
        // A signal may interrupt the read before any byte arrives; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == size;
}

std::array<uint8_t, 4> FreshMask() {
    std::array<uint8_t, 4> mask{};
    ssize_t n;
    do {
        n = ::getrandom(mask.data(), mask.size(), 0);
    } while (n < 0 && errno == EINTR);
    // A short or failed getrandom falls through to the device, which fills all four bytes from the
    // start.
    if (n == static_cast<ssize_t>(mask.size()) || ReadUrandom(mask.data(), mask.size())) {
        return mask;
    }
    // No random source at all: still a varying mask, never a fixed one.
    uint64_t ticks =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // Takes the low four bytes of the clock count, the ones that change fastest.
    for (size_t i = 0; i < mask.size(); ++i) {
        mask[i] = static_cast<uint8_t>(ticks >> (8 * i));
    }
    return mask;
}

}  // namespace

std::string ScrambleProfileTextWithMask(std::string_view text, const std::array<uint8_t, 4>& mask) {
    std::string out;
    if (text.empty()) {
        return out;
    }
    // Eight digits for the mask and two for each byte of text.
    out.reserve(8 + 2 * text.size());
    for (uint8_t byte : mask) {
        AppendHexByte(out, byte);
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // With the mask 01 02 03 04, "AB" (41 42) becomes 40 40, so the whole output is
        // "010203044040".
        AppendHexByte(out, static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ mask[i % 4]));
    }
    return out;
}

std::string ScrambleProfileText(std::string_view text) {
    if (text.empty()) {
        return std::string();
    }
    return ScrambleProfileTextWithMask(text, FreshMask());
}

std::string UnscrambleProfileText(std::string_view scrambled) {
    std::string out;
    // Eight digits are the mask alone; a text needs at least one more.
    if (scrambled.size() < 9) {
        return out;
    }
    // Rounded up so that an odd last digit still counts; it becomes the high half of a byte whose
    // low half is 0.
    size_t byteCount = (scrambled.size() + 1) / 2;
    // The limit includes the four mask bytes, so at most 1019 characters come back.
    if (byteCount > kMaxDecodedBytes) {
        byteCount = kMaxDecodedBytes;
    }
    std::array<uint8_t, 4> mask{};
    for (size_t i = 0; i < byteCount; ++i) {
        uint8_t high = HexValue(scrambled[2 * i]);
        uint8_t low = 2 * i + 1 < scrambled.size() ? HexValue(scrambled[2 * i + 1]) : 0;
        uint8_t byte = static_cast<uint8_t>((high << 4) | low);
        if (i < 4) {
            mask[i] = byte;
            continue;
        }
        size_t index = i - 4;
        byte ^= mask[index % 4];
        // A decoded zero byte ends the text, and whatever follows it is ignored.
        if (byte == 0) {
            break;
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}
