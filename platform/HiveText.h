#pragma once
// The hive file's text form:
//
//   BREVANT REGISTRY HIVE 1
//
//   [HKEY_CURRENT_USER\Software\Zandrell]
//   "Name"="text"            REG_SZ; its data is the text plus a NUL
//   @="text"                 the key's default (unnamed) value
//   "Count"=dword:0000001e   REG_DWORD
//   "Raw"=hex:01,02,ff       REG_BINARY
//   "Path"=hex(2):25,48,00   any other type N as hex(N): with the raw bytes, long lists broken
//     with ",\" and continued on the next line
//
// Reading is tolerant and never fails. Blank lines are dropped (the writer lays the file out
// again). Every other line that is not read as a section or a value (a ';' comment, bad quoting or
// hex, a number out of range, a foreign root or an invalid key name and whatever follows it, lines
// before any section) is kept verbatim and written back in its place, so nothing a person or
// another program put there is lost. Every readable value keeps its type and bytes exactly,
// whether or not we know its type.
//
// A text is taken for a hive unless it holds a NUL or another control byte than TAB, CR and LF,
// or its first line that is neither blank nor a ';' comment is neither the header nor a section
// of this hive's root. So an empty file is an empty hive, while a binary file, a note or another
// program's settings put in the hive's place are not hives: nothing is read from them and they
// must never be written over.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/HiveTree.h"

namespace platform::hive {

inline constexpr std::string_view kHiveHeader = "BREVANT REGISTRY HIVE 1";

struct ParsedHive {
    HiveTree tree;
    bool isHive = true;            // false: the tree is empty and the file must be left alone
    std::size_t skippedLines = 0;  // lines other than blanks and comments that were not read
};

// rootName is the section prefix of this hive ("HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE").
ParsedHive parseHive(std::string_view text, std::string_view rootName);

std::string formatHive(const HiveTree& tree, std::string_view rootName);

}  // namespace platform::hive
