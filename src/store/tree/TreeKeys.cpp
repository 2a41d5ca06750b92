/*
 * Converts between the store's values and the bytes of its records and index keys. BuildRecord
 * lays a record out and ParseRecord takes it apart with strict checks, while SalvageRecord accepts
 * less from damaged bytes. BuildIndexKey goes from a record through ParseRecord to MakeNameKey or
 * MakeIdKey, so rebuilt keys have the same form as those used for lookups. The functions share no
 * state.
 */
#include "src/store/tree/TreeKeys.h"

#include <algorithm>
#include <cstring>

#include "platform/HexDigit.h"
namespace tree {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes exactly eight digits from the right, lowest four bits first: 26 gives "0000001A" and -1
// gives "FFFFFFFF". The fixed width makes text order equal to unsigned number order.
void PutIdText(uint8_t* out, int32_t id) {
    uint32_t value = static_cast<uint32_t>(id);
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(kHexDigits[value & 0xFu]);
        value >>= 4;
    }
}

}  // namespace

IdKey MakeIdKey(int32_t id) {
    IdKey key{};
    PutIdText(key.data(), id);
    return key;
}

NameKey MakeNameKey(int32_t parentId, char type, std::string_view name) {
    NameKey key;
    // Blanks go in first, so a short name is padded. Names that differ in trailing blanks alone,
    // or after byte 239, therefore get the same key.
    key.fill(' ');
    PutIdText(key.data(), parentId);
    key[kIdKeyLength] = static_cast<uint8_t>(type);
    const std::size_t kept = std::min(name.size(), kKeyNameLength);
    std::memcpy(key.data() + kIdKeyLength + 1, name.data(), kept);
    return key;
}

std::optional<int32_t> ReadIdText(std::span<const uint8_t> text) {
    // Only the eight digits count: the type byte that follows in a name key may itself be a
    // hexadecimal letter ('F').
    if (text.size() < kIdKeyLength) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (std::size_t i = 0; i < kIdKeyLength; ++i) {
        const int digit = platform::HexDigitValue(static_cast<char>(text[i]));
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up by four bits: "1A" at the end gives 1 * 16 + 10 =
        // 26.
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

std::optional<int32_t> NameKeyParent(std::span<const uint8_t> key) {
    return ReadIdText(key);
}

// A key that ends after the id digits has no type byte and gives '\0', which is no valid type.
char NameKeyType(std::span<const uint8_t> key) {
    return key.size() > kIdKeyLength ? static_cast<char>(key[kIdKeyLength]) : '\0';
}

void PutInt32(std::span<uint8_t> out, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Shifting fixes the byte order whatever the machine's own is. The span must have room for
    // four bytes; nothing here checks it.
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

int32_t GetInt32(std::span<const uint8_t> in) {
    uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    }
    return static_cast<int32_t>(bits);
}

std::optional<RecordView> ParseRecord(std::span<const uint8_t> record) {
    // Five header bytes and the NUL of an empty name are the least a record can have.
    if (record.size() < kNameOffset + 1) {
        return std::nullopt;
    }
    RecordView view;
    view.type = static_cast<char>(record[0]);
    if (view.type != kKeyType && view.type != kIntType && view.type != kStringType &&
        view.type != kFloatType) {
        return std::nullopt;
    }
    view.parentId = GetInt32(record.subspan(1, 4));
    const auto rest = record.subspan(kNameOffset);
    const auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (nul == rest.end()) {
        return std::nullopt;
    }
    const std::size_t nameLength = static_cast<std::size_t>(nul - rest.begin());
    // Name and payload point into the caller's bytes, so the view must not outlive them.
    view.name = std::string_view(reinterpret_cast<const char*>(rest.data()), nameLength);
    view.payload = rest.subspan(nameLength + 1);
    // Text needs its closing NUL and the other types need four bytes, which GetInt32 relies on
    // later. Extra bytes after either are accepted.
    if (view.type == kStringType) {
        if (std::find(view.payload.begin(), view.payload.end(), uint8_t{0}) == view.payload.end()) {
            return std::nullopt;
        }
    } else if (view.payload.size() < 4) {
        return std::nullopt;
    }
    return view;
}

std::optional<SalvagedRecord> SalvageRecord(std::span<const uint8_t> bytes) {
    if (bytes.size() < kNameOffset + 1) {
        return std::nullopt;
    }
    SalvagedRecord record;
    record.type = static_cast<char>(bytes[0]);
    if (record.type != kKeyType && record.type != kIntType && record.type != kStringType &&
        record.type != kFloatType) {
        return std::nullopt;
    }
    record.parentId = GetInt32(bytes.subspan(1, 4));
    // A name longer than any stored one, or without its NUL, is no name.
    const auto rest = bytes.subspan(
        kNameOffset, std::min<std::size_t>(bytes.size() - kNameOffset, kKeyNameLength * 4 + 1));
    // The search covers at most 239 * 4 + 1 = 957 bytes, so a lost NUL cannot turn the rest of a
    // long record into a name.
    const auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (nul == rest.end()) {
        return std::nullopt;
    }
    record.name.assign(rest.begin(), nul);
    const std::size_t payload = kNameOffset + record.name.size() + 1;
    // For a key named "ab" the id starts at 5 + 2 + 1 = 8, so 12 bytes are needed. With fewer, the
    // record is still returned, without an own id.
    if (record.type == kKeyType && bytes.size() >= payload + 4) {
        record.ownId = GetInt32(bytes.subspan(payload, 4));
    }
    return record;
}

std::vector<uint8_t> BuildRecord(char type, int32_t parentId, std::string_view name,
                                 std::span<const uint8_t> payload) {
    // The zero fill supplies the NUL after the name, as nothing is copied to that byte. The name
    // itself must not contain a NUL, because ParseRecord would end it there.
    std::vector<uint8_t> record(kNameOffset + name.size() + 1 + payload.size(), 0);
    record[0] = static_cast<uint8_t>(type);
    PutInt32(std::span(record).subspan(1, 4), parentId);
    std::memcpy(record.data() + kNameOffset, name.data(), name.size());
    std::copy(payload.begin(), payload.end(), record.begin() + kNameOffset + name.size() + 1);
    return record;
}

bool BuildIndexKey(std::span<const uint8_t> record, std::size_t member, std::vector<uint8_t>& key) {
    const auto view = ParseRecord(record);
    if (!view) {
        return false;
    }
    if (member == kNameMember) {
        const NameKey name = MakeNameKey(view->parentId, view->type, view->name);
        key.assign(name.begin(), name.end());
        return true;
    }
    // The payload is an id in key records alone; in an 'I' record the same bytes are a value.
    // Other types therefore get false, with the output key untouched.
    if (member == kIdMember && view->type == kKeyType) {
        const IdKey id = MakeIdKey(GetInt32(view->payload));
        key.assign(id.begin(), id.end());
        return true;
    }
    return false;
}

}  // namespace tree
