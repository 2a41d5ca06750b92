#pragma once
// Kill points for crash tests: this test program stands in for the C library's fsync,
// fdatasync, link, rename and ftruncate (passing each call on), so that a child process can be
// killed with SIGKILL just before or just after the n-th of those calls: every point where the
// order of writes on disk is decided. It also stands in for pwrite, so that a test can make the
// writes to some files fail as on a full disk.

#include <functional>

namespace isam::test {

enum class KillOutcome {
    Killed,    // the child died at the point
    Finished,  // `work` returned before reaching the point: every point has been tried
    Failed,    // the child ended some other way
};

// Which calls are kill points: the syncs, links, renames and truncations only, or every write
// (pwrite) as well, so that a kill can fall between any two writes of one change.
enum class KillCalls { Syncs, SyncsAndWrites };

// Runs `work` in a child process armed to die at `point`: 2k is just before the k-th call
// (counted from 0), 2k + 1 just after it returned. `exitStatus` receives how a child that was not
// killed ended (its exit status, or minus the signal).
KillOutcome RunKilledAt(int point, const std::function<void()>& work, int* exitStatus = nullptr,
                        KillCalls calls = KillCalls::Syncs);

// Calls check(point) after a child was killed at each point in turn, until `work` finishes
// without reaching the point; returns the number of points tried (0 when one of them failed).
// With a stride above 1 only every stride-th point from `first` on is tried (a sample).
int ForEachKillPoint(const std::function<void()>& work, const std::function<void(int)>& check,
                     KillCalls calls = KillCalls::Syncs, int stride = 1, int first = 0);

// Runs `work` in a child process in which the `call`-th write or sync (pwrite, fsync,
// fdatasync; counted from 0) fails with `error` instead of reaching the system (ENOSPC fails
// writes only), and with `onward` every one after it too: `work`'s result, -1 when it finished
// before that call, -2 when the child failed.
int RunFailingAt(int call, int error, const std::function<int()>& work, bool onward = false);

// From now on in this process, pwrite to a file whose path contains `part` fails with ENOSPC
// (for a child process of a test: it lasts until the process ends).
void RefuseWritesToPathsContaining(const char* part);

}  // namespace isam::test
