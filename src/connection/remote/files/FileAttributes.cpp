/*
 * Keeps the description of one file or directory as a value that can be copied, refilled,
 * compared, ordered by name and stored. Its kind is read from the bits of the attributes word.
 * Save and LoadFileAttributes are a pair and must agree on the order and width of the fields. They
 * carry the attributes, last write time, size, path, name and version; the owner, group,
 * permissions, access list and other times do not survive the round trip.
 */
#include "src/connection/remote/files/FileAttributes.h"

#include <cstring>

#include "YUtils/AsciiText.h"
#include "src/util/SerializeBuffer.h"

namespace {

// Zero means success in LoadFileAttributes. These are the failures it raises itself; those of the
// buffer are passed on unchanged.
constexpr uint32_t kResultInvalidParameter = 87;
constexpr uint32_t kResultOutOfMemory = 14;

// The bytes a (text, length) setter copies: the whole text for -1, at most `length` bytes
// otherwise, shortened so that a UTF-8 sequence is not cut in two.
std::string_view SetterText(const char* text, int length) {
    // Null or a zero length gives an empty field, not an error.
    if (text == nullptr || length == 0) {
        return {};
    }
    if (length < 0) {
        return std::string_view(text);
    }
    // Stops at a terminator, so a length larger than the text copies the text alone.
    const std::size_t available = ::strnlen(text, static_cast<std::size_t>(length));
    std::size_t count = available;
    // Only a copy that was ended by the length can have cut a sequence; a text that ended sooner
    // is taken whole.
    if (count == static_cast<std::size_t>(length) && count > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        if (bytes[count] != '\0' && (bytes[count] & 0xC0) == 0x80) {
            // The next byte continues a sequence: drop the sequence's start from the copy.
            while (count > 0 && (bytes[count] & 0xC0) == 0x80) {
                // For "a" followed by the bytes E2 82 AC and a length of 3, count falls from 3 to
                // 1, where the lead byte E2 stands, and only "a" is copied.
                --count;
            }
        }
    }
    return std::string_view(text, count);
}

}  // namespace

// A link passes only when kAttributeFile is set beside kAttributeLink; the link bit alone is
// refused. An entry with none of the tested bits counts as a regular file.
bool IsRegularFileAttributes(uint32_t attributes) {
    // Devices, pipes and sockets are not files: reading one would block or never end.
    return (attributes & (0xFF0000 | kAttributeDirectory | kAttributeDevice)) == 0 &&
           (attributes & (kAttributeLink | kAttributeFile)) != kAttributeLink;
}

FileAttributes::FileAttributes() : FileSystemObject(kFileAttributesType) {}

// The base is copied here because Assign handles the fields of this class alone.
FileAttributes::FileAttributes(const FileAttributes& other) : FileSystemObject(other) {
    Assign(other);
}

FileAttributes& FileAttributes::operator=(const FileAttributes& other) {
    Assign(other);
    return *this;
}

// A move copies the plain numbers but takes the texts and the access list, so the source is left
// with its old size and times beside unspecified text. Clear it before using it again.
FileAttributes::FileAttributes(FileAttributes&& other) noexcept = default;
FileAttributes& FileAttributes::operator=(FileAttributes&& other) noexcept = default;

void FileAttributes::Clear() {
    permissions = 0;
    attributes = 0;
    creationTime = 0;
    lastAccessTime = 0;
    lastWriteTime = 0;
    lastWritePrecision = TimePrecision::kSecond;
    size = 0;
    version = -1;
    flag1 = false;
    flag2 = false;
    literalName = false;
    // Swapping with a temporary gives the storage back, which clear() would not do, so a reused
    // record does not hold on to a long list.
    std::vector<AccessControlEntry>().swap(accessControl);
    // Emptied, not released: a parser refills the same record line after line.
    owner_.clear();
    group_.clear();
    name_.clear();
    path_.clear();
}

