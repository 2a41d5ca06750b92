#pragma once
// Counts what a server sends that brings no reply closer (preliminary replies while a final one is
// awaited, lines without a reply code, replies that no command asked for) until its reply comes:
// the log takes the first few, the others are only counted, and one past the bound is a protocol
// error that drops the connection. A flood must cost neither the disk (through the log) nor the
// wait (it restarts none).

#include <cstdint>

class FTPFloodCount {
  public:
    enum class Verdict { Log, Quiet, Drop };

    constexpr FTPFloodCount(int32_t logged, int32_t bound) : logged_(logged), bound_(bound) {}

    // One more arrived: log it, only count it, or drop the connection (the count is then left as
    // it stands, for the drop's message).
    Verdict Count() {
        ++count_;
        if (count_ > bound_) {
            return Verdict::Drop;
        }
        return count_ <= logged_ ? Verdict::Log : Verdict::Quiet;
    }
    int32_t count() const { return count_; }
    // The next one goes unlogged (the lines of a reply are logged before it is counted).
    bool NextIsQuiet() const { return count_ >= logged_; }
    // The reply came (or the connection ended): how many of them the log left out; counting
    // starts again.
    int32_t End() {
        const int32_t unlogged = count_ > logged_ ? count_ - logged_ : 0;
        count_ = 0;
        return unlogged;
    }
    void Reset() { count_ = 0; }

  private:
    int32_t logged_;
    int32_t bound_;
    int32_t count_ = 0;
};
