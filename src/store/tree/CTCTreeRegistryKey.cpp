/*
 * Opens, creates, reads, writes, renames, moves and deletes keys and their values, working on
 * records found through two indexes: by id, and by parent id, type and name. The member operations
 * pass a lambda to Guard or Handle, which gets the store's files, opens a write batch around the
 * lambda and turns exceptions into error results. Guard answers true or false, while Handle
 * answers with a key handle. The handle's own name and parent are a copy of what the record says,
 * so Rename and MoveTo change them after the batch has ended well. Children refer to their parent
 * by id, which lets a subtree follow its key without being rewritten.
 */
#include "src/store/tree/CTCTreeRegistryKey.h"

#include <climits>
#include <memory>
#include <unordered_set>

#include "src/store/isam/IndexedStore.h"
#include "src/store/tree/CTCTreeRecord.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/TreeErrors.h"
#include "src/store/tree/TreeKeys.h"
#include "src/store/tree/TreeStoreState.h"

using namespace tree;

namespace {

// A null store and a store without files end the same way, as CannotOpen with system error 0.
// Guard and Handle call this inside their try blocks, so the exception becomes a last error and
// does not reach the caller.
isam::IndexedStore& FilesOf(const CTCTreeRegistry* store) {
    isam::IndexedStore* files = store != nullptr ? store->GetFiles() : nullptr;
    if (files == nullptr) {
        throw CTAbnormal(static_cast<int32_t>(isam::Status::CannotOpen), 0);
    }
    return *files;
}

// An unknown letter throws, and that includes the '\0' NameKeyType gives for a key too short to
// have a type byte.
std::unique_ptr<CTCTreeRecord> MakeRecord(char type, isam::IndexedStore& files) {
    switch (type) {
        case kKeyType:
            return std::make_unique<CTCTreeKeyRecord>(files);
        case kIntType:
            return std::make_unique<CTCTreeIntRecord>(files);
        case kStringType:
            return std::make_unique<CTCTreeStringRecord>(files);
        case kFloatType:
            return std::make_unique<CTCTreeFloatRecord>(files);
        default:
            throw CTError();
    }
}

// Encodes the four payload bytes of a new record, low byte first: 258 becomes 02 01 00 00.
std::array<uint8_t, 4> Payload(int32_t value) {
    std::array<uint8_t, 4> bytes{};
    PutInt32(bytes, value);
    return bytes;
}

// Whether the id index leads to this key record: a record that claims another key's id (damage,
// and the way a loop of parents comes about) does not own it.
bool OwnsItsId(isam::IndexedStore& files, const CTCTreeKeyRecord& key) {
    isam::RecordPos position = 0;
    // Any status but Ok counts as not owned. The caller then removes the single record and leaves
    // the subtree alone.
    return files.FindEqual(kIdMember, MakeIdKey(key.GetId()), position) == isam::Status::Ok &&
           position == key.GetPosition();
}

// Declared ahead because RemoveTree and RemoveKeyRecord call each other, one level of recursion
// for each level of keys.
void RemoveTree(isam::IndexedStore& files, int32_t id, std::unordered_set<int32_t>& removed);

// A key record with everything below it; one that does not own its id, or whose id this removal
// met before, goes alone, and what lies below the key it names stays.
void RemoveKeyRecord(isam::IndexedStore& files, CTCTreeKeyRecord& key,
                     std::unordered_set<int32_t>& removed) {
    if (OwnsItsId(files, key) && !removed.contains(key.GetId())) {
        RemoveTree(files, key.GetId(), removed);
    } else {
        key.Remove();
    }
}

// The key of that id, its values and its child keys.
void RemoveTree(isam::IndexedStore& files, int32_t id, std::unordered_set<int32_t>& removed) {
    // The id goes in before the children are scanned. A record further down that claims this id
    // again is then removed alone, which is what ends the recursion in a store with a loop.
    removed.insert(id);
    std::vector<uint8_t> scan;
    // A blank sorts before the letters F, I, K and S, so the first key greater than this one is
    // the first child of any type.
    const NameKey start = MakeNameKey(id, ' ', "");
    scan.assign(start.begin(), start.end());
    for (;;) {
        std::vector<uint8_t> found;
        isam::RecordPos position = 0;
        const isam::Status status = files.FindNextGreater(kNameMember, scan, found, position);
        // Running off the end of the index is the normal finish when this parent's block is the
        // last one. Other failures must throw, or a half-removed subtree would pass for a finished
        // one.
        if (status == isam::Status::KeyAbsent) {
            break;
        }
        if (status != isam::Status::Ok) {
            throw CTAbnormal(static_cast<int32_t>(status), files.SystemError());
        }
        // Keys sort by parent id first, so the first key with another parent ends the block. A key
        // whose parent text is unreadable compares unequal too and also ends it.
        if (NameKeyParent(found) != id) {
            break;
        }
        const auto child = MakeRecord(NameKeyType(found), files);
        child->ReadAt(position);
        if (auto* key = dynamic_cast<CTCTreeKeyRecord*>(child.get())) {
            RemoveKeyRecord(files, *key, removed);
        } else {
            child->Remove();
        }
        // The search goes on from the key just handled, although its record is gone by now:
        // FindNextGreater needs a value to compare with, not an existing entry.
        scan = std::move(found);
    }
    // The key's own record goes last, after the scan has dealt with what names it as parent.
    CTCTreeKeyRecord self(files);
    self.ReadById(id);
    self.Remove();
}

// The highest id of a key in the store (ids count up from 1; the root is 0).
int32_t HighestId(isam::IndexedStore& files) {
    int32_t highest = kRootId;
    // Zero bytes sort below the digit '0', so the scan starts before the first id key. With no
    // keys at all the result stays 0, and the first id handed out is 1.
    std::vector<uint8_t> scan(kIdKeyLength, 0);
    for (;;) {
        std::vector<uint8_t> found;
        isam::RecordPos position = 0;
        const isam::Status status = files.FindNextGreater(kIdMember, scan, found, position);
        if (status == isam::Status::KeyAbsent) {
            return highest;
        }
        if (status != isam::Status::Ok) {
            throw CTAbnormal(static_cast<int32_t>(status), files.SystemError());
        }
        // The last index entry is not necessarily the highest id. Keys sort as text, so "80000000"
        // comes after "7FFFFFFF" but reads back as a negative number; such ids, and unreadable
        // ones, are passed over here.
        if (const auto id = ReadIdText(found); id && *id > highest) {
            highest = *id;
        }
        scan = std::move(found);
    }
}

void SetLastError(int32_t error) {
    TreeStoreState::Process().SetLastError(error);
}

// Gets and sets of a value, generic over the record type.
template <typename Record, typename Value>
void SetValue(isam::IndexedStore& files, std::string_view name, int32_t parent, Value value,
              auto&& payloadOf) {
    // Tries to read first and creates the record when the name is absent; other exceptions pass
    // through to Guard. The type byte is part of the name key, so an 'I' and an 'S' value of the
    // same name have separate index keys.
    Record record(files);
    try {
        record.ReadByName(name, parent);
    } catch (const ObjectNotFound&) {
        const auto payload = payloadOf(value);
        Record created(files);
        created.Create(name, parent, std::span<const uint8_t>(payload.data(), payload.size()));
        return;
    }
    // Chosen at compile time, because string records are changed through SetText and the numeric
    // ones through SetValue.
    if constexpr (std::is_same_v<Record, CTCTreeStringRecord>) {
        record.SetText(value);
    } else {
        record.SetValue(value);
    }
    record.Write();
}

}  // namespace

