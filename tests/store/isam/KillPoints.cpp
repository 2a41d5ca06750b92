#include "tests/store/isam/KillPoints.h"
#include "tests/common/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Set only in a child made by RunKilledAt: the point to die at and the points passed so far.
struct Arming {
    int point = -1;
    int passed = 0;
    // When set, pwrite calls are kill points too.
    bool writes = false;
    const char* refusedPart = nullptr;
    // RunFailingAt: the write or sync to fail (counted from 0), its errno, and the count so far.
    int failAt = -1;
    int failError = 0;
    int failCalls = 0;
    bool failOnward = false;  // every call from failAt on fails
    // Tells a run that met its failure from one that ended before reaching that call.
    bool failed = false;
};
Arming arming;

// Counts only while armed. Point 2 dies on the third pass, since both numbers start at 0.
void Pass() {
    if (arming.point >= 0 && arming.passed++ == arming.point) {
        ::raise(SIGKILL);
    }
}

// Every call has two points, one before it and one after: with point 0 the first call never
// happens, with point 1 it has taken effect but the caller never learns of it.
template <typename Call>
long Around(Call call) {
    Pass();
    const long result = call();
    Pass();
    return result;
}

// Whether this write or sync is the one to fail.
bool FailsNow(bool sync) {
    // ENOSPC leaves syncs out of the count as well as out of the failing, so the same number can
    // name a different call than it does under EIO.
    if (arming.failAt < 0 || (sync && arming.failError == ENOSPC)) {
        return false;
    }
    const int call = arming.failCalls++;
    // With failAt 3, calls 0 to 2 go through and 3 fails; call 4 succeeds again unless failOnward
    // is set.
    if (arming.failOnward ? call < arming.failAt : call != arming.failAt) {
        return false;
    }
    arming.failed = true;
    errno = arming.failError;
    return true;
}

// Finds the file's path through its link in /proc. readlink adds no terminator, hence the byte
// kept free for it; a descriptor that cannot be resolved is not refused.
bool Refused(int fd) {
    if (arming.refusedPart == nullptr) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    target[length] = '\0';
    return std::strstr(target, arming.refusedPart) != nullptr;
}

}  // namespace

// The stand-ins, found before the C library's own by every caller in this program.
extern "C" {
// Enters the kernel by number, because a call to fsync by name would come straight back here. A
// chosen failure returns before that, so nothing gets synced.
int fsync(int fd) {
    if (FailsNow(true)) {
        return -1;
    }
    return static_cast<int>(Around([&] { return ::syscall(SYS_fsync, fd); }));
}
int fdatasync(int fd) {
    if (FailsNow(true)) {
        return -1;
    }
    return static_cast<int>(Around([&] { return ::syscall(SYS_fdatasync, fd); }));
}
int link(const char* from, const char* to) {
    return static_cast<int>(
        Around([&] { return ::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0); }));
}
int rename(const char* from, const char* to) {
    return static_cast<int>(
        Around([&] { return ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0); }));
}
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    // Tested before FailsNow, so a write refused for its path does not use up a number in the
    // failure count.
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    if (FailsNow(false)) {
        return -1;
    }
    if (!arming.writes) {
        return ::syscall(SYS_pwrite64, fd, bytes, count, offset);
    }
    return Around([&] { return ::syscall(SYS_pwrite64, fd, bytes, count, offset); });
}
// A kill point like the syncs, but never one of the calls that RunFailingAt counts.
int ftruncate(int fd, off_t length) {
    return static_cast<int>(Around([&] { return ::syscall(SYS_ftruncate, fd, length); }));
}
}

namespace isam::test {

KillOutcome RunKilledAt(int point, const std::function<void()>& work, int* exitStatus,
                        KillCalls calls) {
    const pid_t child = testing_child::ForkWithDefaultSignals();
    if (child < 0) {
        return KillOutcome::Failed;
    }
    // Expectations that fail in the child do not reach the parent's test; only the exit status or
    // the signal does.
    if (child == 0) {
        arming.point = point;
        arming.writes = calls == KillCalls::SyncsAndWrites;
        work();
        ::_exit(0);
    }
    int status = 0;
    if (!testing_child::WaitForChild(child, &status)) {
        return KillOutcome::Failed;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return KillOutcome::Killed;
    }
    // Not reached after a SIGKILL, which leaves the caller's value alone. Any other signal is
    // passed on as a negative number.
    if (exitStatus != nullptr) {
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? KillOutcome::Finished
                                                         : KillOutcome::Failed;
}

// Returns -2 when the child gave no result, -1 when the work ended before the chosen call, and
// otherwise the work's own status.
int RunFailingAt(int call, int error, const std::function<int()>& work, bool onward) {
    const pid_t child = testing_child::ForkWithDefaultSignals();
    if (child < 0) {
        return -2;
    }
    if (child == 0) {
        arming.failAt = call;
        arming.failError = error;
        arming.failOnward = onward;
        // 100 is taken to mean that no call failed, and an exit status keeps only 8 bits, so
        // `work` must return something from 0 to 255 other than 100.
        const int status = work();
        ::_exit(arming.failed ? status : 100);
    }
    int status = 0;
    if (!testing_child::WaitForChild(child, &status) || !WIFEXITED(status)) {
        return -2;
    }
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// Keeps the pointer, not a copy, so the text must outlive its use. It acts in this process and in
// children forked later; null turns it off.
void RefuseWritesToPathsContaining(const char* part) {
    arming.refusedPart = part;
}

int ForEachKillPoint(const std::function<void()>& work, const std::function<void(int)>& check,
                     KillCalls calls, int stride, int first) {
    int tried = 0;
    // A stride of 0 or less counts as 1; otherwise the same point would be tried forever.
    for (int point = first;; point += std::max(stride, 1), ++tried) {
        int exitStatus = 0;
        const KillOutcome outcome = RunKilledAt(point, work, &exitStatus, calls);
        // A child that finishes was not killed, so the point lies past its last call. That run is
        // not counted in the result.
        if (outcome == KillOutcome::Finished) {
            return tried;
        }
        if (outcome == KillOutcome::Failed) {
            ADD_FAILURE() << "the child failed at point " << point << " with " << exitStatus;
            return 0;
        }
        SCOPED_TRACE("killed at point " + std::to_string(point));
        check(point);
        // A failed ASSERT only returns from `check`, so the loop has to stop by itself.
        if (testing::Test::HasFatalFailure()) {
            return 0;
        }
    }
}

}  // namespace isam::test
