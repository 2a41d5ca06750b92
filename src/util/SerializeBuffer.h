#pragma once
// A growable byte record that file records, directory lists and restart records write themselves
// into and read themselves back from. Items carry no tags: writer and reader agree on their order.
// Integers are little-endian; texts, byte blocks and nested buffers are a 32-bit count followed by
// the bytes. The text form ("x" and two upper-case hex digits per byte) lets a record live in a
// text value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The reader's answer when the item is not there (the system's ERROR_INVALID_DATA).
inline constexpr uint32_t kSerializeInvalidData = 13;

class SerializeBuffer {
  public:
    SerializeBuffer() = default;
    SerializeBuffer(const void* data, std::size_t size);
    SerializeBuffer(const SerializeBuffer& other);
    SerializeBuffer(SerializeBuffer&& other) noexcept = default;
    ~SerializeBuffer() = default;

    // Copies the other buffer's used bytes; the read offset starts again at 0.
    SerializeBuffer& operator=(const SerializeBuffer& other);
    SerializeBuffer& operator=(SerializeBuffer&& other) noexcept;

    // Writers append at the end. They answer false, and leave the buffer as it was, when the item
    // cannot be recorded: a count that does not fit 32 bits or a size that would overflow.
    bool WriteInt(int32_t value);
    bool WriteInt64(uint64_t value);
    bool WriteString(std::string_view text);
    bool WriteBytes(const void* data, std::size_t size);
    bool WriteBuffer(const SerializeBuffer& other);

    // Readers read at the read offset and move it past what they read; 0, or
    // kSerializeInvalidData when the item is not (wholly) there.
    uint32_t ReadInt(int32_t* value);
    uint32_t ReadInt64(uint64_t* value);
    // A text of count 0 leaves the target as it was.
    uint32_t ReadString(std::string* text);
    // The target is emptied first, and holds a copy of the nested bytes on success.
    uint32_t ReadBuffer(SerializeBuffer* nested);

    // Frees the block; length, capacity and read offset become 0.
    void Clear();
    bool IsEmpty() const { return data_.empty(); }
    void GetData(const uint8_t** data, std::size_t* length) const;
    std::size_t GetLength() const { return data_.size(); }
    std::size_t GetCapacity() const { return data_.capacity(); }
    std::size_t GetReadOffset() const { return readOffset_; }

    void ToHexText(std::string* text) const;
    // Clears first. False for a text that is not "x" and pairs of hex digits; the bytes converted
    // before a bad pair stay, and the caller treats the buffer as invalid.
    bool FromHexText(std::string_view text);

    // Makes room for n more bytes; false when length + n overflows.
    bool Reserve(std::size_t n);

  private:
    // Bytes between the read offset and the end.
    std::size_t Remaining() const { return data_.size() - readOffset_; }
    bool ReadCount(uint32_t* count);

    std::vector<uint8_t> data_;
    std::size_t readOffset_ = 0;
};
