/*
 * Converts a zone rule record to and from its packed binary form: three 32-bit biases, then the
 * standard and the daylight date as eight 16-bit fields each, low byte first whatever the host's
 * order. Packing and unpacking must keep the same field order. The last two functions handle a
 * rule's time of day as signed minutes, which may lie outside one day.
 */
#include "platform/TimeZoneTableRecord.h"

namespace platform {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    put16(out, static_cast<uint16_t>(bits));
    put16(out, static_cast<uint16_t>(bits >> 16));
}

void putDate(std::vector<uint8_t>& out, const TziDate& d) {
    for (uint16_t field :
         {d.year, d.month, d.dayOfWeek, d.day, d.hour, d.minute, d.second, d.milliseconds}) {
        put16(out, field);
    }
}

// Reads two bytes unchecked; unpackTzi tests the size before it gets here.
uint16_t get16(std::span<const uint8_t> in, std::size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

int32_t get32(std::span<const uint8_t> in, std::size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(get16(in, at)) |
                                (static_cast<uint32_t>(get16(in, at + 2)) << 16));
}

TziDate getDate(std::span<const uint8_t> in, std::size_t at) {
    TziDate d;
    // The same order as in putDate, with dayOfWeek before day.
    uint16_t* fields[] = {&d.year, &d.month,  &d.dayOfWeek, &d.day,
                          &d.hour, &d.minute, &d.second,    &d.milliseconds};
    for (uint16_t* field : fields) {
        *field = get16(in, at);
        at += 2;
    }
    return d;
}

}  // namespace

std::vector<uint8_t> packTzi(const TziRecord& record) {
    std::vector<uint8_t> out;
    out.reserve(kTziSize);
    put32(out, record.bias);
    put32(out, record.standardBias);
    put32(out, record.daylightBias);
    putDate(out, record.standardDate);
    putDate(out, record.daylightDate);
    return out;
}

bool unpackTzi(std::span<const uint8_t> bytes, TziRecord& record) {
    if (bytes.size() < kTziSize) {
        return false;
    }
    record.bias = get32(bytes, 0);
    record.standardBias = get32(bytes, 4);
    record.daylightBias = get32(bytes, 8);
    // The biases take 12 bytes and a date 16, so the dates start at 12 and 28 and end at 44.
    record.standardDate = getDate(bytes, 12);
    record.daylightDate = getDate(bytes, 28);
    return true;
}

int32_t tziRuleMinutes(const TziDate& date) {
    return static_cast<int16_t>(date.hour) * 60 + static_cast<int16_t>(date.minute);
}

void setTziRuleTime(TziDate& date, int32_t minutes, int seconds) {
    date.second = static_cast<uint16_t>(seconds);
    if (minutes >= 0 && minutes < 24 * 60) {
        date.hour = static_cast<uint16_t>(minutes / 60);
        date.minute = static_cast<uint16_t>(minutes % 60);
    } else {
        // Hour 0 and a signed minute carry times outside the day: -60 is stored as 65476, and
        // tziRuleMinutes reads it back as -60.
        date.hour = 0;
        date.minute = static_cast<uint16_t>(static_cast<int16_t>(minutes));
    }
}

}  // namespace platform
