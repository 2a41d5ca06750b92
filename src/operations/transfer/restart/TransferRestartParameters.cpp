/*
 * Turns the state of an unfinished transfer into hex text and back. Set takes over the values and
 * buffers, ToString writes them in a fixed order, and FromString reads them back in that same
 * order with the help of ReadValues, so a field added on one side needs its counterpart on the
 * other and a new version number. FromLegacyText builds an equivalent record from the older text
 * and also ends in Set. The kinds kept in the values decide how ReadRestartObject and
 * RestartObjectReader later rebuild objects from the buffers.
 */
#include "src/operations/transfer/restart/TransferRestartParameters.h"

#include <charconv>

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/transfer/restart/RestartLegacyText.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"

namespace {

// The largest int64, 9223372036854775807, has 19 digits. A larger number of 19 digits, such as
// 9999999999999999999, passes this limit and is refused by from_chars as out of range.
constexpr std::size_t kMaxOffsetDigits = 19;

// Version 1 keeps the offset as decimal digits; anything else is a damaged record.
bool ParseOffsetDigits(std::string_view digits, int64_t& value) {
    if (digits.empty() || digits.size() > kMaxOffsetDigits) {
        return false;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    return error == std::errc() && stop == end;
}

// The buffer deals in unsigned values; the cast brings a negative number back, as ToString casts
// the other way when writing.
bool ReadInt64(SerializeBuffer& in, int64_t& value) {
    uint64_t raw = 0;
    if (in.ReadInt64(&raw) != 0) {
        return false;
    }
    value = static_cast<int64_t>(raw);
    return true;
}

// The chain stops at the first field that cannot be read, which leaves v partly filled, so a
// caller has to discard v on false.
bool ReadValues(SerializeBuffer& in, int32_t version, TransferRestartValues& v) {
    bool ok = in.ReadInt(&v.sourceKind) == 0 && in.ReadInt(&v.targetKind) == 0 &&
              in.ReadInt(&v.id) == 0 && in.ReadInt(&v.direction) == 0 && in.ReadInt(&v.mode) == 0 &&
              in.ReadString(&v.text) == 0 && in.ReadInt(&v.level) == 0 &&
              in.ReadInt(&v.rememberedType) == 0 && in.ReadInt(&v.overwriteMode) == 0 &&
              in.ReadInt(&v.requestedType) == 0 && in.ReadInt(&v.defaultType) == 0 &&
              in.ReadInt(&v.transferType) == 0;
    if (!ok) {
        return false;
    }
    if (version == 1) {
        std::string digits;
        if (in.ReadString(&digits) != 0 || !ParseOffsetDigits(digits, v.resumeOffset)) {
            return false;
        }
    } else if (!ReadInt64(in, v.resumeOffset)) {
        return false;
    }
    return ReadInt64(in, v.totalBytes) && ReadInt64(in, v.doneBytes) &&
           in.ReadInt(&v.fileNumber) == 0 && in.ReadInt(&v.fileCount) == 0 &&
           in.ReadInt(&v.skipped) == 0;
}

// The remote record for a path of the older form, split by the session's path rules when known.
std::unique_ptr<FileAttributes> RemoteItemForPath(const OperatingSystem* os, std::string_view path,
                                                  uint32_t attributes) {
    auto item = std::make_unique<FileAttributes>();
    std::string parent;
    std::string name;
    // Without path rules the whole path becomes the name and the parent stays empty: "/pub/a.bin"
    // is then the name itself.
    if (os != nullptr) {
        os->SplitPath(path, parent, name);
    } else {
        name.assign(path);
    }
    item->SetPath(std::string_view(parent));
    item->SetName(std::string_view(name));
    item->attributes = attributes;
    return item;
}

}  // namespace

// The members get their default values before the assignment runs, so a copy of an empty record
// holds default values.
TransferRestartParameters::TransferRestartParameters(const TransferRestartParameters& other) {
    *this = other;
}

TransferRestartParameters& TransferRestartParameters::operator=(
    const TransferRestartParameters& other) {
    if (this == &other) {
        return *this;
    }
    // From an empty source only the flag is taken. The values and buffers held here before stay in
    // place, so ask IsEmpty before reading them.
    valid_ = other.valid_;
    if (valid_) {
        values_ = other.values_;
        targetObject_ = other.targetObject_;
        directoryList_ = other.directoryList_;
        spare1_ = other.spare1_;
        spare2_ = other.spare2_;
    }
    return *this;
}

void TransferRestartParameters::Clear() {
    targetObject_.Clear();
    directoryList_.Clear();
    spare1_.Clear();
    spare2_.Clear();
    valid_ = false;
}

void TransferRestartParameters::Set(const TransferRestartValues& values,
                                    const FileSystemObject* targetObject,
                                    const SerializeBuffer& directoryList,
                                    const SerializeBuffer& spare1, const SerializeBuffer& spare2) {
    values_ = values;
    // Cleared even when no target is given, or the buffer would still hold the target of an
    // earlier Set.
    targetObject_.Clear();
    if (targetObject != nullptr) {
        targetObject->Save(targetObject_);
    }
    directoryList_ = directoryList;
    spare1_ = spare1;
    spare2_ = spare2;
    valid_ = true;
}

std::string TransferRestartParameters::ToString() const {
    std::string text;
    if (!valid_) {
        return text;
    }
    const TransferRestartValues& v = values_;
    SerializeBuffer out;
    // The current version is written whatever form the record was read from: a version 1 offset
    // read as the digits "40960" is stored again as a 64-bit number.
    const bool written =
        out.WriteInt(kRestartVersion) && out.WriteInt(v.sourceKind) && out.WriteInt(v.targetKind) &&
        out.WriteInt(v.id) && out.WriteInt(v.direction) && out.WriteInt(v.mode) &&
        out.WriteString(v.text) && out.WriteInt(v.level) && out.WriteInt(v.rememberedType) &&
        out.WriteInt(v.overwriteMode) && out.WriteInt(v.requestedType) &&
        out.WriteInt(v.defaultType) && out.WriteInt(v.transferType) &&
        out.WriteInt64(static_cast<uint64_t>(v.resumeOffset)) &&
        out.WriteInt64(static_cast<uint64_t>(v.totalBytes)) &&
        out.WriteInt64(static_cast<uint64_t>(v.doneBytes)) && out.WriteInt(v.fileNumber) &&
        out.WriteInt(v.fileCount) && out.WriteInt(v.skipped) && out.WriteBuffer(targetObject_) &&
        out.WriteBuffer(directoryList_) && out.WriteBuffer(spare1_) && out.WriteBuffer(spare2_);
    // A record that cannot be written whole is not written at all: half a record reads as damaged.
    if (written) {
        out.ToHexText(&text);
    }
    return text;
}

void TransferRestartParameters::FromString(std::string_view text) {
    // Cleared before parsing, so each early return below leaves an empty record and not the
    // previous one.
    Clear();
    SerializeBuffer in;
    if (!in.FromHexText(text)) {
        return;
    }
    int32_t version = 0;
    if (in.ReadInt(&version) != 0 || (version != 1 && version != 2)) {
        return;
    }
    // Everything is read into locals and moved to the members only after the last read succeeded;
    // a text damaged near its end therefore cannot leave a mix of old and new fields.
    TransferRestartValues values;
    SerializeBuffer target;
    SerializeBuffer list;
    SerializeBuffer spare1;
    SerializeBuffer spare2;
    if (!ReadValues(in, version, values) || in.ReadBuffer(&target) != 0 ||
        in.ReadBuffer(&list) != 0) {
        return;
    }
    // For version 1 both spares simply stay empty.
    if (version == 2 && (in.ReadBuffer(&spare1) != 0 || in.ReadBuffer(&spare2) != 0)) {
        return;
    }
    values_ = std::move(values);
    targetObject_ = std::move(target);
    directoryList_ = std::move(list);
    spare1_ = std::move(spare1);
    spare2_ = std::move(spare2);
    valid_ = true;
}

void TransferRestartParameters::FromLegacyText(const OperatingSystem* os, std::string_view text) {
    Clear();
    const auto fields = ParseRestartLegacyText(text);
    if (!fields) {
        return;
    }
    // Fields that the older text does not have keep their defaults, for example level 0 and
    // overwriteMode -1; only the id is set away from its default of -1.
    TransferRestartValues values;
    values.id = 0;
    values.direction = fields->direction;
    values.transferType = fields->transferType;
    values.resumeOffset = fields->resumeOffset;

    std::unique_ptr<FileSystemObject> source;
    std::unique_ptr<FileSystemObject> target;
    // With direction 1, "/pub/data/archive.bin" becomes the remote source record and
    // "/home/me/downloads" the local target object. Any other direction swaps the roles. The
    // remote source is marked as a file, while a remote target gets no attributes.
    if (fields->direction == kRestartDownload) {
        values.sourceKind = kFileAttributesType;
        values.targetKind = kShellFileObjectType;
        target = CreateFileSystemObjectForPath(fields->targetPath);
        source = RemoteItemForPath(os, fields->sourcePath, kAttributeFile);
    } else {
        values.sourceKind = kShellFileObjectType;
        values.targetKind = kFileAttributesType;
        source = CreateFileSystemObjectForPath(fields->sourcePath);
        target = RemoteItemForPath(os, fields->targetPath, 0);
    }
    // The record was cleared at the start, so returning here leaves it empty.
    if (source == nullptr || target == nullptr) {
        return;
    }

    // The older form names a single item, so the walk's list is rebuilt with just that one at
    // level 0, which agrees with the default level in the values. The list takes over source,
    // which must not be used after AddItem.
    FileOperationDirectoryList list;
    int32_t index = -1;
    list.AddItem(0, std::move(source), index);
    list.SetTopLevelCount(1);
    FileSystemObject* current = nullptr;
    // The item handed out is not used; the call comes before Save so that the list is stored in
    // its state after giving out its first item.
    list.NextItem(0, current);
    SerializeBuffer listBuffer;
    list.Save(listBuffer);
    // Set saves the target into its own buffer, so the target object may go away when this
    // function returns.
    Set(values, target.get(), listBuffer, SerializeBuffer(), SerializeBuffer());
}

// The kind has to match the buffer: targetKind for the target object, sourceKind for the items of
// the directory list. The buffer is taken as non-const, while the record's accessors return const
// references, so a caller reads from a copy.
std::unique_ptr<FileSystemObject> ReadRestartObject(int32_t kind, SerializeBuffer& buffer) {
    if (kind == kShellFileObjectType) {
        return ReadShellFileObject(buffer);
    }
    return ReadFileAttributes(buffer);
}

FileOperationDirectoryList::ObjectReader RestartObjectReader(int32_t kind) {
    if (kind == kShellFileObjectType) {
        // The loader fills a pointer of the concrete type, and the address of a base-class
        // unique_ptr does not convert to that, hence the typed local that is moved into out. The
        // move happens whatever the code says, so the caller has to look at the returned code and
        // not only at out.
        return [](SerializeBuffer& buffer, std::unique_ptr<FileSystemObject>& out) {
            std::unique_ptr<ShellFileObject> object;
            const uint32_t code = LoadShellFileObject(buffer, &object);
            out = std::move(object);
            return code;
        };
    }
    return [](SerializeBuffer& buffer, std::unique_ptr<FileSystemObject>& out) {
        std::unique_ptr<FileAttributes> object;
        const uint32_t code = LoadFileAttributes(buffer, &object);
        out = std::move(object);
        return code;
    };
}
