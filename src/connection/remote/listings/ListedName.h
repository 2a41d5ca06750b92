#pragma once
// The one rule for a name that a server lists: it names one entry of the listed folder, never a
// path. Every listing line passes it on its way out of OperatingSystem::ParseListingLine.

#include <string>
#include <string_view>

enum class ListedNameKind {
    Plain,
    FolderLink,  // "." or "..": listed by most servers, never an entry of their own
    NotAName,    // "", or a name holding '/' or NUL: a path, or a broken or hostile line
};

ListedNameKind ClassifyListedName(std::string_view name);

inline bool IsPlainListedName(std::string_view name) {
    return ClassifyListedName(name) == ListedNameKind::Plain;
}

// The name as a log line shows it: control bytes as "\xNN", cut after 200 bytes.
std::string ListedNameForLog(std::string_view name);
