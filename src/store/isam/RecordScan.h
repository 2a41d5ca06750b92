#pragma once
// Rebuilds the in-memory index from P.dat alone: every live record's keys (through the
// KeyBuilder) and every free slot. With `repair` (a writer) it also finishes what a crash left
// half done: an older second copy and the old bytes of a free slot are zeroed, and bytes past
// the end of data are cut off. Damage costs the records it touches, never the others.

#include <cstdint>

#include "src/store/isam/IndexedStore.h"
#include "src/store/isam/KeyIndex.h"
#include "src/store/isam/RecordFile.h"

namespace isam {

// A slot whose header fails its check is skipped up to the next slot header that passes its
// own; damage that reaches the end of data moves the end of data back before it (on disk too
// with `repair`). `lastStamp` receives the highest stamp found.
Status ScanRecords(RecordFile& file, bool repair, const KeyBuilder& keys, KeyIndex& index,
                   std::uint64_t& lastStamp, int& error);

}  // namespace isam