std::size_t FileAttributes::MemoryCost() const {
    // Capacities are counted, not lengths, because Clear keeps the text buffers: an emptied record
    // can still cost memory.
    std::size_t cost = sizeof(*this) + StringHeapCost(owner_.capacity()) +
                       StringHeapCost(group_.capacity()) + StringHeapCost(name_.capacity()) +
                       StringHeapCost(path_.capacity());
    cost += accessControl.capacity() * sizeof(AccessControlEntry);
    for (const AccessControlEntry& entry : accessControl) {
        cost += entry.trustee.capacity() * sizeof(char16_t);
    }
    return cost;
}

// Copy construction and copy assignment both end here, so a new field must be added by hand or
// copies will lack it. The defaulted moves pick it up by themselves.
void FileAttributes::Assign(const FileAttributes& other) {
    if (this == &other) {
        return;
    }
    permissions = other.permissions;
    attributes = other.attributes;
    creationTime = other.creationTime;
    lastAccessTime = other.lastAccessTime;
    lastWriteTime = other.lastWriteTime;
    lastWritePrecision = other.lastWritePrecision;
    size = other.size;
    version = other.version;
    flag1 = other.flag1;
    flag2 = other.flag2;
    literalName = other.literalName;
    accessControl = other.accessControl;
    owner_ = other.owner_;
    group_ = other.group_;
    name_ = other.name_;
    path_ = other.path_;
}

void FileAttributes::SetFromFindData(const LocalFindData& data) {
    // Fields the find data does not supply, such as the owner, path and version, must not keep the
    // values of the previous entry.
    Clear();
    attributes = data.attributes;
    creationTime = data.creationTime;
    lastAccessTime = data.lastAccessTime;
    lastWriteTime = data.lastWriteTime;
    lastWritePrecision = data.lastWritePrecision;
    size = data.size;
    name_ = data.fileName;
}

// "archive.tar.gz" gives "gz" and ".profile" gives "profile". A name without a dot and one that
// ends in a dot both give an empty string.
std::string FileAttributes::GetExtension() const {
    const std::size_t dot = name_.rfind('.');
    return dot == std::string::npos ? std::string() : name_.substr(dot + 1);
}

void FileAttributes::SetName(const char* text, int length) {
    name_.assign(SetterText(text, length));
}
void FileAttributes::SetPath(const char* text, int length) {
    path_.assign(SetterText(text, length));
}
void FileAttributes::SetOwner(const char* text, int length) {
    owner_.assign(SetterText(text, length));
}
void FileAttributes::SetGroup(const char* text, int length) {
    group_.assign(SetterText(text, length));
}

// The entries for the directory itself and its parent are left out, since descending into them
// would lead back to places already visited.
bool FileAttributes::IsSubdirectory() const {
    return IsDirectory() && !name_.empty() && name_ != "." && name_ != "..";
}

// One bit of the three masks is enough, so this is wider than a test of the directory bit.
bool FileAttributes::IsDirectoryLike() const {
    return (attributes & (kAttributeReserved | kAttributeSpecialMask | kAttributeDirectory)) != 0;
}

bool FileAttributes::IsLinkToDirectory() const {
    // Compared with the whole mask because both bits are needed; a test for non-zero would accept
    // a plain directory or a link of another kind.
    return (attributes & (kAttributeLink | kAttributeDirectory)) ==
           (kAttributeLink | kAttributeDirectory);
}

bool FileAttributes::IsLinkToFile() const {
    return (attributes & (0xFF0000 | kAttributeDirectory)) == 0 &&
           (attributes & (kAttributeLink | kAttributeFile)) == (kAttributeLink | kAttributeFile);
}

bool FileAttributes::IsRegularFile() const {
    return IsRegularFileAttributes(attributes);
}

bool FileAttributes::Equals(const FileSystemObject& other) const {
    // Must come before the cast, which is valid only for an object of this type.
    if (other.GetType() != kFileAttributesType) {
        return false;
    }
    const auto& o = static_cast<const FileAttributes&>(other);
    return permissions == o.permissions && attributes == o.attributes && size == o.size &&
           version == o.version && creationTime == o.creationTime &&
           lastAccessTime == o.lastAccessTime && lastWriteTime == o.lastWriteTime &&
           owner_ == o.owner_ && group_ == o.group_ && name_ == o.name_ && path_ == o.path_;
}

