#pragma once
// What a lookup of a local path tells about it, in the shape the file records take it from.

#include <cstdint>
#include <string>

inline constexpr uint32_t kLocalAttributeDirectory = 0x10;
inline constexpr uint32_t kLocalAttributeNormal = 0x80;

// How much of a last-write time is known. A listing line shows it to the second, the minute or
// only the day, or shows none that can be read: the value is then a mark kept for display and
// says nothing, whatever it is. A local file's time is known to the second and finer.
enum class TimePrecision : uint8_t { kSecond, kMinute, kDay, kUnknown };

struct LocalFindData {
    uint32_t attributes = 0;
    // FILETIMEs: 100 ns ticks since 1601-01-01 UTC.
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    TimePrecision lastWritePrecision = TimePrecision::kSecond;
    uint64_t size = 0;
    std::string fileName;
    std::string alternateFileName;  // always empty: there are no short names
};
