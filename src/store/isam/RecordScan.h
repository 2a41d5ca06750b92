#pragma once
// Rebuilds the index from P.dat alone: every live record's keys (through the KeyBuilder) and
// every free slot. With `repair` (a writer) it also finishes what a crash left half done in the
// copy layout (written by earlier versions): an older second copy and the old bytes of a free
// slot are zeroed; and in either layout bytes past the end of data (a change never committed)
// are cut off. Damage costs the records it touches, never the
// others: a slot that fails its check is skipped up to the next slot that passes its own (a slot
// of the copy layout left without a whole copy is counted as damaged where it lies), and
// damage that reaches the end of data moves the end of data back before it (on disk too with
// `repair`).
//
// The keys are gathered in about 32 bytes per key, whatever their length (their first 16 bytes,
// the position and the stamp) and sorted; keys that share their first 16 bytes are read again
// from their records to be put in order. The result holds positions only.

#include <cstdint>
#include <vector>

#include "src/store/isam/IndexedStore.h"
#include "src/store/isam/KeyIndex.h"
#include "src/store/isam/RecordFile.h"

namespace isam {

// Bytes that fail their checks: where they begin and how far they reach (up to the next slot
// that passes its own).
struct DamagedSpan {
    RecordPos pos = 0;
    std::uint64_t length = 0;
};

// The spans of P.dat's slots that fail their checks, without reading the records' keys.
Status FindDamagedSlots(const RecordFile& file, std::vector<DamagedSpan>& damaged, int& error);

// `lastStamp` receives the highest stamp found, `damaged` the spans skipped. `index` is cleared
// and given the result.
Status ScanRecords(RecordFile& file, bool repair, const KeyBuilder& keys, KeyIndex& index,
                   std::uint64_t& lastStamp, std::vector<DamagedSpan>& damaged, int& error);

}  // namespace isam
