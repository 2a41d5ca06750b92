#pragma once
// Rebuilds the in-memory index from P.dat alone: every live record's keys (through the
// KeyBuilder) and every free slot. With `repair` (a writer) it also finishes what a crash left
// half done: an older second copy and the old bytes of a free slot are zeroed, and bytes past
// the end of data are cut off.

#include <cstdint>

#include "src/store/isam/IndexedStore.h"
#include "src/store/isam/KeyIndex.h"
#include "src/store/isam/RecordFile.h"

namespace isam {

// Damaged when a slot header inside the data is not whole. `lastStamp` receives the highest
// stamp found.
Status ScanRecords(RecordFile& file, bool repair, const KeyBuilder& keys, KeyIndex& index,
                   std::uint64_t& lastStamp, int& error);

}  // namespace isam
