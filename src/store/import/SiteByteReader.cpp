/*
 * Reads a byte buffer from front to back, with Take as the one place that checks a read's bounds,
 * moves the position and sets the lasting failure. The other taking reads ask it for a pointer and
 * decode from there, leaving their output untouched when it refuses.
 */
#include "src/store/import/SiteByteReader.h"

bool SiteByteReader::Take(size_t count, const uint8_t*& at) {
    // pos_ stays at or below the size, so this subtraction cannot wrap, whereas pos_ + count could
    // for a huge count.
    if (failed_ || count > data_.size() - pos_) {
        failed_ = true;
        return false;
    }
    at = data_.data() + pos_;
    pos_ += count;
    return true;
}

bool SiteByteReader::Byte(uint8_t& out) {
    const uint8_t* at = nullptr;
    if (!Take(1, at)) {
        return false;
    }
    out = at[0];
    return true;
}

bool SiteByteReader::Word16(uint16_t& out) {
    const uint8_t* at = nullptr;
    if (!Take(2, at)) {
        return false;
    }
    out = static_cast<uint16_t>(at[0] | (at[1] << 8));
    return true;
}

bool SiteByteReader::Word32(uint32_t& out) {
    const uint8_t* at = nullptr;
    if (!Take(4, at)) {
        return false;
    }
    out = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
          (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
    return true;
}

bool SiteByteReader::Text(std::string& out) {
    uint8_t length = 0;
    return Byte(length) && Bytes(length, out);
}

bool SiteByteReader::Bytes(size_t count, std::string& out) {
    const uint8_t* at = nullptr;
    if (!Take(count, at)) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(at), count);
    return true;
}

bool SiteByteReader::Skip(size_t count) {
    const uint8_t* at = nullptr;
    return Take(count, at);
}

bool SiteByteReader::PeekWord16(uint16_t& out) const {
    // A peek that comes up short leaves failed_ alone, so a parser can probe for a word near the
    // end.
    if (failed_ || data_.size() - pos_ < 2) {
        return false;
    }
    out = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    return true;
}
