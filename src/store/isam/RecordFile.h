#pragma once
// P.dat: its header and its record slots, in either layout (DataFormat.h, CompactFormat.h).
// Every change is written before the call returns, in an order that keeps a whole record after a
// kill at any point; the steps that make a change count on disk wait for Flush, which syncs
// first; the store flushes after each change or once per batch. In the copy layout those steps
// are zeroing an old copy or a released body and moving the end of data over new slots; in the
// compact layout, applying the journal in place and moving the end of data. A rebuild takes back
// whole slots appended past the end of data.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "src/store/isam/CompactFormat.h"
#include "src/store/isam/DataFormat.h"
#include "src/store/isam/FileIo.h"
#include "src/store/isam/IndexedStore.h"
#include "src/store/isam/KeyIndex.h"

namespace isam {

class RecordFile {
  public:
    // A writer holds an exclusive flock on P.dat, a reader a shared one, both for as long as the
    // store is open; either waits up to `lockWait` for a conflicting one, then gives Locked. A
    // journal that a killed writer left whole is applied again (a writer) or read through (a
    // reader).
    Status Open(const std::string& path, OpenMode mode, std::chrono::milliseconds lockWait,
                int& error);
    // A new, empty data file (compact layout) under a temporary name beside `path`, locked for
    // writing; it takes the name `path` at Publish. Closing it before then removes it.
    Status Create(const std::string& path, int& error);
    // AlreadyExists when a file of that name appeared meanwhile (this one is then left as it is).
    Status Publish(const std::string& path, int& error);
    bool Published() const { return temporaryName_.empty(); }
    void Close();

    int Fd() const { return handle_.Get(); }
    const DataHeader& Header() const { return header_; }
    std::uint64_t FileSize() const { return fileSize_; }
    // Whether a free slot larger than a new record is split (the rest stays free).
    bool SplitsFreeSlots() const { return header_.version == kCompactVersion; }

    // Sets the dirty flag (a new generation) before the first change; no-op while set. The
    // record changes below call it themselves once their checks have passed.
    Status MarkDirty(int& error);
    // Flush first: the clean mark must not reach the disk before the changes it vouches for.
    Status MarkClean(std::uint64_t nextStamp, int& error);
    // Syncs, then does the deferred steps (and syncs again).
    Status Flush(int& error);

    // Bytes of the file as the store sees them: with the changes not yet applied in place.
    Status ReadBytes(std::uint64_t offset, std::span<std::uint8_t> out, int& error) const;
    // BadPosition when `pos` names no live slot, Damaged when its record is not whole.
    Status Read(RecordPos pos, std::vector<std::uint8_t>& bytes, int& error) const;
    // Ok when `pos` starts a live slot.
    Status CheckLive(RecordPos pos, int& error) const;

    // A new slot at the end holding `length` zero bytes.
    Status Append(std::uint32_t length, std::uint64_t stamp, RecordPos& pos, int& error);
    // Puts a new record of `length` zero bytes into a free slot; BadPosition when the slot is
    // not free with that capacity. `rest` receives the free slot split off it, if any.
    Status Reuse(const KeyIndex::FreeSlot& slot, std::uint32_t length, std::uint64_t stamp,
                 std::optional<KeyIndex::FreeSlot>& rest, int& error);
    Status Rewrite(RecordPos pos, std::span<const std::uint8_t> bytes, std::uint64_t stamp,
                   int& error);
    Status Release(RecordPos pos, std::uint32_t& capacity, int& error);

    // Helpers of the rebuild: a slot header write (copy layout) and dropping bytes past the end
    // of data.
    Status WriteSlotHeader(RecordPos pos, const SlotHeader& header, int& error);
    Status DropTail(int& error);
    // Moves the end of data over whole slots found after it, or back before damage at its end;
    // with `write` also on disk.
    Status AdoptTail(std::uint64_t endOfData, bool write, int& error);
    // The header did not pass its checks, or the file ends before its end of data: what the
    // header says was not taken as it is and the store must be rebuilt from its slots.
    bool HeaderRepaired() const { return headerRepaired_; }

  private:
    struct ZeroRange {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    // A change of the compact layout not yet applied in place: bytes, or a run of zeros.
    struct Piece {
        std::uint64_t target = 0;
        bool zeros = false;
        std::uint64_t length = 0;
        std::vector<std::uint8_t> bytes;
    };

    Status ReadHeader(int& error);
    Status WriteHeader(const DataHeader& header, int& error);
    // Writes a whole new slot (made for the position at the end of data) there.
    Status AppendSlot(std::span<const std::uint8_t> bytes, RecordPos& pos, int& error);

    // The copy layout (RecordSlots.cpp).
    Status ReadSlotHeader(RecordPos pos, SlotHeader& header, int& error) const;
    Status ReadSlot(RecordPos pos, SlotHeader& header, std::vector<std::uint8_t>& body,
                    int& error) const;
    Status CopyRead(RecordPos pos, std::vector<std::uint8_t>& bytes, int& error) const;
    Status CopyAppend(std::uint32_t length, std::uint64_t stamp, RecordPos& pos, int& error);
    Status CopyReuse(const KeyIndex::FreeSlot& slot, std::uint32_t length, std::uint64_t stamp,
                     int& error);
    Status CopyRewrite(RecordPos pos, std::span<const std::uint8_t> bytes, std::uint64_t stamp,
                       int& error);
    Status CopyRelease(RecordPos pos, std::uint32_t& capacity, int& error);
    Status CopyFlush(int& error);
    // Before a slot with deferred steps changes again, they are done.
    Status FlushIfPending(RecordPos pos, int& error);

    // The compact layout (CompactSlots.cpp).
    Status ReadCompact(RecordPos pos, CompactSlot& slot, std::vector<std::uint8_t>* bytes,
                       int& error) const;
    Status CompactAppend(std::uint32_t length, std::uint64_t stamp, RecordPos& pos, int& error);
    Status CompactReuse(const KeyIndex::FreeSlot& slot, std::uint32_t length, std::uint64_t stamp,
                        std::optional<KeyIndex::FreeSlot>& rest, int& error);
    Status CompactRewrite(RecordPos pos, std::span<const std::uint8_t> bytes, std::uint64_t stamp,
                          int& error);
    Status CompactRelease(RecordPos pos, std::uint32_t& capacity, int& error);
    Status CompactFlush(int& error);
    // Writes a change into the journal and keeps it for reads until it is applied.
    Status Journal(Piece piece, int& error);
    // A change larger than the journal region, alone in an entry just past the end of data.
    Status JournalAlone(const Piece& piece, int& error);
    Status ApplyPiece(const Piece& piece, int& error);
    // The journal a killed writer left: applied in place (a writer) or kept for reads.
    Status RecoverJournal(bool apply, int& error);

    FileHandle handle_;
    std::string temporaryName_;  // until published
    std::vector<ZeroRange> pendingZeros_;
    std::unordered_set<RecordPos> pendingSlots_;
    std::vector<Piece> pieces_;
    std::uint64_t journalUsed_ = 0;
    std::uint64_t journalNumber_ = 0;
    bool headerPending_ = false;
    bool headerRepaired_ = false;
    DataHeader header_;
    std::uint64_t fileSize_ = 0;
};

}  // namespace isam
