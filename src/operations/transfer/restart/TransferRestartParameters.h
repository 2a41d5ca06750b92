#pragma once
// The saved state of an unfinished single-server transfer, so that a later run can continue where
// this one stopped: which side was remote, the run's options and counters, the target directory
// and the walk's directory list.
//
// Binary form (SerializeBuffer items, little-endian), version 2:
//   version, source kind, target kind, id, direction, mode, text, level, remembered type,
//   overwrite mode, requested type, default type, transfer type, resume offset (64-bit),
//   total bytes (64-bit), done bytes (64-bit), file number, file count, skipped,
//   target object, directory list, spare 1, spare 2 (each a counted byte block).
// Version 1 keeps the resume offset as a counted text of decimal digits and has no spares.
// The stored text is the buffer's hex text form.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/util/SerializeBuffer.h"

class FileSystemObject;
class OperatingSystem;

inline constexpr int32_t kRestartVersion = 2;
inline constexpr int32_t kRestartDownload = 1;
inline constexpr int32_t kRestartUpload = 2;

// The record's plain values, in stored order.
struct TransferRestartValues {
    int32_t sourceKind = 0;  // 1 local shell object, 2 remote file record
    int32_t targetKind = 0;
    int32_t id = -1;
    int32_t direction = 0;  // 1 download, 2 upload
    int32_t mode = 0;
    std::string text;
    int32_t level = 0;
    int32_t rememberedType = -1;
    int32_t overwriteMode = -1;
    int32_t requestedType = -1;
    int32_t defaultType = -1;
    int32_t transferType = -1;
    int64_t resumeOffset = 0;
    int64_t totalBytes = 0;
    int64_t doneBytes = 0;
    int32_t fileNumber = 0;
    int32_t fileCount = 0;
    int32_t skipped = 0;

    bool operator==(const TransferRestartValues&) const = default;
};

class TransferRestartParameters {
  public:
    TransferRestartParameters() = default;
    // Copies carry the values and buffers only when the source is valid.
    TransferRestartParameters(const TransferRestartParameters& other);
    TransferRestartParameters& operator=(const TransferRestartParameters& other);
    virtual ~TransferRestartParameters() = default;

    bool IsEmpty() const { return !valid_; }
    // Empties the four buffers and marks the record not valid; the plain values stay.
    void Clear();
    // The target object saves itself into the first buffer (none: the buffer stays empty).
    void Set(const TransferRestartValues& values, const FileSystemObject* targetObject,
             const SerializeBuffer& directoryList, const SerializeBuffer& spare1,
             const SerializeBuffer& spare2);

    // Empty text for an empty record.
    std::string ToString() const;
    // Valid only when every field was read; otherwise the record is left empty.
    void FromString(std::string_view text);
    TransferRestartParameters& operator=(std::string_view text) {
        FromString(text);
        return *this;
    }
    // Builds the record from the older five-line text form; `os` (may be null) splits remote
    // paths. The record stays empty for text that is not wholly of that form or whose local
    // path names nothing.
    void FromLegacyText(const OperatingSystem* os, std::string_view text);

    const TransferRestartValues& Values() const { return values_; }
    const SerializeBuffer& TargetObject() const { return targetObject_; }
    const SerializeBuffer& DirectoryList() const { return directoryList_; }
    const SerializeBuffer& Spare1() const { return spare1_; }
    const SerializeBuffer& Spare2() const { return spare2_; }

  private:
    bool valid_ = false;
    TransferRestartValues values_;
    SerializeBuffer targetObject_;
    SerializeBuffer directoryList_;
    SerializeBuffer spare1_;
    SerializeBuffer spare2_;
};

// Reads one stored object of the given kind from a buffer of the record: kind 1 a local shell
// object, any other a remote file record. Null when the buffer holds none or is damaged.
std::unique_ptr<FileSystemObject> ReadRestartObject(int32_t kind, SerializeBuffer& buffer);
// The same as a reader for FileOperationDirectoryList::Load.
FileOperationDirectoryList::ObjectReader RestartObjectReader(int32_t kind);
