/*
 * Collects control lines into one reply at a time. Feed opens a reply at a line with a code and
 * hands the following lines to Keep, which applies the bounds. Once a step reports complete, the
 * caller must call TakeReply before feeding more, or the next line joins the finished reply.
 */
#include "src/connection/ftp/FTPReplyReader.h"

#include <utility>

#include "src/connection/ftp/FTPReplyCode.h"

bool FTPReplyReader::Keep(std::string_view line, bool always, FTPReplyStep& step) {
    if (!always &&
        (limited_ || reply_.lines.size() + 1 >= kMaxLines || bytes_ + line.size() > kMaxBytes)) {
        // Room is kept for the completing line.
        step.limitReached = !limited_;
        // Set after limitReached was derived from it, so the limit is reported once per reply.
        limited_ = true;
        return false;
    }
    reply_.lines.emplace_back(line);
    bytes_ += line.size();
    step.logLine = true;
    return true;
}

FTPReplyStep FTPReplyReader::Feed(std::string_view line) {
    FTPReplyStep step;
    if (line.empty()) {
        return step;
    }
    int32_t code = 0;
    bool more = false;
    const bool hasCode = ParseReplyCode(line, code, more);
    if (!InReply()) {
        step.logLine = true;
        if (!hasCode) {
            step.invalidFirstLine = true;
            return step;
        }
        reply_.code = code;
        reply_.codeText = {line[0], line[1], line[2]};
        reply_.lines.emplace_back(line);
        bytes_ = line.size();
        step.complete = !more;
        return step;
    }
    // A code followed by a blank ends the reply even when it differs from the first line's.
    const bool last = hasCode && !more;
    Keep(line, last, step);
    if (last) {
        step.codeMismatch = code != reply_.code;
        step.complete = true;
    }
    return step;
}

FTPReply FTPReplyReader::TakeReply() {
    FTPReply reply = std::move(reply_);
    // Moving leaves the old code in reply_, so InReply would stay true without this.
    Reset();
    return reply;
}

void FTPReplyReader::Reset() {
    reply_ = FTPReply();
    bytes_ = 0;
    limited_ = false;
}
