/*
 * Detects changes to an open file by comparing a fresh fstat with the size and modification time
 * that Take stored. Take has to succeed first: without it the checks return an empty text, the
 * same as for an unchanged file. ChangeAfterRead limits how often ChangeSoFar runs, and
 * ChangeAtEnd compares the descriptor's offset before it.
 */
#include "src/operations/local/LocalSourceSnapshot.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
}  // namespace

bool LocalSourceSnapshot::Take(int fd) {
    struct stat st {};
    taken_ = ::fstat(fd, &st) == 0;
    unchecked_ = 0;
    if (taken_) {
        size_ = static_cast<int64_t>(st.st_size);
        modified_ = st.st_mtim;
    }
    return taken_;
}

std::string LocalSourceSnapshot::Opened() const {
    return "it had " + std::to_string(size_) + " bytes when it was opened, and ";
}

std::string LocalSourceSnapshot::ChangeSoFar(int fd) const {
    struct stat st {};
    if (!taken_ || ::fstat(fd, &st) != 0) {
        return {};  // nothing to hold it against: what was read stands
    }
    if (static_cast<int64_t>(st.st_size) != size_ || !SameTime(st.st_mtim, modified_)) {
        return Opened() + "its size or time changed while it was read";
    }
    return {};
}

std::string LocalSourceSnapshot::ChangeAfterRead(int fd, size_t bytes) {
    unchecked_ += bytes;
    // With reads of 64 KiB, the sixteenth reaches 1 MiB and triggers the lookup.
    if (unchecked_ < kCheckBytes) {
        return {};
    }
    unchecked_ = 0;
    return ChangeSoFar(fd);
}

std::string LocalSourceSnapshot::ChangeAtEnd(int fd) const {
    if (!taken_) {
        return {};
    }
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    // A descriptor that cannot seek gives -1, which leaves just the comparison of size and time.
    if (end >= 0 && static_cast<int64_t>(end) != size_) {
        return Opened() + "reading ended after " + std::to_string(end);
    }
    return ChangeSoFar(fd);
}
