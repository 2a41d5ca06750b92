#pragma once
// One record of the tree store in memory: its bytes, where it lies in the data file, and the
// bytes as last read or written there, so that writing it back can bring both index keys along
// (a renamed or moved key, or a record that had to move because it grew). One class per record
// type. Failures throw the store's own exceptions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/isam/IndexedStore.h"
#include "src/store/tree/TreeKeys.h"

namespace tree {

class CTCTreeRecord {
  public:
    explicit CTCTreeRecord(isam::IndexedStore& file) : file_(file) {}
    virtual ~CTCTreeRecord() = default;
    CTCTreeRecord(const CTCTreeRecord&) = delete;
    CTCTreeRecord& operator=(const CTCTreeRecord&) = delete;

    virtual char GetType() const = 0;

    // The record of this type named `name` under the parent; ObjectNotFound when there is none.
    // A stored name that only shares its first 239 bytes with `name` is another name.
    void ReadByName(std::string_view name, int32_t parentId);
    // The record at a position, as the index gave it.
    void ReadAt(isam::RecordPos position);
    // A new record of this type; ObjectExists when the name is taken under the parent.
    void Create(std::string_view name, int32_t parentId, std::span<const uint8_t> payload);
    // Stores the bytes: in place when they fit, else in a new record. The name key (and for a
    // key record its id key) follow. A name key that another record holds fails before
    // anything changes.
    void Write();
    // Removes the record and its index keys.
    void Remove();

    int32_t GetParentId() const;
    std::string GetName() const;
    isam::RecordPos GetPosition() const { return position_; }
    const std::vector<uint8_t>& GetBytes() const { return buffer_; }

  protected:
    std::size_t PayloadOffset() const;
    // New bytes of the same type, to be stored by Write.
    void Replace(std::vector<uint8_t> bytes) { buffer_ = std::move(bytes); }
    std::vector<uint8_t>& Bytes() { return buffer_; }
    [[noreturn]] void Fail(isam::Status status) const;
    isam::IndexedStore& File() const { return file_; }

  private:
    void Load(isam::RecordPos position);
    void UpdateIdKey(const std::vector<uint8_t>& before, isam::RecordPos position);

    isam::IndexedStore& file_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> stored_;  // as in the data file and the index
    isam::RecordPos position_ = 0;
};

class CTCTreeKeyRecord final : public CTCTreeRecord {
  public:
    using CTCTreeRecord::CTCTreeRecord;
    char GetType() const override { return kKeyType; }
    // ObjectNotFound (with an empty name) when no key has the id.
    void ReadById(int32_t id);
    int32_t GetId() const;
    void SetName(std::string_view name);
    void SetParentId(int32_t parentId);
};

class CTCTreeIntRecord final : public CTCTreeRecord {
  public:
    using CTCTreeRecord::CTCTreeRecord;
    char GetType() const override { return kIntType; }
    int32_t GetValue() const;
    void SetValue(int32_t value);
};

class CTCTreeStringRecord final : public CTCTreeRecord {
  public:
    using CTCTreeRecord::CTCTreeRecord;
    char GetType() const override { return kStringType; }
    std::string GetText() const;
    // A text that does not fit makes the record larger; a shorter one keeps the record's length
    // and clears the bytes after it.
    void SetText(std::string_view text);
};

class CTCTreeFloatRecord final : public CTCTreeRecord {
  public:
    using CTCTreeRecord::CTCTreeRecord;
    char GetType() const override { return kFloatType; }
    float GetValue() const;
    void SetValue(float value);
};

}  // namespace tree
