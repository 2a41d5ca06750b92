/*
 * Cuts each chunk into lines by searching for LF and CR. A line that lies whole in the chunk goes
 * straight to Store; other pieces gather in the partial line through Append until their LF
 * arrives. The caller must pass the same TelnetPartialLine for successive chunks of one stream,
 * since it holds the unfinished text and the last byte.
 */
#include "src/connection/net/TelnetSplitLines.h"

#include <algorithm>
#include <cstring>

namespace {

void Store(std::vector<QualifiedString>& lines, size_t& lineIndex, const char* text, size_t length,
           bool truncated) {
    if (lineIndex >= lines.size()) {
        lines.resize(lineIndex + 1);
    }
    // Entries from lineIndex on may still hold text of earlier use, so lineIndex and not the
    // array's size tells how many lines are valid.
    lines[lineIndex].text.assign(text, length);
    lines[lineIndex].truncated = truncated;
    ++lineIndex;
}

// Appends to the unfinished line up to the bound.
void Append(TelnetPartialLine& partial, const char* text, size_t length, size_t maxLineLength) {
    // The min keeps the subtraction from wrapping when a later call passes a smaller bound than
    // the text already has.
    const size_t room = maxLineLength - std::min(partial.text.size(), maxLineLength);
    if (length > room) {
        partial.truncated = true;
        length = room;
    }
    partial.text.append(text, length);
}

}  // namespace

int64_t TelnetSplitLines(const char* bytes, size_t count, std::vector<QualifiedString>& lines,
                         size_t& lineIndex, TelnetPartialLine& partial, size_t maxLineLength) {
    if (bytes == nullptr || count == 0) {
        return -1;
    }
    const char* p = bytes;
    const char* const end = bytes + count;
    while (p < end) {
        if (*p == '\0' && partial.lastCharacter == '\r') {
            // CR NUL stands for a bare CR.
            Append(partial, "\r", 1, maxLineLength);
            // Resetting the last byte makes a second NUL in a row count as data, not as another
            // CR.
            partial.lastCharacter = '\0';
            ++p;
            continue;
        }
        const auto* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* segmentEnd = lf != nullptr ? lf : end;
        const auto* cr =
            static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(segmentEnd - p)));
        // For "220 Hi\r\n", cr is at 6 and lf at 7, so six bytes are stored. A CR elsewhere in the
        // line needs the slower path, which can drop it or turn CR NUL into CR. The truncated flag
        // is tested too, because with a bound of 0 the text stays empty although bytes were lost.
        if (lf != nullptr && (cr == nullptr || cr + 1 == lf) && partial.text.empty() &&
            !partial.truncated) {
            // The whole line lies in this chunk: store it without copying it twice.
            const size_t length = static_cast<size_t>((cr != nullptr ? cr : lf) - p);
            if (length > maxLineLength) {
                ++partial.truncatedLines;
            }
            Store(lines, lineIndex, p, std::min(length, maxLineLength), length > maxLineLength);
            partial.lastCharacter = '\n';
            p = lf + 1;
            continue;
        }
        const char* stop = cr != nullptr ? cr : segmentEnd;
        if (stop > p) {
            Append(partial, p, static_cast<size_t>(stop - p), maxLineLength);
            partial.lastCharacter = stop[-1];
        }
        if (stop == end) {
            break;
        }
        // With "ab\r" in one chunk and "\n" in the next, "ab" waits in partial and this records
        // the CR; the LF then stores "ab".
        partial.lastCharacter = *stop;
        if (*stop == '\n') {
            Store(lines, lineIndex, partial.text.data(), partial.text.size(), partial.truncated);
            if (partial.truncated) {
                ++partial.truncatedLines;
            }
            partial.text.clear();
            partial.truncated = false;
        }
        p = stop + 1;
    }
    return static_cast<int64_t>(count);
}