bool FileAttributes::GetFindData(LocalFindData& data) const {
    data.attributes = attributes;
    data.creationTime = creationTime;
    data.lastAccessTime = lastAccessTime;
    data.lastWriteTime = lastWriteTime;
    data.lastWritePrecision = lastWritePrecision;
    data.size = size;
    data.fileName = name_;
    // The record has no alternate name, so one left in a reused structure is removed.
    data.alternateFileName.clear();
    return true;
}

void FileAttributes::Save(SerializeBuffer& buffer) const {
    // The fields go into a buffer of their own that is written as one unit, which is what lets the
    // reader take the record as a whole and tell an empty one apart.
    SerializeBuffer record;
    record.WriteInt(static_cast<int32_t>(attributes));
    // Each 64-bit value is written as two words, the low one first: a size of 4294967298 is stored
    // as 2 and then 1.
    record.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(lastWriteTime)));
    record.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(lastWriteTime >> 32)));
    record.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(size)));
    record.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(size >> 32)));
    record.WriteString(path_);
    record.WriteString(name_);
    record.WriteInt(version);
    buffer.WriteBuffer(record);
}

uint32_t LoadFileAttributes(SerializeBuffer& buffer, std::unique_ptr<FileAttributes>* out) {
    if (out == nullptr) {
        return kResultInvalidParameter;
    }
    // Cleared before anything is read, so each failure after this point leaves the caller with
    // null.
    out->reset();
    SerializeBuffer record;
    if (uint32_t result = buffer.ReadBuffer(&record); result != 0) {
        return result;
    }
    // An empty record is a success without an item, so a caller must test the pointer as well as
    // the result.
    if (record.IsEmpty()) {
        return 0;
    }
    int32_t attributes = 0;
    int32_t words[4] = {};
    std::string path;
    std::string name;
    int32_t version = 0;
    uint32_t result = record.ReadInt(&attributes);
    // The words arrive in the order Save wrote them: time low, time high, size low, size high.
    // After the first failure nothing more is read, and that result is the one returned.
    for (int32_t& word : words) {
        if (result == 0) {
            result = record.ReadInt(&word);
        }
    }
    if (result == 0) {
        result = record.ReadString(&path);
    }
    if (result == 0) {
        result = record.ReadString(&name);
    }
    if (result == 0) {
        result = record.ReadInt(&version);
    }
    if (result != 0) {
        return result;
    }
    // Built only after all the reads have succeeded, so no half-filled item is handed out.
    auto item = std::make_unique<FileAttributes>();
    if (!item) {
        return kResultOutOfMemory;
    }
    // The step through uint32_t prevents sign extension: a low word of 0xFFFFFFFF is read as -1
    // and would otherwise overwrite the high half with ones.
    auto word = [&](int i) { return static_cast<uint64_t>(static_cast<uint32_t>(words[i])); };
    item->attributes = static_cast<uint32_t>(attributes);
    item->lastWriteTime = word(0) | (word(1) << 32);
    item->size = word(2) | (word(3) << 32);
    item->SetPath(path);
    item->SetName(name);
    item->version = version;
    *out = std::move(item);
    return 0;
}

// Null stands for a failed read and for an empty record alike; use LoadFileAttributes where the
// difference matters.
std::unique_ptr<FileAttributes> ReadFileAttributes(SerializeBuffer& buffer) {
    std::unique_ptr<FileAttributes> item;
    if (LoadFileAttributes(buffer, &item) != 0) {
        return nullptr;
    }
    return item;
}

int CompareFileAttributesByName(const FileAttributes* a, const FileAttributes* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    const int byName = CompareTextNoCase(a->GetName(), b->GetName());
    if (byName != 0) {
        return byName < 0 ? -1 : 1;
    }
    // Names that differ only in case are told apart by version alone: "A.TXT" version 1 comes
    // before "a.txt" version 2, and with equal versions they compare as equal.
    if (a->version != b->version) {
        return a->version < b->version ? -1 : 1;
    }
    return 0;
}
