/*
 * Moves one record between memory and the indexed files, keeping its name key and id key in step
 * with it. A read finds a position in the index, then loads and checks the bytes there; setters
 * change buffer_ alone, and Write compares it with stored_ to learn which keys must change. Write
 * and Remove therefore need a record that was read or created first. The classes for the record
 * types differ in how they read and change the payload.
 */
#include "src/store/tree/CTCTreeRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "src/store/tree/TreeErrors.h"

namespace tree {

namespace {

using isam::Status;

NameKey KeyOf(const std::vector<uint8_t>& record) {
    const auto view = ParseRecord(record);
    return view ? MakeNameKey(view->parentId, view->type, view->name) : NameKey{};
}

}  // namespace

void CTCTreeRecord::Fail(Status status) const {
    throw CTAbnormal(static_cast<int32_t>(status), file_.SystemError());
}

// Nothing is taken over until the bytes have parsed and show the type of this class, so a failed
// load leaves the record held before as it was. A load that rebuilt the index still throws: its
// position came from the old index, and the caller has to look the record up again.
void CTCTreeRecord::Load(isam::RecordPos position) {
    std::vector<uint8_t> bytes;
    const Status status = file_.ReadRecord(position, bytes);
    if (status == Status::Damaged || status == Status::BadPosition) {
        // The index still led here: rebuilt, it no longer does, and the damage is known.
        (void)file_.RebuildIndex();
    }
    if (status != Status::Ok) {
        Fail(status);
    }
    const auto view = ParseRecord(bytes);
    if (!view || view->type != GetType()) {
        Fail(Status::Damaged);
    }
    buffer_ = bytes;
    stored_ = std::move(bytes);
    position_ = position;
}

void CTCTreeRecord::ReadAt(isam::RecordPos position) {
    Load(position);
}

void CTCTreeRecord::ReadByName(std::string_view name, int32_t parentId) {
    const NameKey key = MakeNameKey(parentId, GetType(), name);
    isam::RecordPos position = 0;
    const Status status = file_.FindEqual(kNameMember, key, position);
    if (status == Status::KeyAbsent) {
        throw ObjectNotFound(std::string(name));
    }
    if (status != Status::Ok) {
        Fail(status);
    }
    Load(position);
    // The record must yield the very key that led to it; otherwise index and data disagree. The
    // names are compared afterwards, since a long name can share its key with another.
    if (KeyOf(stored_) != key) {
        Fail(Status::Damaged);
    }
    if (GetName() != name) {
        throw ObjectNotFound(std::string(name));
    }
}

void CTCTreeRecord::Create(std::string_view name, int32_t parentId,
                           std::span<const uint8_t> payload) {
    // A record's name ends at its first NUL.
    if (name.find('\0') != std::string_view::npos) {
        throw CTError();
    }
    const NameKey key = MakeNameKey(parentId, GetType(), name);
    isam::RecordPos position = 0;
    Status status = file_.FindEqual(kNameMember, key, position);
    if (status == Status::Ok) {
        Load(position);
        if (GetName() == name) {
            throw ObjectExists(std::string(name));
        }
        // Another name with the same first 239 bytes holds the key.
        Fail(Status::KeyExists);
    }
    if (status != Status::KeyAbsent) {
        Fail(status);
    }
    std::vector<uint8_t> bytes = BuildRecord(GetType(), parentId, name, payload);
    // The record is written before its key is added, so the key leads to finished bytes. The id
    // key of a key record is left to the caller, which takes the position from here.
    status = file_.NewRecord(static_cast<uint32_t>(bytes.size()), position);
    if (status != Status::Ok) {
        Fail(status);
    }
    status = file_.WriteRecord(position, bytes);
    if (status == Status::Ok) {
        status = file_.AddKey(kNameMember, key, position);
    }
    if (status != Status::Ok) {
        file_.ReleaseRecord(position);
        Fail(status);
    }
    buffer_ = bytes;
    stored_ = std::move(bytes);
    position_ = position;
}

void CTCTreeRecord::Write() {
    const NameKey newKey = KeyOf(buffer_);
    const NameKey oldKey = KeyOf(stored_);
    const bool renamed = newKey != oldKey;
    if (renamed) {
        isam::RecordPos holder = 0;
        const Status found = file_.FindEqual(kNameMember, newKey, holder);
        if (found == Status::Ok) {
            throw ObjectExists(GetName());
        }
        if (found != Status::KeyAbsent) {
            Fail(found);
        }
    }
    // A record that a newer one of the same name shadows leaves that one its name key.
    isam::RecordPos holder = 0;
    const bool holdsName =
        file_.FindEqual(kNameMember, oldKey, holder) == Status::Ok && holder == position_;
    isam::RecordPos target = position_;
    bool moved = false;
    Status status = file_.WriteRecord(position_, buffer_);
    if (status == Status::NoRoom) {
        status = file_.NewRecord(static_cast<uint32_t>(buffer_.size()), target);
        if (status != Status::Ok) {
            Fail(status);
        }
        status = file_.WriteRecord(target, buffer_);
        if (status != Status::Ok) {
            file_.ReleaseRecord(target);
            Fail(status);
        }
        moved = true;
    } else if (status != Status::Ok) {
        Fail(status);
    }
    // A new name key goes in before the old one goes out, so a failed add can still be undone. A
    // record that moved under an unchanged name has the same key for both places, so there the key
    // is deleted first and added again with the new position.
    if (renamed) {
        status = file_.AddKey(kNameMember, newKey, target);
        if (status != Status::Ok) {
            // Nothing may change: the old record still holds the old name.
            if (moved) {
                file_.ReleaseRecord(target);
            } else {
                file_.WriteRecord(position_, stored_);
            }
            Fail(status);
        }
        status = holdsName ? file_.DeleteKey(kNameMember, oldKey) : Status::Ok;
    } else if (moved && holdsName) {
        status = file_.DeleteKey(kNameMember, oldKey);
        if (status == Status::Ok || status == Status::KeyAbsent) {
            status = file_.AddKey(kNameMember, newKey, target);
        }
    }
    if (status != Status::Ok && status != Status::KeyAbsent) {
        Fail(status);
    }
    if (moved) {
        // The old room is released last, once the keys this record holds lead to the new position;
        // released earlier, a failure in between would leave a key leading to a freed record.
        UpdateIdKey(buffer_, target);
        status = file_.ReleaseRecord(position_);
        if (status != Status::Ok) {
            Fail(status);
        }
    }
    position_ = target;
    stored_ = buffer_;
}

// The id stays the same when a record moves, so the key is replaced to change the position it
// leads to. A record without an id key returns at once; a key already absent is simply added.
void CTCTreeRecord::UpdateIdKey(const std::vector<uint8_t>& record, isam::RecordPos position) {
    std::vector<uint8_t> idKey;
    if (!BuildIndexKey(record, kIdMember, idKey)) {
        return;
    }
    Status status = file_.DeleteKey(kIdMember, idKey);
    if (status == Status::Ok || status == Status::KeyAbsent) {
        status = file_.AddKey(kIdMember, idKey, position);
    }
    if (status != Status::Ok) {
        Fail(status);
    }
}

// The keys go first and the record's room last, so a failure on the way does not leave this
// record's keys leading to released room.
void CTCTreeRecord::Remove() {
    Status status = file_.DeleteKey(kNameMember, KeyOf(stored_));
    std::vector<uint8_t> idKey;
    if (status == Status::Ok && BuildIndexKey(stored_, kIdMember, idKey)) {
        // The id key goes only when it leads here: a damaged record that claims another key's
        // id leaves that key findable.
        isam::RecordPos holder = 0;
        status = file_.FindEqual(kIdMember, idKey, holder);
        if (status == Status::Ok && holder == position_) {
            status = file_.DeleteKey(kIdMember, idKey);
        } else if (status == Status::Ok || status == Status::KeyAbsent) {
            status = Status::Ok;
        }
    }
    if (status == Status::Ok) {
        status = file_.ReleaseRecord(position_);
    }
    if (status != Status::Ok) {
        Fail(status);
    }
    position_ = 0;
}

// The payload follows a name of varying length, so its place is worked out anew on each call. The
// view points into buffer_, which makes the difference of the two addresses the offset.
std::size_t CTCTreeRecord::PayloadOffset() const {
    const auto view = ParseRecord(buffer_);
    return view ? static_cast<std::size_t>(view->payload.data() - buffer_.data()) : buffer_.size();
}

int32_t CTCTreeRecord::GetParentId() const {
    const auto view = ParseRecord(buffer_);
    return view ? view->parentId : 0;
}

std::string CTCTreeRecord::GetName() const {
    const auto view = ParseRecord(buffer_);
    return view ? std::string(view->name) : std::string();
}

// ---- Key records ----

void CTCTreeKeyRecord::ReadById(int32_t id) {
    const IdKey key = MakeIdKey(id);
    isam::RecordPos position = 0;
    const Status status = File().FindEqual(kIdMember, key, position);
    if (status == Status::KeyAbsent) {
        throw ObjectNotFound(std::string());
    }
    if (status != Status::Ok) {
        Fail(status);
    }
    ReadAt(position);
    if (GetId() != id) {
        Fail(Status::Damaged);
    }
}

// A key record's payload is its own id, in four bytes.
int32_t CTCTreeKeyRecord::GetId() const {
    return GetInt32(std::span(GetBytes()).subspan(PayloadOffset(), 4));
}

void CTCTreeKeyRecord::SetName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        throw CTError();
    }
    // The name lies before the payload, so a name of another length shifts the id; the record is
    // built anew around the id it had.
    uint8_t id[4];
    PutInt32(id, GetId());
    Replace(BuildRecord(kKeyType, GetParentId(), name, id));
}

