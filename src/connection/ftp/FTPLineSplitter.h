#pragma once
// The engine's view of TelnetSplitLines: keeps the unfinished line between chunks and hands each
// finished line to a callback, with whether it was cut at the bound (a cut line would name
// another file, so listings drop it).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/connection/net/TelnetSplitLines.h"

class FTPLineSplitter {
  public:
    explicit FTPLineSplitter(size_t maxLineLength) : maxLineLength_(maxLineLength) {}

    // Calls onLine(std::string_view line, bool truncated) for every line ended in the bytes; the
    // view is valid during the call only. Returns the number of lines. The callback may reset
    // the splitter or split further bytes.
    template <typename OnLine>
    size_t Split(const char* bytes, size_t count, OnLine&& onLine);

    // Ends an unfinished line as if an LF followed (a last line without its line end); true when
    // there was one. An empty unfinished line is dropped.
    template <typename OnLine>
    bool Flush(OnLine&& onLine);

    void Reset() { partial_ = TelnetPartialLine{}; }
    bool HasPartialLine() const { return !partial_.text.empty(); }

  private:
    size_t maxLineLength_;
    TelnetPartialLine partial_;
    std::vector<QualifiedString> spare_;  // storage reused from one chunk to the next
};

template <typename OnLine>
size_t FTPLineSplitter::Split(const char* bytes, size_t count, OnLine&& onLine) {
    std::vector<QualifiedString> lines;
    lines.swap(spare_);
    size_t found = 0;
    if (TelnetSplitLines(bytes, count, lines, found, partial_, maxLineLength_) < 0) {
        found = 0;
    }
    for (size_t i = 0; i < found; ++i) {
        onLine(std::string_view(lines[i].text), lines[i].truncated);
    }
    if (spare_.empty()) {
        spare_.swap(lines);
    }
    return found;
}

template <typename OnLine>
bool FTPLineSplitter::Flush(OnLine&& onLine) {
    std::string line;
    line.swap(partial_.text);
    const bool truncated = partial_.truncated;
    partial_.truncated = false;
    partial_.lastCharacter = '\0';
    if (line.empty()) {
        return false;
    }
    onLine(std::string_view(line), truncated);
    return true;
}
