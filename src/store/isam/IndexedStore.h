#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace isam {

// Outcomes the store acts on. The numbers reach the user only as "error code %d".
enum class Status : int {
    Ok = 0,
    KeyExists = 2,    // add key: the key is already present
    KeyAbsent = 4,    // delete key / find: the key is not present
    CannotOpen = 12,  // a file is absent or not accessible
    NotClosedProperly =
        14,  // the store was left dirty and is opened read-only (cannot rebuild on disk)
    AlreadyExists = 15,  // create: a file of the store already exists (never truncated)
    Locked = 16,         // another user held a conflicting lock for longer than the lock wait
    NoRoom = 148,        // write: the record no longer fits at its position
    BadPosition = 29,    // a position that names no live record
    Damaged = 30,        // a file's contents fail a check (lengths, bounds, magic)
    IoError = 35,        // a read/write/fsync/rename failed (errno kept in systemError)
    ReadOnly = 40,       // a write on a store opened read-only
    // A change whose commit failed in a way that could not be taken back: it may or may not be
    // on disk. The store takes no more changes until it is opened again.
    OutcomeUnknown = 41,
};

// How long an open waits for another process's lock by default: far longer than a writer holds
// it for a change, short enough that a process that never lets go is reported.
inline constexpr std::chrono::milliseconds kDefaultLockWait{30000};

using RecordPos = std::uint64_t;  // never 0 for a live record
inline constexpr std::size_t kMemberCount = 2;
inline constexpr std::size_t kKeyLength[kMemberCount] = {8, 248};

// Builds the keys of one record, for rebuilding the index from the data file:
// returns false when the record yields no key of that member.
using KeyBuilder = std::function<bool(std::span<const std::uint8_t> record, std::size_t member,
                                      std::vector<std::uint8_t>& key)>;

enum class OpenMode { ReadWrite, ReadOnly };

// Bytes of P.dat that failed their checks (a record lost to damage): where they lie and the
// bytes where the record would have begun (at most 4 KiB), for the caller to tell what was lost.
// When one flipped bit is all the damage, the record's check tells which: `mended` is the record
// as it was written.
struct DamagedRecord {
    RecordPos pos = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<std::vector<std::uint8_t>> mended;
};

class IndexedStore {
  public:
    IndexedStore();
    ~IndexedStore();  // closes
    IndexedStore(const IndexedStore&) = delete;
    IndexedStore& operator=(const IndexedStore&) = delete;

    // path P without extension: files P + ".dat" and P + ".idx", mode 0600. `fill` writes the
    // first records: the store appears (open for writing) only once it returned Ok, so a
    // creation cut short leaves none. AlreadyExists when P.dat exists or appeared meanwhile
    // (made by another process: open it); a P.idx without P.dat is replaced.
    Status Create(const std::string& path, KeyBuilder keys,
                  const std::function<Status()>& fill = {});
    // Waits for another process's conflicting lock on the store (a writer's, or readers' for a
    // writer) up to the lock wait, then gives Locked.
    Status Open(const std::string& path, OpenMode mode, KeyBuilder keys);
    void SetLockWait(std::chrono::milliseconds wait);
    Status Close();
    bool IsOpen() const;
    int SystemError() const;  // errno of the last IoError/CannotOpen, else 0

    Status NewRecord(std::uint32_t length, RecordPos& pos);  // room for length bytes, zero-filled
    Status WriteRecord(RecordPos pos,
                       std::span<const std::uint8_t> bytes);  // NoRoom when larger than the room
    Status ReadRecord(RecordPos pos,
                      std::vector<std::uint8_t>& bytes);  // the record's stored length
    Status RecordLength(RecordPos pos, std::uint32_t& length);
    Status ReleaseRecord(RecordPos pos);

    // member 0: 8-byte keys, member 1: 248-byte keys; unique; ordered by unsigned bytes.
    Status AddKey(std::size_t member, std::span<const std::uint8_t> key, RecordPos pos);
    Status DeleteKey(std::size_t member, std::span<const std::uint8_t> key);
    Status FindEqual(std::size_t member, std::span<const std::uint8_t> key, RecordPos& pos) const;
    // first key strictly greater than `key`; KeyAbsent when none. No hidden cursor state.
    Status FindNextGreater(std::size_t member, std::span<const std::uint8_t> key,
                           std::vector<std::uint8_t>& found, RecordPos& pos) const;

    // Each change is committed (durable, and whole after a kill) when its call returns, unless a
    // batch is open: then all the changes of the batch are committed as one when the last batch
    // ends (or at Close), and a kill before that leaves none of them.
    //
    // A write that fails drops the change, or the whole open batch (every later change of the
    // batch fails, and so does its end), here and on disk: the store serves what it held before.
    // A change whose outcome on disk cannot be known gives OutcomeUnknown, and the store takes
    // no more changes until it is opened again.
    void BeginBatch();
    Status EndBatch();
    // Whether a change of this opening ended in OutcomeUnknown.
    bool OutcomeUnknown() const;
    // Whether P.dat was found at open to end before its end of data (whatever opened it first
    // since then wrote its header anew): the records it held there are lost.
    bool CutShort() const;

    // What the last rebuild of the index from the records skipped as damaged (a store whose
    // index was trusted has not been looked at whole: a look-up that meets damage rebuilds it).
    std::vector<DamagedRecord> DamagedRecords() const;
    // Moves on each time a rebuild finds damage.
    std::uint64_t DamageGeneration() const;
    // Rebuilds the index from the records now (in memory; a writer's store is marked dirty, so
    // the index is written again at Close), which finds all the damage there is.
    Status RebuildIndex();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A batch for as long as it lives.
class WriteBatch {
  public:
    explicit WriteBatch(IndexedStore* store) : store_(store) {
        if (store_ != nullptr) {
            store_->BeginBatch();
        }
    }
    ~WriteBatch() { (void)End(); }
    // Ends the batch now, with the result of its syncs; later calls do nothing.
    Status End() {
        IndexedStore* store = std::exchange(store_, nullptr);
        return store != nullptr ? store->EndBatch() : Status::Ok;
    }
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

  private:
    IndexedStore* store_;
};

// Deletes P + ".idx", then P + ".dat".
Status DeleteStore(const std::string& path);

}  // namespace isam
