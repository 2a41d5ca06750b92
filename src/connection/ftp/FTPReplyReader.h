#pragma once
// Assembles received control lines into replies. Pure: the caller feeds one line at a time and
// acts on what each step reports (log the line, log an error or a warning, dispatch the finished
// reply). A reply holds a bounded number of lines and bytes; lines beyond the bound are neither
// kept nor logged, but the reply still completes on its last line, which is always kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FTPReply {
    // The first line's code; -1 before one was read.
    int32_t code = -1;
    std::array<char, 3> codeText{};
    std::vector<std::string> lines;

    std::string_view LastLine() const {
        return lines.empty() ? std::string_view() : std::string_view(lines.back());
    }
    // A positive completion (2xx).
    bool Succeeded() const { return codeText[0] == '2'; }
};

// What one fed line did.
struct FTPReplyStep {
    // The line was kept; log it as a received line.
    bool logLine = false;
    // A first line without a code: it was discarded; log "Invalid syntax..." as an error.
    bool invalidFirstLine = false;
    // The completing line's code differs from the first line's; log the mismatch warning.
    bool codeMismatch = false;
    // This reply just reached its bound; later lines are dropped until its last line.
    bool limitReached = false;
    // The reply is complete: take it with TakeReply.
    bool complete = false;
};

class FTPReplyReader {
  public:
    static constexpr size_t kMaxLines = 10000;
    static constexpr size_t kMaxBytes = 1 << 20;

    // Empty lines are ignored altogether.
    FTPReplyStep Feed(std::string_view line);
    // The finished reply; the reader starts a new one.
    FTPReply TakeReply();
    // Forgets the reply in progress.
    void Reset();
    bool InReply() const { return reply_.code >= 0; }
    // The reply being read (or just completed and not yet taken) is a preliminary one (1xx).
    bool InPreliminaryReply() const { return InReply() && reply_.codeText[0] == '1'; }

  private:
    bool Keep(std::string_view line, bool always, FTPReplyStep& step);

    FTPReply reply_;
    size_t bytes_ = 0;
    bool limited_ = false;
};
