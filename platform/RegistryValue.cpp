/*
 * Converts between registry values' raw bytes and C++ strings or numbers, checking the type before
 * decoding.
 */
#include <algorithm>

#include "platform/Registry.h"

namespace platform {

RegValue RegValue::fromString(std::string_view text, RegType type) {
    RegValue value;
    value.type = type;
    value.data.reserve(text.size() + 1);
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

RegValue RegValue::fromDword(uint32_t number) {
    RegValue value;
    value.type = RegType::Dword;
    // Lowest byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
    value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                  static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    return value;
}

std::optional<std::string> RegValue::asString() const {
    if (type != RegType::Sz && type != RegType::ExpandSz) {
        return std::nullopt;
    }
    // Data without a NUL is taken whole, since find() then returns the end; bytes after a first
    // NUL are dropped.
    auto end = std::find(data.begin(), data.end(), uint8_t{0});
    return std::string(data.begin(), end);
}

std::optional<uint32_t> RegValue::asDword() const {
    if (type != RegType::Dword || data.size() != 4) {
        return std::nullopt;
    }
    // Each byte is widened before its shift, as a byte of 0x80 or more moved up 24 bits would not
    // fit a signed int.
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

}  // namespace platform
