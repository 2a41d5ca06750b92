/*
 * Keeps a reference-counted byte block that grows on Append, with length never above capacity.
 * Storage is given back through ReleaseStorage, so the wipe setting holds for growth as well as
 * destruction.
 */
#include "YUtils/YBasicBuffer.h"

#include <string.h>

#include <limits>
#include <new>

YBasicBuffer::YBasicBuffer(uint32_t capacity, bool wipe)
    : storage_(new (std::nothrow) uint8_t[capacity == 0 ? 1 : capacity]),
      capacity_(storage_ ? capacity : 0),
      wipe_(wipe) {}

YBasicBuffer::YBasicBuffer(const void* bytes, uint32_t length, bool wipe)
    : YBasicBuffer(length, wipe) {
    // After a failed allocation capacity_ is 0, so the comparison fails and the buffer stays
    // empty.
    if (capacity_ == length && length > 0 && bytes != nullptr) {
        memcpy(storage_.get(), bytes, length);
        length_ = length;
    }
}

YBasicBuffer::~YBasicBuffer() {
    ReleaseStorage();
}

int32_t YBasicBuffer::AddRef() {
    return ++references_;
}

int32_t YBasicBuffer::Release() {
    const int32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

void YBasicBuffer::SetLength(uint32_t length) {
    length_ = length <= capacity_ ? length : capacity_;
}

uint8_t* YBasicBuffer::Append(const void* source, uint32_t length, uint32_t extra) {
    if (capacity_ - length_ < length) {
        // The extra room counts only when growing: with capacity 8 and length 6, appending 4 with
        // extra 10 allocates 20 and leaves length 10.
        const uint64_t wanted = uint64_t{length_} + length + extra;
        if (wanted > std::numeric_limits<uint32_t>::max()) {
            return nullptr;
        }
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[wanted]);
        if (!grown) {
            return nullptr;
        }
        if (length_ > 0) {
            memcpy(grown.get(), storage_.get(), length_);
        }
        // Must come before the assignment, which would free the old block without wiping it.
        ReleaseStorage();
        storage_ = std::move(grown);
        capacity_ = static_cast<uint32_t>(wanted);
    }
    uint8_t* at = storage_.get() + length_;
    length_ += length;
    if (source != nullptr && length > 0) {
        memcpy(at, source, length);
    }
    return at;
}

void YBasicBuffer::ReleaseStorage() {
    if (wipe_ && storage_ && capacity_ > 0) {
        // Covers the whole capacity, since SetLength may have left old bytes beyond the length.
        explicit_bzero(storage_.get(), capacity_);
    }
    storage_.reset();
}
