#pragma once
// The plain IBuffer: heap storage with a capacity and a length, optionally wiped with zeros
// whenever storage is given back (for buffers that carry secrets).

#include <atomic>
#include <cstdint>
#include <memory>

#include "YUtils/IBuffer.h"

class YBasicBuffer : public IBuffer {
  public:
    // Empty, with room for capacity bytes.
    YBasicBuffer(uint32_t capacity, bool wipe);
    // A copy of the bytes; capacity and length are their count.
    YBasicBuffer(const void* bytes, uint32_t length, bool wipe);
    YBasicBuffer(const YBasicBuffer&) = delete;
    YBasicBuffer& operator=(const YBasicBuffer&) = delete;

    int32_t AddRef() override;
    int32_t Release() override;
    const uint8_t* GetData() const override { return storage_.get(); }
    uint8_t* GetData() override { return storage_.get(); }
    uint32_t GetCapacity() const override { return capacity_; }
    uint32_t GetLength() const override { return length_; }
    void SetLength(uint32_t length) override;
    uint8_t* Append(const void* source, uint32_t length, uint32_t extra) override;

    // True while only the caller holds the buffer, so it can be filled again.
    bool IsUnshared() const { return references_.load() == 1; }

  protected:
    virtual ~YBasicBuffer();

  private:
    void ReleaseStorage();

    std::atomic<int32_t> references_{1};
    std::unique_ptr<uint8_t[]> storage_;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    bool wipe_ = false;
};