// The error key carries the root's id, and neither Guard nor Handle looks at error_. Callers must
// test IsValid before using a returned handle, or their next call works on the root.
CTCTreeRegistryKey CTCTreeRegistryKey::ErrorKey(CTCTreeRegistry* store) {
    CTCTreeRegistryKey key(store, kRootId, kRootParentId, {});
    key.error_ = 1;
    return key;
}

// Runs one operation of a 1/0 result as one change of the files (whole or absent after a kill);
// store exceptions become the error flag and the last error. Gets and sets of values leave the
// last error alone for a missing name.
template <typename Operation>
bool CTCTreeRegistryKey::Guard(Operation&& operation, bool keepLastErrorForNames) {
    // CTAbnormal derives from CTError, so it has to be caught first for its status to reach the
    // last error. For a missing name, GetIntValue returns false and sets the handle's flag but
    // keeps the last error, whereas DeleteValue also sets kErrorStore.
    try {
        isam::IndexedStore& files = FilesOf(store_);
        isam::WriteBatch batch(&files);
        operation(files);
        // The batch is ended by hand so that a failure to end it is reported as a failure of the
        // operation.
        if (const isam::Status ended = batch.End(); ended != isam::Status::Ok) {
            throw CTAbnormal(static_cast<int32_t>(ended), files.SystemError());
        }
        return true;
    } catch (const CTAbnormal& error) {
        SetError();
        SetLastError(error.GetError());
    } catch (const CTError&) {
        SetError();
        if (!keepLastErrorForNames) {
            SetLastError(kErrorStore);
        }
    }
    return false;
}

