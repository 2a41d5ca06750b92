#pragma once
// A key/value tree store: a tree of named keys, each holding named, typed values and child
// keys, kept in two indexed files (P.dat and P.idx). The store is its own root key. At most
// three stores are open in a process at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/tree/CTCTreeRegistryKey.h"
#include "src/store/tree/TreeKeys.h"

namespace isam {
class IndexedStore;
}

class CTCTreeRegistry : public CTCTreeRegistryKey {
  public:
    CTCTreeRegistry();
    ~CTCTreeRegistry();  // closes
    CTCTreeRegistry(const CTCTreeRegistry&) = delete;
    CTCTreeRegistry& operator=(const CTCTreeRegistry&) = delete;

    // Success is read with IsValid and GetLastError: -3 when this store is open already, -4 when
    // three stores are open, else the indexed files' status (12: the files cannot be opened).
    CTCTreeRegistry& Open(std::string_view path, bool writable);
    // A new store with its root key and id counter, and what `fill` (called on this open store)
    // writes; false from `fill` fails the creation with -1. The files appear only when all of
    // it is written. Existing files are never touched: last error 15 when P.dat exists (or was
    // made by another process meanwhile); a lone P.idx is no store and is replaced.
    CTCTreeRegistry& Create(std::string_view path, const std::function<bool()>& fill = {});
    void Close();
    // Close, then remove both files; a failed removal sets the error flag.
    void CloseAndDelete();
    static bool DeleteDatabase(std::string_view path);

    static int32_t GetLastError();
    // The system's error number of the last failure, when one is known; else 0.
    static int GetLastSystemError();
    bool IsOpen() const { return open_; }
    // The path without extension.
    const std::string& GetFilePath() const { return path_; }

    // The records lost to damage that the store has met so far (see IndexedStore), as far as
    // their bytes still tell.
    std::vector<tree::SalvagedRecord> DamagedRecords() const;
    // Moves on each time the store meets damage.
    std::uint64_t DamageGeneration() const;
    // The data file ended before its records did when this open found it.
    bool CutShort() const;

    // Reads the index anew from the records, so that DamagedRecords tells all there is.
    bool FindAllDamage();
    // Every record of the store in name-key order (parent, type, name); false when they could
    // not all be read.
    bool ForEachRecord(const std::function<void(const tree::RecordView& record)>& visit);
    // Puts back a key record that damage took, with its id, parent and name (a writable store;
    // false when a key of that id or of that name under the parent is there).
    bool RestoreKey(int32_t id, int32_t parentId, std::string_view name);
    // Gives a key record that a newer one of the same parent and name shadows (found only by its
    // id) a parent and name of its own; false when the key is not shadowed, the name is taken
    // under the parent, or the parent lies below the key.
    bool RelinkShadowedKey(int32_t id, int32_t parentId, std::string_view name);
    // How long Open waits for another process's conflicting lock (see IndexedStore).
    void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

    // The open files, for the store's handles; null when closed.
    isam::IndexedStore* GetFiles() const { return open_ ? files_.get() : nullptr; }

  private:
    bool TakeSlot();

    std::unique_ptr<isam::IndexedStore> files_;
    std::string path_;
    std::chrono::milliseconds lockWait_;
    bool open_ = false;
    int slot_ = -1;
};