void CTCTreeKeyRecord::SetParentId(int32_t parentId) {
    // The parent id has a fixed place ahead of the name, so its four bytes are overwritten where
    // they are.
    PutInt32(std::span(Bytes()).subspan(1, 4), parentId);
}

// ---- Value records ----

int32_t CTCTreeIntRecord::GetValue() const {
    return GetInt32(std::span(GetBytes()).subspan(PayloadOffset(), 4));
}

void CTCTreeIntRecord::SetValue(int32_t value) {
    const std::size_t offset = PayloadOffset();
    PutInt32(std::span(Bytes()).subspan(offset, 4), value);
}

std::string CTCTreeStringRecord::GetText() const {
    const auto payload = std::span(GetBytes()).subspan(PayloadOffset());
    const auto nul = std::find(payload.begin(), payload.end(), uint8_t{0});
    return std::string(payload.begin(), nul);
}

void CTCTreeStringRecord::SetText(std::string_view text) {
    const std::size_t offset = PayloadOffset();
    std::vector<uint8_t>& bytes = Bytes();
    // The closing NUL needs one byte more than the text. With a payload of 6 bytes, "hello world"
    // needs 12 and makes the record grow, while "hi" leaves it at 6 and the four bytes after the
    // text become zero.
    if (bytes.size() - offset < text.size() + 1) {
        bytes.resize(offset + text.size() + 1);
    }
    std::memcpy(bytes.data() + offset, text.data(), text.size());
    // The former text's bytes (a password, say) must not linger after the new one.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(offset + text.size()), bytes.end(),
              uint8_t{0});
}

float CTCTreeFloatRecord::GetValue() const {
    // The float's 32 bits are kept as an integer, so nothing is rounded: 1.0 is stored as
    // 0x3F800000.
    return std::bit_cast<float>(GetInt32(std::span(GetBytes()).subspan(PayloadOffset(), 4)));
}

void CTCTreeFloatRecord::SetValue(float value) {
    const std::size_t offset = PayloadOffset();
    PutInt32(std::span(Bytes()).subspan(offset, 4), std::bit_cast<int32_t>(value));
}

}  // namespace tree
