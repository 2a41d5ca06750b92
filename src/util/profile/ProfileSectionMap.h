#pragma once
// One section of an exported settings file: "[name]", then "key=value" lines up to a line
// without a key (an empty line ends a section) or the end of the file.

#include <string>
#include <string_view>
#include <unordered_map>

#include "src/util/profile/ProfileTextFile.h"

class ProfileSectionMap {
  public:
    // Longest line read; the rest of a longer line is skipped.
    static constexpr size_t kMaxLineLength = 1023;

    ProfileSectionMap() : values_(kBuckets) {}

    // Reads the next section and returns its name. When the next line is missing or does not
    // begin with "[", returns an empty name and leaves the map as it was; otherwise the map
    // holds exactly the section's values (a repeated key keeps its last value).
    std::string ReadSection(IProfileTextReader& file);

    // The value of a key, or an empty text.
    std::string Lookup(std::string_view key) const;
    // The value of a key for writing; creates an empty one.
    std::string& operator[](std::string_view key) { return values_[std::string(key)]; }

  private:
    static constexpr size_t kBuckets = 100;

    std::unordered_map<std::string, std::string> values_;
};
