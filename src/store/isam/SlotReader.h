#pragma once
// The slots of P.dat read one after another, in either layout, through large windows so that a
// walk over the whole file costs few system calls. A slot counts only when its header passes
// its check (which binds its position); after damage, the next one that does is found by
// trying each slot boundary.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "src/store/isam/CompactFormat.h"
#include "src/store/isam/DataFormat.h"
#include "src/store/isam/IndexedStore.h"

namespace isam {

struct SlotView {
    std::uint64_t size = 0;
    bool live = false;  // a live slot whose record is whole
    bool free = false;
    std::uint32_t capacity = 0;
    std::uint64_t stamp = 0;
    std::span<const std::uint8_t> record;  // live: valid until the next call
    // Copy layout: the slot as found, for a writer to finish what a crash left half done.
    SlotHeader header;
    int liveCopy = -1;
    bool otherCopy = false;
    std::span<const std::uint8_t> body;
};

class SlotReader {
  public:
    using Read =
        std::function<Status(std::uint64_t offset, std::span<std::uint8_t> out, int& error)>;
    SlotReader(std::uint32_t version, Read read, std::uint64_t end);

    // The slot at `pos`, lying before the end: Damaged when none starts there.
    Status At(std::uint64_t pos, SlotView& slot, int& error);
    // The first slot boundary from `from` on where a slot starts; the end when there is none.
    Status Next(std::uint64_t from, std::uint64_t& next, int& error);

  private:
    Status Get(std::uint64_t offset, std::uint64_t length, std::span<const std::uint8_t>& out,
               int& error);
    Status CopyAt(std::uint64_t pos, SlotView& slot, int& error);
    Status CompactAt(std::uint64_t pos, SlotView& slot, int& error);

    std::uint32_t version_;
    Read read_;
    std::uint64_t end_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> window_;
};

}  // namespace isam
