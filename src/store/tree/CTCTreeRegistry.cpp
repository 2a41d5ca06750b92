/*
 * Opens, creates and closes the indexed files that hold the tree, and puts key records back into
 * it. TakeSlot picks one of the process's places, which is marked as used once the files are ready
 * and freed by Close. While open_ is set, GetFiles hands the files to the store's handles.
 * Failures to open, create or close end up as a flag on this object and as an error number shared
 * by the whole process. The methods for damage and repair answer a closed store with false, zero
 * or an empty list.
 */
#include "src/store/tree/CTCTreeRegistry.h"

#include "src/store/isam/IndexedStore.h"

#include <set>
#include <vector>
#include "src/store/tree/CTCTreeRecord.h"
#include "src/store/tree/TreeErrors.h"
#include "src/store/tree/TreeKeys.h"
#include "src/store/tree/TreeStoreState.h"

using tree::TreeStoreState;

CTCTreeRegistry::CTCTreeRegistry()
    : CTCTreeRegistryKey(this, tree::kRootId, tree::kRootParentId, {}),
      lockWait_(isam::kDefaultLockWait) {
    TreeStoreState::Process().SetLastError(0);
}

CTCTreeRegistry::~CTCTreeRegistry() {
    Close();
}

int32_t CTCTreeRegistry::GetLastError() {
    return TreeStoreState::Process().GetLastError();
}

int CTCTreeRegistry::GetLastSystemError() {
    return TreeStoreState::Process().GetLastSystemError();
}

// A store that is open already keeps its slot, as that check comes before slot_ is touched. The
// slot found is not reserved here, so a failed Open or Create just resets slot_ to -1.
bool CTCTreeRegistry::TakeSlot() {
    TreeStoreState& state = TreeStoreState::Process();
    if (open_) {
        SetError();
        state.SetLastError(tree::kErrorAlreadyOpen);
        return false;
    }
    slot_ = state.FindFreeSlot();
    if (slot_ < 0) {
        SetError();
        state.SetLastError(tree::kErrorNoSlot);
        return false;
    }
    ClearError();
    state.SetLastError(0);
    return true;
}

CTCTreeRegistry& CTCTreeRegistry::Open(std::string_view path, bool writable) {
    if (!TakeSlot()) {
        return *this;
    }
    TreeStoreState& state = TreeStoreState::Process();
    files_ = std::make_unique<isam::IndexedStore>();
    files_->SetLockWait(lockWait_);
    // A store left dirty gets its index rebuilt from the records (in memory only when opened
    // read-only), so it opens either way.
    const isam::Status status = files_->Open(
        std::string(path), writable ? isam::OpenMode::ReadWrite : isam::OpenMode::ReadOnly,
        tree::BuildIndexKey);
    if (status != isam::Status::Ok) {
        const int systemError = files_->SystemError();
        files_.reset();
        slot_ = -1;
        SetError();
        state.SetLastError(static_cast<int32_t>(status), systemError);
        return *this;
    }
    state.MarkInUse(slot_);
    // RestoreKey refuses and Close does nothing while open_ is false, so it must be set before the
    // root is read; otherwise an unreadable root would leave the slot taken.
    open_ = true;
    path_ = path;
    try {
        tree::CTCTreeKeyRecord root(*files_);
        try {
            root.ReadById(tree::kRootId);
        } catch (const tree::ObjectNotFound&) {
            // Lost to damage: a writer puts the root back (its contents are fixed), a reader
            // cannot and fails.
            if (!writable || !RestoreKey(tree::kRootId, tree::kRootParentId, "")) {
                throw;
            }
            root.ReadById(tree::kRootId);
        }
        SetIdentity(root.GetId(), root.GetParentId());
    } catch (const tree::CTAbnormal& error) {
        Close();
        SetError();
        state.SetLastError(error.GetError(), error.GetSystemError());
    } catch (const tree::CTError&) {
        // A root that could not be put back: the write's own failure, when it had one.
        const int systemError = files_->SystemError();
        Close();
        SetError();
        state.SetLastError(tree::kErrorStore, systemError);
    }
    return *this;
}

