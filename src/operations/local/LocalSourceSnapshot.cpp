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
    if (taken_) {
        size_ = static_cast<int64_t>(st.st_size);
        modified_ = st.st_mtim;
    }
    return taken_;
}

std::string LocalSourceSnapshot::ChangeAtEnd(int fd) const {
    if (!taken_) {
        return {};
    }
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end < 0 || ::fstat(fd, &st) != 0) {
        return {};  // nothing to hold it against: what was read stands
    }
    const std::string opened =
        "it had " + std::to_string(size_) + " bytes when it was opened, and ";
    if (static_cast<int64_t>(end) != size_) {
        return opened + "reading ended after " + std::to_string(end);
    }
    if (static_cast<int64_t>(st.st_size) != size_ || !SameTime(st.st_mtim, modified_)) {
        return opened + "its size or time changed while it was read";
    }
    return {};
}
