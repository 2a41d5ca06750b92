#include "src/util/SerializeBuffer.h"

#include <algorithm>
#include <limits>

#include "platform/HexDigit.h"
namespace {

// Slack beyond what is needed, so a record of many small items is rarely reallocated.
constexpr std::size_t kGrowthSlack = 1024;

void AppendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint64_t LoadLittleEndian(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

}  // namespace

SerializeBuffer::SerializeBuffer(const void* data, std::size_t size) {
    if (data != nullptr && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        data_.assign(bytes, bytes + size);
    }
}

SerializeBuffer::SerializeBuffer(const SerializeBuffer& other) : data_(other.data_) {}

SerializeBuffer& SerializeBuffer::operator=(const SerializeBuffer& other) {
    if (this != &other) {
        data_ = other.data_;
        readOffset_ = 0;
    }
    return *this;
}

SerializeBuffer& SerializeBuffer::operator=(SerializeBuffer&& other) noexcept {
    if (this != &other) {
        data_ = std::move(other.data_);
        readOffset_ = 0;
        other.Clear();
    }
    return *this;
}

bool SerializeBuffer::Reserve(std::size_t n) {
    const std::size_t length = data_.size();
    if (n > data_.max_size() - length) {
        return false;
    }
    const std::size_t needed = length + n;
    if (data_.capacity() >= needed) {
        return true;
    }
    // Geometric growth keeps appending linear overall; the slack covers the many small first items.
    std::size_t capacity =
        needed <= data_.max_size() - kGrowthSlack ? needed + kGrowthSlack : needed;
    if (data_.capacity() <= data_.max_size() / 2) {
        capacity = std::max(capacity, data_.capacity() * 2);
    }
    data_.reserve(capacity);
    return true;
}

bool SerializeBuffer::WriteInt(int32_t value) {
    if (!Reserve(4)) {
        return false;
    }
    AppendLittleEndian(data_, static_cast<uint32_t>(value), 4);
    return true;
}

bool SerializeBuffer::WriteInt64(uint64_t value) {
    if (!Reserve(8)) {
        return false;
    }
    AppendLittleEndian(data_, value, 8);
    return true;
}

bool SerializeBuffer::WriteString(std::string_view text) {
    return WriteBytes(text.data(), text.size());
}

bool SerializeBuffer::WriteBytes(const void* data, std::size_t size) {
    if (size > std::numeric_limits<uint32_t>::max() ||
        size > std::numeric_limits<std::size_t>::max() - 4 || !Reserve(4 + size)) {
        return false;
    }
    AppendLittleEndian(data_, size, 4);
    if (size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        data_.insert(data_.end(), bytes, bytes + size);
    }
    return true;
}

bool SerializeBuffer::WriteBuffer(const SerializeBuffer& other) {
    if (&other == this) {
        const std::vector<uint8_t> copy = data_;
        return WriteBytes(copy.data(), copy.size());
    }
    return WriteBytes(other.data_.data(), other.data_.size());
}

uint32_t SerializeBuffer::ReadInt(int32_t* value) {
    if (Remaining() < 4) {
        return kSerializeInvalidData;
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(LoadLittleEndian(&data_[readOffset_], 4)));
    readOffset_ += 4;
    return 0;
}

uint32_t SerializeBuffer::ReadInt64(uint64_t* value) {
    if (Remaining() < 8) {
        return kSerializeInvalidData;
    }
    *value = LoadLittleEndian(&data_[readOffset_], 8);
    readOffset_ += 8;
    return 0;
}

bool SerializeBuffer::ReadCount(uint32_t* count) {
    if (Remaining() < 4) {
        return false;
    }
    *count = static_cast<uint32_t>(LoadLittleEndian(&data_[readOffset_], 4));
    readOffset_ += 4;
    return true;
}

uint32_t SerializeBuffer::ReadString(std::string* text) {
    uint32_t count = 0;
    if (!ReadCount(&count)) {
        return kSerializeInvalidData;
    }
    if (count == 0) {
        return 0;
    }
    if (count > Remaining()) {
        return kSerializeInvalidData;
    }
    text->assign(reinterpret_cast<const char*>(&data_[readOffset_]), count);
    readOffset_ += count;
    return 0;
}

uint32_t SerializeBuffer::ReadBuffer(SerializeBuffer* nested) {
    uint32_t count = 0;
    if (!ReadCount(&count)) {
        return kSerializeInvalidData;
    }
    nested->Clear();
    if (count == 0) {
        return 0;
    }
    if (count > Remaining()) {
        return kSerializeInvalidData;
    }
    nested->data_.assign(data_.begin() + static_cast<std::ptrdiff_t>(readOffset_),
                         data_.begin() + static_cast<std::ptrdiff_t>(readOffset_ + count));
    readOffset_ += count;
    return 0;
}

void SerializeBuffer::Clear() {
    std::vector<uint8_t>().swap(data_);
    readOffset_ = 0;
}

void SerializeBuffer::GetData(const uint8_t** data, std::size_t* length) const {
    *data = data_.empty() ? nullptr : data_.data();
    *length = data_.size();
}

void SerializeBuffer::ToHexText(std::string* text) const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text->clear();
    if (data_.empty()) {
        return;
    }
    text->reserve(2 * data_.size() + 1);
    text->push_back('x');
    for (uint8_t byte : data_) {
        text->push_back(kDigits[byte >> 4]);
        text->push_back(kDigits[byte & 0xF]);
    }
}

bool SerializeBuffer::FromHexText(std::string_view text) {
    Clear();
    if (text.empty()) {
        return true;
    }
    if (text.front() != 'x' || text.size() % 2 == 0) {
        return false;
    }
    Reserve((text.size() - 1) / 2);
    for (std::size_t i = 1; i + 1 < text.size(); i += 2) {
        const int high = platform::HexDigitValue(text[i]);
        const int low = platform::HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        data_.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}