CTCTreeRegistry& CTCTreeRegistry::Create(std::string_view path, const std::function<bool()>& fill) {
    if (!TakeSlot()) {
        return *this;
    }
    TreeStoreState& state = TreeStoreState::Process();
    files_ = std::make_unique<isam::IndexedStore>();
    const std::string filePath(path);
    // The callback can answer with a status alone, so the precise error is carried out in this
    // variable and wins over the IoError returned for it: a `fill` that returns false ends as
    // kErrorStore.
    int32_t failure = 0;
    // The root, the id counter and what `fill` adds are written before the files appear, so a
    // creation cut short leaves no store.
    const isam::Status status = files_->Create(filePath, tree::BuildIndexKey, [&] {
        open_ = true;
        path_ = filePath;
        try {
            tree::CTCTreeKeyRecord root(*files_);
            uint8_t ownId[4];
            tree::PutInt32(ownId, tree::kRootId);
            root.Create("", tree::kRootParentId, ownId);
            tree::CTCTreeIntRecord counter(*files_);
            uint8_t first[4];
            tree::PutInt32(first, 1);
            counter.Create(tree::kCounterName, tree::kRootId, first);
            // Creating a record adds its name key alone; without this id key, ReadById in Open
            // could not find the root.
            const isam::Status added =
                files_->AddKey(tree::kIdMember, tree::MakeIdKey(tree::kRootId), root.GetPosition());
            if (added != isam::Status::Ok) {
                failure = static_cast<int32_t>(added);
            }
        } catch (const tree::CTAbnormal& error) {
            failure = error.GetError();
        } catch (const tree::CTError&) {
            failure = tree::kErrorStore;
        }
        if (failure == 0) {
            // The identity is set before `fill` runs, because `fill` works on this object as the
            // root key.
            SetIdentity(tree::kRootId, tree::kRootParentId);
            if (fill && !fill()) {
                failure = tree::kErrorStore;
            }
        }
        return failure == 0 ? isam::Status::Ok : isam::Status::IoError;
    });
    if (status != isam::Status::Ok) {
        const int systemError = files_->SystemError();
        files_.reset();
        // The callback may have set open_ already, so it is taken back by hand. Close is not
        // needed, as the slot has not been marked as used yet.
        open_ = false;
        slot_ = -1;
        SetError();
        state.SetLastError(failure != 0 ? failure : static_cast<int32_t>(status), systemError);
        return *this;
    }
    state.MarkInUse(slot_);
    return *this;
}

// A failed close is reported but still ends the use of the files: the object goes and the slot is
// freed. The system error is read before files_ is reset. A second call does nothing, so the
// destructor may follow an explicit Close.
void CTCTreeRegistry::Close() {
    if (!open_) {
        return;
    }
    const isam::Status status = files_->Close();
    if (status != isam::Status::Ok) {
        SetError();
        TreeStoreState::Process().SetLastError(static_cast<int32_t>(status), files_->SystemError());
    }
    files_.reset();
    open_ = false;
    TreeStoreState::Process().Free(slot_);
    slot_ = -1;
}

void CTCTreeRegistry::CloseAndDelete() {
    Close();
    if (!DeleteDatabase(path_)) {
        SetError();
    }
}

bool CTCTreeRegistry::DeleteDatabase(std::string_view path) {
    return isam::DeleteStore(std::string(path)) == isam::Status::Ok;
}

