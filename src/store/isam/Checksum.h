#pragma once
// The check value of headers, records and the index: detects torn writes and damage, not
// tampering. Any change of a single 8-byte word always changes the value.

#include <cstdint>
#include <span>

namespace isam {

std::uint64_t Checksum(std::span<const std::uint8_t> bytes, std::uint64_t seed);

}  // namespace isam
