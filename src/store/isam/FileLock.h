#pragma once
// The lock that a store's users take on P.dat: shared for readers, exclusive for a writer. A
// user that finds it held waits for it, up to a bound, so that processes started together (a
// script's parallel runs) take turns instead of failing.

#include <chrono>
#include <string>

#include "src/store/isam/IndexedStore.h"

namespace isam {

// Locks the open file `fd` named `path`, waiting until `deadline` while another process holds
// a conflicting lock: Ok, Locked when the deadline passed first, IoError with `error` set.
Status LockFile(int fd, const std::string& path, bool exclusive,
                std::chrono::steady_clock::time_point deadline, int& error);

}  // namespace isam