std::vector<tree::SalvagedRecord> CTCTreeRegistry::DamagedRecords() const {
    std::vector<tree::SalvagedRecord> records;
    if (!open_) {
        return records;
    }
    for (const isam::DamagedRecord& damaged : files_->DamagedRecords()) {
        // A mended copy comes first. When there is none, or it does not parse, the record is
        // salvaged from its damaged bytes, and one that yields nothing there is left out of the
        // list.
        if (damaged.mended) {
            if (const auto view = tree::ParseRecord(*damaged.mended)) {
                tree::SalvagedRecord record{view->type, view->parentId, std::string(view->name),
                                            std::nullopt, true};
                if (view->type == tree::kKeyType) {
                    record.ownId = tree::GetInt32(view->payload);
                }
                records.push_back(std::move(record));
                continue;
            }
        }
        if (auto record = tree::SalvageRecord(damaged.bytes)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::uint64_t CTCTreeRegistry::DamageGeneration() const {
    return open_ ? files_->DamageGeneration() : 0;
}

bool CTCTreeRegistry::CutShort() const {
    return open_ && files_->CutShort();
}

bool CTCTreeRegistry::FindAllDamage() {
    return open_ && files_->RebuildIndex() == isam::Status::Ok;
}

bool CTCTreeRegistry::ForEachRecord(const std::function<void(const tree::RecordView&)>& visit) {
    if (!open_) {
        return false;
    }
    std::vector<uint8_t> scan(tree::kNameKeyLength, 0);
    std::vector<uint8_t> record;
    for (;;) {
        std::vector<uint8_t> found;
        isam::RecordPos position = 0;
        const isam::Status status =
            files_->FindNextGreater(tree::kNameMember, scan, found, position);
        if (status == isam::Status::KeyAbsent) {
            return true;
        }
        if (status != isam::Status::Ok) {
            return false;
        }
        // The scan key moves on before the record is read, so an unreadable record is stepped over
        // instead of being found again and again.
        scan = std::move(found);
        if (files_->ReadRecord(position, record) != isam::Status::Ok) {
            continue;
        }
        if (const auto view = tree::ParseRecord(record)) {
            visit(*view);
        }
    }
}

bool CTCTreeRegistry::RelinkShadowedKey(int32_t id, int32_t parentId, std::string_view name) {
    if (!open_) {
        return false;
    }
    try {
        isam::WriteBatch batch(files_.get());
        tree::CTCTreeKeyRecord record(*files_);
        record.ReadById(id);
        isam::RecordPos holder = 0;
        // A key whose own name key leads back to it is not shadowed, and there is nothing to
        // relink.
        if (files_->FindEqual(
                tree::kNameMember,
                tree::MakeNameKey(record.GetParentId(), tree::kKeyType, record.GetName()),
                holder) == isam::Status::Ok &&
            holder == record.GetPosition()) {
            return false;
        }
        // A key below itself would make a loop of parents; a parent chain that ends in a lost
        // key ends there.
        std::set<int32_t> seen;
        // Moving key 5 under key 9, whose parent is 7, whose parent is 5, meets 5 on the way up
        // and is refused. The set ends the walk when the stored parents already form a loop
        // without this key.
        for (int32_t ancestor = parentId; ancestor != tree::kRootId;) {
            if (ancestor == id) {
                return false;
            }
            if (!seen.insert(ancestor).second) {
                break;
            }
            tree::CTCTreeKeyRecord above(*files_);
            try {
                above.ReadById(ancestor);
            } catch (const tree::ObjectNotFound&) {
                break;
            }
            ancestor = above.GetParentId();
        }
        // Its own name key still names the newer record, so the write cannot tell it is taken.
        if (files_->FindEqual(tree::kNameMember, tree::MakeNameKey(parentId, tree::kKeyType, name),
                              holder) != isam::Status::KeyAbsent) {
            return false;
        }
        // Both setters change the record in memory, and the one Write stores them together, so the
        // key is not stored under the new parent with its old name.
        record.SetParentId(parentId);
        record.SetName(name);
        record.Write();
        return batch.End() == isam::Status::Ok;
    } catch (const tree::CTError&) {
        return false;
    }
}

bool CTCTreeRegistry::RestoreKey(int32_t id, int32_t parentId, std::string_view name) {
    if (!open_) {
        return false;
    }
    try {
        isam::WriteBatch batch(files_.get());
        isam::RecordPos existing = 0;
        // Any answer but a plain absence refuses the restore, so an index that cannot be searched
        // does not lead to two keys with one id.
        if (files_->FindEqual(tree::kIdMember, tree::MakeIdKey(id), existing) !=
            isam::Status::KeyAbsent) {
            return false;
        }
        tree::CTCTreeKeyRecord record(*files_);
        uint8_t ownId[4];
        tree::PutInt32(ownId, id);
        record.Create(name, parentId, ownId);
        // The batch is ended only when the id key went in as well: a key found by name but not by
        // id would be half restored.
        return files_->AddKey(tree::kIdMember, tree::MakeIdKey(id), record.GetPosition()) ==
                   isam::Status::Ok &&
               batch.End() == isam::Status::Ok;
    } catch (const tree::CTError&) {
        return false;
    }
}
