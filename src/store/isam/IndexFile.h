#pragma once
// P.idx: a copy of the index that is valid only for the data file state it names (layout in
// IndexImage.h). Written on close, whole or (few changes) its tail only; mapped, not read, at
// open.

#include <cstdint>
#include <string>
#include <vector>

#include "src/store/isam/DataFormat.h"
#include "src/store/isam/KeyIndex.h"

namespace isam {

// The bytes of P.idx for `index`; Damaged when a page of its base fails its check or an entry
// would not stand in order (see KeyIndex::Positions).
Status EncodeIndex(const KeyIndex& index, const DataHeader& data, std::vector<std::uint8_t>& out);

// Rewrites only the tail (free slots, the changes over the base and the base keys kept) and the
// header of the P.idx that `index` has mapped as its base, for the data file in `data`.
Status UpdateIndexTail(const std::string& path, const KeyIndex& index, const DataHeader& data,
                       int& error);

// Maps `path` as the base of `index` (cleared first); false when it is missing, unreadable or
// not valid for `data`.
bool LoadIndex(const std::string& path, const DataHeader& data, KeyIndex& index);

}  // namespace isam
