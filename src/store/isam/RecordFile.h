#pragma once
// P.dat: its header and its record slots, in either layout (DataFormat.h, CompactFormat.h).
// New slots are written past the end of data at once; every change in place waits in memory
// (reads see it) until Flush commits them all through a journal and applies them. The store
// flushes after each change or once per batch, so a batch is on disk whole or not at all. What a
// kill leaves past the end of data is never taken back.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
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
    // Commits the changes made since the last Flush and applies them in place. IoError: not
    // made (what may have counted on disk was taken back), and the caller drops the changes
    // (Discard); OutcomeUnknown: that could not be done either. Once the commit counts a failure
    // is no error: the change is made, left for the next open to apply (Unapplied), and every
    // later Flush fails.
    Status Flush(int& error);
    // Drops the changes made since the last Flush: the slots appended and what was staged.
    void Discard();
    bool Unapplied() const { return unapplied_; }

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

    // Helper of the rebuild: dropping bytes past the end of data.
    Status DropTail(int& error);
    // Moves the end of data back before damage at its end; with `write` also on disk.
    Status AdoptTail(std::uint64_t endOfData, bool write, int& error);
    // The header did not pass its checks, or the file ends before its end of data: what the
    // header says was not taken as it is and the store must be rebuilt from its slots.
    bool HeaderRepaired() const { return headerRepaired_; }

  private:
    // A change in place not yet committed: bytes, or a run of zeros.
    struct Piece {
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
    void StageSlotHeader(RecordPos pos, const SlotHeader& header);

    // The compact layout (CompactSlots.cpp).
    Status ReadCompact(RecordPos pos, CompactSlot& slot, std::vector<std::uint8_t>* bytes,
                       int& error) const;
    Status CompactAppend(std::uint32_t length, std::uint64_t stamp, RecordPos& pos, int& error);
    Status CompactReuse(const KeyIndex::FreeSlot& slot, std::uint32_t length, std::uint64_t stamp,
                        std::optional<KeyIndex::FreeSlot>& rest, int& error);
    Status CompactRewrite(RecordPos pos, std::span<const std::uint8_t> bytes, std::uint64_t stamp,
                          int& error);
    Status CompactRelease(RecordPos pos, std::uint32_t& capacity, int& error);

    // The commit (RecordCommit.cpp). A change in place, over what was staged before it.
    void Stage(std::uint64_t target, Piece piece);
    void StageBytes(std::uint64_t target, std::vector<std::uint8_t> bytes);
    void StageZeros(std::uint64_t target, std::uint64_t length);
    Status ApplyStaged(int& error);
    // The staged changes as a journal with its commit entry, for file offset `at`.
    void EncodeJournal(std::uint64_t at, std::vector<std::uint8_t>& out) const;
    // Stages the entries of a whole journal at `at` (before `limit`) that ends in its commit
    // entry; false, staging nothing, when there is none. `used` receives its bytes.
    bool ReadJournal(std::uint64_t at, std::uint64_t limit, std::uint64_t& endOfData,
                     std::uint64_t& used);
    // The committed journal a killed writer left: applied in place (a writer) or kept for reads.
    Status RecoverJournal(bool apply, int& error);
    // Takes back a journal whose commit failed (zeros over it in the region, or the header as
    // before the change), durably: IoError when done, else OutcomeUnknown.
    Status Withdraw(bool inRegion, std::uint64_t journalSize);

    FileHandle handle_;
    std::string temporaryName_;              // until published
    std::map<std::uint64_t, Piece> staged_;  // by target offset, never overlapping
    bool headerPending_ = false;
    bool headerRepaired_ = false;
    bool unapplied_ = false;
    int unappliedError_ = 0;  // errno of the write that left the change unapplied
    DataHeader header_;
    std::uint64_t durableEnd_ = 0;  // the end of data that the file's header says
    std::uint64_t fileSize_ = 0;
};

}  // namespace isam
