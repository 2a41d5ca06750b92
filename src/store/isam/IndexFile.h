#pragma once
// Layout of P.idx, a copy of the in-memory index that is valid only for the data file state it
// names. All numbers little-endian.
//
//   header (64 bytes): magic "BRVISAMI", version, generation and end of data of P.dat when
//                      written, count of member 0 keys, member 1 keys and free slots,
//                      check of the body, check of the 56 header bytes before it
//   body: member 0 entries (key 8, position 8), member 1 entries (key 248, position 8), both in
//         ascending key order; free slots (position 8, capacity 4, zero 4)

#include <cstdint>
#include <string>
#include <vector>

#include "src/store/isam/DataFormat.h"
#include "src/store/isam/KeyIndex.h"

namespace isam {

std::vector<std::uint8_t> EncodeIndex(const KeyIndex& index, const DataHeader& data);

// Fills `index` from `bytes` when they are a whole index for the data file in `data`; false
// (and `index` cleared) otherwise.
bool DecodeIndex(std::span<const std::uint8_t> bytes, const DataHeader& data, KeyIndex& index);

// Reads and decodes `path`; false when it is missing, unreadable or not valid for `data`.
bool LoadIndex(const std::string& path, const DataHeader& data, KeyIndex& index);

}  // namespace isam