// Works like Guard, but the failure shows in the returned error key and this handle's own flag is
// not touched.
CTCTreeRegistryKey CTCTreeRegistryKey::Handle(auto&& open) {
    try {
        isam::IndexedStore& files = FilesOf(store_);
        isam::WriteBatch batch(&files);
        CTCTreeRegistryKey key = open(files);
        // The new handle is held back until the batch has ended, so a failed ending yields an
        // error key instead.
        if (const isam::Status ended = batch.End(); ended != isam::Status::Ok) {
            throw CTAbnormal(static_cast<int32_t>(ended), files.SystemError());
        }
        return key;
    } catch (const CTAbnormal& error) {
        SetLastError(error.GetError());
    } catch (const CTError&) {
        SetLastError(kErrorStore);
    }
    return ErrorKey(store_);
}

CTCTreeRegistryKey CTCTreeRegistryKey::OpenKeyById(int32_t id) {
    return Handle([&](isam::IndexedStore& files) {
        CTCTreeKeyRecord record(files);
        record.ReadById(id);
        // The parent comes from the stored record, since a key found by id can lie anywhere in the
        // tree.
        return CTCTreeRegistryKey(store_, record.GetId(), record.GetParentId(), record.GetName());
    });
}

CTCTreeRegistryKey CTCTreeRegistryKey::OpenSubKey(std::string_view name) {
    return Handle([&](isam::IndexedStore& files) {
        CTCTreeKeyRecord record(files);
        // The name is looked up whole: a slash in it does not separate levels, as it does in
        // OpenPath.
        record.ReadByName(name, id_);
        return CTCTreeRegistryKey(store_, record.GetId(), id_, record.GetName());
    });
}

CTCTreeRegistryKey CTCTreeRegistryKey::OpenPath(std::string_view path) {
    return Handle([&](isam::IndexedStore& files) {
        // With "/a/b" the search starts at id 0 with "a/b" left. The first round finds "a" under 0
        // and leaves "b"; the second finds "b" under the id of "a" and returns it.
        int32_t current = id_;
        if (!path.empty() && path.front() == '/') {
            current = kRootId;
            path.remove_prefix(1);
        }
        for (;;) {
            const std::size_t slash = path.find('/');
            CTCTreeKeyRecord record(files);
            // Without a further slash the position is npos, and substr then gives the whole
            // remaining text as the last segment.
            record.ReadByName(path.substr(0, slash), current);
            if (slash == std::string_view::npos) {
                return CTCTreeRegistryKey(store_, record.GetId(), current, record.GetName());
            }
            current = record.GetId();
            path.remove_prefix(slash + 1);
        }
    });
}

