/*
 * Splits a settings text into sections in file order, each with its key and value pairs, and looks
 * values up by a linear search. Load reads a file whole and hands it to Parse; duplicates are all
 * stored, and the lookups settle them by stopping at the first match.
 */
#include "src/store/import/IniFile.h"

#include "YUtils/AsciiText.h"
#include "src/store/import/BoundedFileRead.h"

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsAsciiSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view Unquote(std::string_view text) {
    // The length test keeps a lone quote from serving as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text.remove_prefix(1);
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
    IniFile file;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name.
            const std::string_view name = line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            file.sections_.push_back(Section{std::string(Trim(name)), {}});
            continue;
        }
        const size_t equals = line.find('=');
        // A key before the first section has nowhere to go and is dropped.
        if (equals == std::string_view::npos || file.sections_.empty()) {
            continue;
        }
        // Trimming comes before unquoting, so blanks inside the quotes survive. Only the first "="
        // splits the line.
        file.sections_.back().values.emplace_back(Trim(line.substr(0, equals)),
                                                  Unquote(Trim(line.substr(equals + 1))));
    }
    return file;
}

bool IniFile::Load(const std::string& path, IniFile& out) {
    std::string text;
    bool whole = false;
    if (!ReadFileUpTo(path, kMaxFileSize, text, whole) || !whole) {
        return false;
    }
    out = Parse(text);
    return true;
}

bool IniFile::Lookup(std::string_view section, std::string_view key, std::string& value) const {
    for (const Section& candidate : sections_) {
        if (EqualsNoCase(candidate.name, section)) {
            // The search ends with this section even if the key is missing there; a later section
            // of the same name is not tried.
            return Lookup(candidate, key, value);
        }
    }
    return false;
}

bool IniFile::Lookup(const Section& section, std::string_view key, std::string& value) {
    for (const auto& [name, text] : section.values) {
        if (EqualsNoCase(name, key)) {
            value = text;
            return true;
        }
    }
    return false;
}
