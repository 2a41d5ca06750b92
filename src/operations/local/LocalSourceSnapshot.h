#pragma once
// A local file being read to be sent, as it was when it was opened: its size and the time of its
// last change. When reading ends, the file is held against it, so that a file cut short, grown
// or rewritten while it was read is never passed off as sent whole.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>

class LocalSourceSnapshot {
  public:
    // What the open file `fd` is now; false (nothing held) when it cannot be looked at.
    bool Take(int fd);
    // Once a read of `fd` found the end: empty when the file still is what Take saw and the end
    // lies where its size then said; else why not, in words ("it had 30000000 bytes when it was
    // opened, and reading ended after 100000").
    std::string ChangeAtEnd(int fd) const;

  private:
    bool taken_ = false;
    int64_t size_ = 0;
    timespec modified_{};
};
