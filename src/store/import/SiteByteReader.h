#pragma once
// Little-endian words and length-prefixed texts read from a site file held in memory. Every read
// is checked against the end of the data; the first read that would pass it fails, and so does
// every read after it, so a parser may check once after a group of reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class SiteByteReader {
  public:
    explicit SiteByteReader(std::span<const uint8_t> data) : data_(data) {}

    bool Byte(uint8_t& out);
    bool Word16(uint16_t& out);
    bool Word32(uint32_t& out);
    // A one-byte length, then that many bytes.
    bool Text(std::string& out);
    bool Bytes(size_t count, std::string& out);
    bool Skip(size_t count);
    // The next 16-bit word without taking it.
    bool PeekWord16(uint16_t& out) const;

    bool Failed() const { return failed_; }
    bool AtEnd() const { return !failed_ && pos_ == data_.size(); }
    size_t Remaining() const { return failed_ ? 0 : data_.size() - pos_; }

  private:
    bool Take(size_t count, const uint8_t*& at);

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
};
