#include "src/store/isam/Checksum.h"

#include <bit>

#include "src/store/isam/ByteOrder.h"

namespace isam {

namespace {

constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ULL;

// Each step is a bijection of the running value for a fixed word and of the word for a fixed
// running value, so a single changed word cannot cancel out.
std::uint64_t Step(std::uint64_t hash, std::uint64_t word) {
    return std::rotl(hash ^ word, 31) * kPrime;
}

std::uint64_t Finish(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

std::uint64_t Checksum(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
    std::uint64_t hash = Step(seed ^ kPrime, bytes.size());
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        hash = Step(hash, GetU64(bytes.data() + at));
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; at + i < bytes.size(); ++i) {
        tail |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    return Finish(Step(hash, tail));
}

}  // namespace isam
