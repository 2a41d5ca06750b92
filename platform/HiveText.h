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
// Reading is tolerant and never fails: blank lines and ';' comments are ignored; lines that
// cannot be read (bad quoting or hex, a foreign root, values before any section, invalid key
// names) are skipped and counted, and they are not written back. Every readable value keeps its
// type and bytes exactly, whether or not we know its type.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/HiveTree.h"

namespace platform::hive {

inline constexpr std::string_view kHiveHeader = "BREVANT REGISTRY HIVE 1";

struct ParsedHive {
    HiveTree tree;
    std::size_t skippedLines = 0;
};

// rootName is the section prefix of this hive ("HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE").
ParsedHive parseHive(std::string_view text, std::string_view rootName);

std::string formatHive(const HiveTree& tree, std::string_view rootName);

}  // namespace platform::hive
