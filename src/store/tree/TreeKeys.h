#pragma once
// The byte layout of the tree store's records and index keys, shared by every class of the
// store and by the index rebuild.
//
// Record (integers little-endian):
//   [0]      type: 'K' key, 'I' int32 value, 'S' text value, 'F' float value
//   [1..4]   parent key id (int32)
//   [5..]    name bytes, NUL
//   then     'K' own id / 'I' value / 'F' IEEE single (4 bytes), or 'S' text bytes, NUL
// Id key (member 0, 'K' records only): the id as "%08X".
// Name key (member 1): parent id "%08X", type byte, name blank-padded or cut to 239 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tree {

inline constexpr std::size_t kIdKeyLength = 8;
inline constexpr std::size_t kNameKeyLength = 248;
inline constexpr std::size_t kKeyNameLength = 239;
inline constexpr std::size_t kNameOffset = 5;
inline constexpr std::size_t kIdMember = 0;
inline constexpr std::size_t kNameMember = 1;

inline constexpr char kKeyType = 'K';
inline constexpr char kIntType = 'I';
inline constexpr char kStringType = 'S';
inline constexpr char kFloatType = 'F';

inline constexpr int32_t kRootId = 0;
inline constexpr int32_t kRootParentId = -1;  // written as "FFFFFFFF"
inline constexpr char kCounterName[] = "_.Next Id Value";

using IdKey = std::array<uint8_t, kIdKeyLength>;
using NameKey = std::array<uint8_t, kNameKeyLength>;

IdKey MakeIdKey(int32_t id);
NameKey MakeNameKey(int32_t parentId, char type, std::string_view name);

// Exactly eight hexadecimal digits as a 32-bit id; none for anything else.
std::optional<int32_t> ReadIdText(std::span<const uint8_t> text);
// The parent id of a name key; none when its text is not eight hex digits.
std::optional<int32_t> NameKeyParent(std::span<const uint8_t> key);
char NameKeyType(std::span<const uint8_t> key);

// The parts of one stored record, checked against its length.
struct RecordView {
    char type = 0;
    int32_t parentId = 0;
    std::string_view name;
    std::span<const uint8_t> payload;  // after the name's NUL
};
std::optional<RecordView> ParseRecord(std::span<const uint8_t> record);

// What can still be told of a record whose bytes failed their check: its type, parent and name
// when they read as such (the name up to its NUL), and a key's own id when its bytes are there.
struct SalvagedRecord {
    char type = 0;
    int32_t parentId = 0;
    std::string name;
    std::optional<int32_t> ownId;
    // The bytes are those written (mended by the record's check), not guessed from damage.
    bool whole = false;
};
std::optional<SalvagedRecord> SalvageRecord(std::span<const uint8_t> bytes);

// A whole new record: type, parent, name and NUL, then the payload as given.
std::vector<uint8_t> BuildRecord(char type, int32_t parentId, std::string_view name,
                                 std::span<const uint8_t> payload);

void PutInt32(std::span<uint8_t> out, int32_t value);
int32_t GetInt32(std::span<const uint8_t> in);

// Both index keys of a record, for rebuilding the index from the data file.
bool BuildIndexKey(std::span<const uint8_t> record, std::size_t member, std::vector<uint8_t>& key);

}  // namespace tree
