#pragma once
// A counted byte buffer handed to socket reads and writes.

#include <cstdint>

#include "YUtils/YUnknown.h"

class IBuffer : public IYUnknown {
  public:
    virtual const uint8_t* GetData() const = 0;
    virtual uint8_t* GetData() = 0;
    virtual uint32_t GetCapacity() const = 0;
    virtual uint32_t GetLength() const = 0;
    // Lengths beyond the capacity are cut to it.
    virtual void SetLength(uint32_t length) = 0;
    // Appends length bytes from source (null: reserves them for the caller to fill), growing
    // the storage by extra bytes more when it must grow. Returns where the bytes begin, or null
    // (nothing changed) when the size would overflow or memory runs out.
    virtual uint8_t* Append(const void* source, uint32_t length, uint32_t extra) = 0;

  protected:
    ~IBuffer() = default;
};