CTCTreeRegistryKey CTCTreeRegistryKey::CreateSubKey(std::string_view name) {
    return Handle([&](isam::IndexedStore& files) {
        CTCTreeKeyRecord existing(files);
        try {
            existing.ReadByName(name, id_);
            // Thrown inside the try on purpose: the handler below takes ObjectNotFound alone, so
            // this one travels on to Handle.
            throw ObjectExists(std::string(name));
        } catch (const ObjectNotFound&) {
        }
        // The counter is an ordinary 'I' value under the root that holds the next id to give out.
        // SetIntValue can change it like any other value, so it is checked before use.
        CTCTreeIntRecord counter(files);
        bool counted = true;
        try {
            counter.ReadByName(kCounterName, kRootId);
        } catch (const ObjectNotFound&) {
            counted = false;
        }
        int32_t id = counted ? counter.GetValue() : 0;
        // A counter lost to damage, or one that names an id in use, starts again one above the
        // highest id in use.
        isam::RecordPos holder = 0;
        // INT32_MAX is refused because the counter must be able to hold id + 1. If the counter is
        // missing and the highest id is 41, the new key gets 42 and the counter is created with
        // 43.
        if (!counted || id <= kRootId || id == INT32_MAX ||
            files.FindEqual(kIdMember, MakeIdKey(id), holder) != isam::Status::KeyAbsent) {
            id = HighestId(files) + 1;
            if (id <= kRootId || id == INT32_MAX) {
                throw CTAbnormal(static_cast<int32_t>(isam::Status::Damaged), 0);
            }
        }
        // The counter moves on before the id is used: a failing write must not hand the id
        // out again.
        if (counted) {
            counter.SetValue(id + 1);
            counter.Write();
        } else {
            CTCTreeIntRecord created(files);
            created.Create(kCounterName, kRootId, Payload(id + 1));
        }
        CTCTreeKeyRecord record(files);
        const auto ownId = Payload(id);
        record.Create(name, id_, ownId);
        // Create has stored the record and its name key, the two things undone below on failure.
        // The id key is added separately, since just key records have one, and OpenKeyById depends
        // on it.
        const isam::Status added = files.AddKey(kIdMember, MakeIdKey(id), record.GetPosition());
        if (added != isam::Status::Ok) {
            // A key that cannot be found by its id is taken back.
            files.DeleteKey(kNameMember, MakeNameKey(id_, kKeyType, name));
            files.ReleaseRecord(record.GetPosition());
            throw CTAbnormal(static_cast<int32_t>(added), files.SystemError());
        }
        return CTCTreeRegistryKey(store_, id, id_, std::string(name));
    });
}

std::string CTCTreeRegistryKey::GetPath() {
    // Starts from the name and parent this handle holds, then puts each ancestor's name in front:
    // "c", "b/c", "a/b/c". The root ends the walk and adds no name; the leading slash comes at the
    // return.
    std::string path = name_;
    const bool found = Guard(
        [&](isam::IndexedStore& files) {
            std::unordered_set<int32_t> seen;
            for (int32_t parent = parentId_; parent != kRootId;) {
                // A damaged store could make a loop of parents.
                if (!seen.insert(parent).second) {
                    throw CTAbnormal(static_cast<int32_t>(isam::Status::Damaged), 0);
                }
                CTCTreeKeyRecord record(files);
                record.ReadById(parent);
                path = record.GetName() + "/" + path;
                parent = record.GetParentId();
            }
        },
        false);
    // A walk that fails part way gives an empty string, not the part of the path found so far.
    return found ? "/" + path : std::string();
}

bool CTCTreeRegistryKey::GetIntValue(std::string_view name, int32_t& value) {
    // When the name is missing, ReadByName throws before the assignment, which is how the output
    // keeps its old content. The handle's error flag is set even so.
    return Guard(
        [&](isam::IndexedStore& files) {
            CTCTreeIntRecord record(files);
            record.ReadByName(name, id_);
            value = record.GetValue();
        },
        true);
}

bool CTCTreeRegistryKey::GetStringValue(std::string_view name, std::string& value) {
    return Guard(
        [&](isam::IndexedStore& files) {
            CTCTreeStringRecord record(files);
            record.ReadByName(name, id_);
            value = record.GetText();
        },
        true);
}

bool CTCTreeRegistryKey::GetFloatValue(std::string_view name, float& value) {
    return Guard(
        [&](isam::IndexedStore& files) {
            CTCTreeFloatRecord record(files);
            record.ReadByName(name, id_);
            value = record.GetValue();
        },
        true);
}

