#pragma once
// A settings file of "[section]" lines and "key=value" lines, as the other client writes its site
// list. Section and key names compare without case; blank lines and ";" comments are passed
// over; a key's first occurrence in its section counts; values lose surrounding blanks and one
// pair of surrounding quotes, and are cut to the length the reader asks for.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IniFile {
  public:
    // Room for thousands of sites; a larger file is not read.
    static constexpr std::size_t kMaxFileSize = 4u << 20;

    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };

    static IniFile Parse(std::string_view text);
    // False when the file cannot be read or is larger than kMaxFileSize.
    static bool Load(const std::string& path, IniFile& out);

    const std::vector<Section>& Sections() const { return sections_; }
    // The value in the first section of that name; false when absent.
    bool Lookup(std::string_view section, std::string_view key, std::string& value) const;
    static bool Lookup(const Section& section, std::string_view key, std::string& value);

  private:
    std::vector<Section> sections_;
};
