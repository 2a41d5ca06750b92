#pragma once
// The older text form of the restart record: five fields, one a line (LF, an optional CR before
// it), for example
//   1
//   2
//   40960
//   /pub/data/archive.bin
//   /home/me/downloads
// direction (1 download, other values upload), transfer type, resume offset (at most 12 printable
// characters without blanks, decimal digits), source path and target path (at most 1024
// characters each). Lines after the fifth are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kLegacyOffsetLimit = 12;
inline constexpr std::size_t kLegacyPathLimit = 1024;

struct RestartLegacyFields {
    int32_t direction = 0;
    int32_t transferType = 0;
    int64_t resumeOffset = 0;
    std::string sourcePath;
    std::string targetPath;
};

// Nothing when a field is missing, empty, too long or not a number that fits.
std::optional<RestartLegacyFields> ParseRestartLegacyText(std::string_view text);
