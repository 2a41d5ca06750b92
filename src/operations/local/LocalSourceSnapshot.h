#pragma once
// A local file being read to be sent, as it was when it was opened: its size and the time of its
// last change. While it is read and when reading ends, the file is held against it, so that a
// file cut short, grown or rewritten meanwhile is never passed off as sent whole, and one
// rewritten in place is given up as soon as that shows.

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

class LocalSourceSnapshot {
  public:
    // What the open file `fd` is now; false (nothing held) when it cannot be looked at.
    bool Take(int fd);
    // While `fd` is read: empty as long as its size and time are still those Take saw; else why
    // not, in words.
    std::string ChangeSoFar(int fd) const;
    // The same after a read of `bytes`, looked at once per kCheckBytes read, so that a long file
    // costs few lookups.
    std::string ChangeAfterRead(int fd, size_t bytes);
    // Once a read of `fd` found the end: empty when the file still is what Take saw and the end
    // lies where its size then said; else why not, in words ("it had 30000000 bytes when it was
    // opened, and reading ended after 100000").
    std::string ChangeAtEnd(int fd) const;

    static constexpr size_t kCheckBytes = size_t{1} << 20;

  private:
    std::string Opened() const;

    bool taken_ = false;
    int64_t size_ = 0;
    timespec modified_{};
    size_t unchecked_ = 0;  // bytes read since the file was last looked at
};
