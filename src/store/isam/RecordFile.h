#pragma once
// P.dat: its header and its record slots (layout in DataFormat.h). Every change is synced before
// the call returns; the order of writes keeps a whole record after a kill at any point.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/store/isam/DataFormat.h"
#include "src/store/isam/FileIo.h"
#include "src/store/isam/IndexedStore.h"
#include "src/store/isam/KeyIndex.h"

namespace isam {

class RecordFile {
  public:
    // A writer holds an exclusive flock on P.dat, a reader a shared one, both for as long as the
    // store is open; either refuses with Locked rather than wait.
    Status Open(const std::string& path, OpenMode mode, int& error);
    Status Create(const std::string& path, int& error);
    void Close();

    int Fd() const { return handle_.Get(); }
    const DataHeader& Header() const { return header_; }
    std::uint64_t FileSize() const { return fileSize_; }

    // Sets the dirty flag (a new generation) before the first change; no-op while set.
    Status MarkDirty(int& error);
    Status MarkClean(std::uint64_t nextStamp, int& error);

    // BadPosition when `pos` names no live slot, Damaged when a slot runs past the data.
    Status ReadSlot(RecordPos pos, SlotHeader& header, std::vector<std::uint8_t>& body,
                    int& error) const;
    Status Read(RecordPos pos, std::vector<std::uint8_t>& bytes, int& error) const;

    // A new slot at the end holding `length` zero bytes.
    Status Append(std::uint32_t length, std::uint64_t stamp, RecordPos& pos, int& error);
    // Puts a new record of `length` zero bytes into a free slot; BadPosition when the slot is
    // not free with that capacity.
    Status Reuse(const KeyIndex::FreeSlot& slot, std::uint32_t length, std::uint64_t stamp,
                 int& error);
    Status Rewrite(RecordPos pos, std::span<const std::uint8_t> bytes, std::uint64_t stamp,
                   int& error);
    Status Release(RecordPos pos, std::uint32_t& capacity, int& error);

    // Helpers of the rebuild: a slot header write and dropping bytes past the end of data.
    Status WriteSlotHeader(RecordPos pos, const SlotHeader& header, int& error);
    Status DropTail(int& error);

  private:
    Status ReadSlotHeader(RecordPos pos, SlotHeader& header, int& error) const;
    Status WriteHeader(const DataHeader& header, int& error);

    FileHandle handle_;
    DataHeader header_;
    std::uint64_t fileSize_ = 0;
};

}  // namespace isam
