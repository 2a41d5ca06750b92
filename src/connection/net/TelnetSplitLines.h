#pragma once
// Cuts bytes received on the control connection (or a listing) into lines: LF ends a line, CR
// is dropped, CR NUL stands for a bare CR, and every other byte, IAC and NUL included, is kept
// as it is (no Telnet commands are read). A line may span chunks: the unfinished line and the
// last byte seen carry over in a TelnetPartialLine. A line is kept to a bounded length; bytes
// beyond it are dropped up to the line's LF, so a peer cannot make one line grow without limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/connection/net/FTPMessages.h"

// Longest line kept (64 KiB); real replies and listing lines are far shorter.
inline constexpr size_t kTelnetMaxLineLength = 64 * 1024;

struct TelnetPartialLine {
    // The unfinished line; it grows geometrically and keeps its storage from line to line.
    std::string text;
    // The last byte processed: a CR here governs a NUL at the start of the next chunk.
    char lastCharacter = '\0';
    // The unfinished line lost bytes beyond the bound.
    bool truncated = false;
    // Lines cut at the bound so far.
    size_t truncatedLines = 0;
};

// Stores every line ended in the bytes at lines[lineIndex] (the array grows as needed; an
// existing entry's storage is reused) and advances lineIndex. Returns the number of bytes
// processed, or -1 (nothing changed) for null or empty input.
int64_t TelnetSplitLines(const char* bytes, size_t count, std::vector<QualifiedString>& lines,
                         size_t& lineIndex, TelnetPartialLine& partial,
                         size_t maxLineLength = kTelnetMaxLineLength);
