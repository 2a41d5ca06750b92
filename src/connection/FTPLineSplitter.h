#pragma once
// Cuts received bytes into lines for the control connection and for listings: LF ends a line, CR
// is dropped, CR NUL stands for a bare CR, every other byte (IAC and NUL included) is kept as it
// is. A line may span chunks. Lines are bounded: bytes beyond the bound are dropped up to the next
// LF and the line is marked truncated, so a server cannot make one line grow without limit.

#include <cstddef>
#include <string>
#include <string_view>

class FTPLineSplitter {
  public:
    explicit FTPLineSplitter(size_t maxLineLength) : maxLineLength_(maxLineLength) {}

    // Calls onLine(std::string_view line, bool truncated) for every line ended in the bytes; the
    // view is valid during the call only. Returns the number of lines.
    template <typename OnLine>
    size_t Split(const char* bytes, size_t count, OnLine&& onLine);

    // Ends an unfinished line as if an LF followed (a last line without its line end); true when
    // there was one. An empty unfinished line is dropped.
    template <typename OnLine>
    bool Flush(OnLine&& onLine);

    void Reset();
    bool HasPartialLine() const { return !partial_.empty(); }

  private:
    void Append(char c);

    size_t maxLineLength_;
    std::string partial_;
    char last_ = '\0';
    bool truncated_ = false;
};

inline void FTPLineSplitter::Append(char c) {
    if (partial_.size() < maxLineLength_) {
        partial_.push_back(c);
    } else {
        truncated_ = true;
    }
}

template <typename OnLine>
size_t FTPLineSplitter::Split(const char* bytes, size_t count, OnLine&& onLine) {
    size_t lines = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            const bool truncated = truncated_;
            std::string line;
            line.swap(partial_);
            truncated_ = false;
            ++lines;
            onLine(std::string_view(line), truncated);
        } else if (c == '\r') {
            // dropped
        } else if (c == '\0' && last_ == '\r') {
            Append('\r');
        } else {
            Append(c);
        }
        last_ = c;
    }
    return lines;
}

template <typename OnLine>
bool FTPLineSplitter::Flush(OnLine&& onLine) {
    last_ = '\0';
    if (partial_.empty()) {
        truncated_ = false;
        return false;
    }
    const bool truncated = truncated_;
    std::string line;
    line.swap(partial_);
    truncated_ = false;
    onLine(std::string_view(line), truncated);
    return true;
}

inline void FTPLineSplitter::Reset() {
    partial_.clear();
    last_ = '\0';
    truncated_ = false;
}