bool CTCTreeRegistryKey::SetIntValue(std::string_view name, int32_t value) {
    return Guard(
        [&](isam::IndexedStore& files) {
            SetValue<CTCTreeIntRecord>(files, name, id_, value, Payload);
        },
        true);
}

bool CTCTreeRegistryKey::SetFloatValue(std::string_view name, float value) {
    return Guard(
        [&](isam::IndexedStore& files) {
            SetValue<CTCTreeFloatRecord>(files, name, id_, value, [](float v) {
                // Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and becomes
                // the bytes 00 00 80 3F. This runs when the value is created; an existing one goes
                // through SetValue.
                return Payload(std::bit_cast<int32_t>(v));
            });
        },
        true);
}

bool CTCTreeRegistryKey::SetStringValue(std::string_view name, std::string_view value) {
    return Guard(
        [&](isam::IndexedStore& files) {
            SetValue<CTCTreeStringRecord>(files, name, id_, value, [](std::string_view text) {
                std::vector<uint8_t> bytes(text.begin(), text.end());
                // ParseRecord rejects a string record without this NUL, so even an empty text has
                // a payload of one byte.
                bytes.push_back(0);
                return bytes;
            });
        },
        true);
}

bool CTCTreeRegistryKey::DeleteValue(std::string_view name, char type) {
    return Guard(
        [&](isam::IndexedStore& files) {
            // Removing a key record this way would leave its children behind without a parent, so
            // keys have to go through DeleteKey or DeleteSubKey.
            if (type == kKeyType) {
                throw CTError();
            }
            const auto record = MakeRecord(type, files);
            record->ReadByName(name, id_);
            record->Remove();
        },
        false);
}

bool CTCTreeRegistryKey::DeleteKey(int32_t id) {
    return Guard(
        [&](isam::IndexedStore& files) {
            std::unordered_set<int32_t> removed;
            // The key is given by id, so this handle's own key plays no part. A handle on a
            // removed key is not told and keeps its old id.
            RemoveTree(files, id, removed);
        },
        false);
}

bool CTCTreeRegistryKey::DeleteSubKey(std::string_view name) {
    return Guard(
        [&](isam::IndexedStore& files) {
            CTCTreeKeyRecord child(files);
            child.ReadByName(name, id_);
            std::unordered_set<int32_t> removed;
            // The child was found by name, and its record may claim an id that belongs to another
            // key. RemoveKeyRecord checks that first, so the other key's subtree is not taken
            // along.
            RemoveKeyRecord(files, child, removed);
        },
        false);
}

bool CTCTreeRegistryKey::Rename(std::string_view newName) {
    const bool renamed = Guard(
        [&](isam::IndexedStore& files) {
            CTCTreeKeyRecord self(files);
            // The record is read again by id, so the stored parent is kept even if another handle
            // has moved the key since this one was opened.
            self.ReadById(id_);
            self.SetName(newName);
            self.Write();
        },
        false);
    if (renamed) {
        name_ = newName;
    }
    return renamed;
}

bool CTCTreeRegistryKey::MoveTo(const CTCTreeRegistryKey& newParent) {
    const int32_t parentId = newParent.GetId();
    const bool moved = Guard(
        [&](isam::IndexedStore& files) {
            // Ids have a meaning within one store only, so a parent from another store is refused.
            if (newParent.GetStore() != store_) {
                throw CTError();
            }
            CTCTreeKeyRecord self(files);
            self.ReadById(id_);
            // A key moved below itself would make a loop of parents.
            std::unordered_set<int32_t> seen;
            for (int32_t ancestor = parentId;;) {
                // With 1 above 2 above 3, moving 1 below 3 walks 3, 2, 1 and fails on meeting
                // itself. The test comes before the one for the root, so the root cannot be moved
                // either. A repeated ancestor means the stored parents already form a loop.
                if (ancestor == id_ || !seen.insert(ancestor).second) {
                    throw CTError();
                }
                if (ancestor == kRootId) {
                    break;
                }
                CTCTreeKeyRecord record(files);
                record.ReadById(ancestor);
                ancestor = record.GetParentId();
            }
            self.SetParentId(parentId);
            self.Write();
        },
        false);
    if (moved) {
        parentId_ = parentId;
    }
    return moved;
}
