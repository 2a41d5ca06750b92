#pragma once
// Writes a crash file when the process dies of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT).
// Everything the handler needs (the path, the alternate stack, the main thread's stack bounds) is
// prepared here, so the handler itself allocates nothing and calls only async-signal-safe
// functions. After writing, the signal's default action follows: the process still dies of it.
//
// File layout (native byte order, sizes in bytes):
//   u32 2 | u32 n, version text (n bytes, NUL-padded) | u32 n, siginfo_t | u32 n, mcontext_t |
//   u64 stack bytes that follow | u64 stack base | u64 lowest address written | stack bytes
// The stack base is where the main thread's frames end: the program's arguments and environment
// above them (passwords among them) are never copied.

#include <string>

namespace platform {

// Installs the handler, on an alternate stack for the calling thread. The handler creates the
// missing folders of `path` (mode 0700) when it runs. False when the path does not fit or set-up
// fails (nothing installed then).
bool installCrashHandler(const std::string& path, const std::string& versionText);
// Puts the previous actions back; for tests.
void uninstallCrashHandler();

// No core file is ever written for this process, and no other process of the user may read its
// memory: a core would hold the passwords in clear, and the crash file is the program's own
// record. False when the system refused either step.
bool forbidCoreDumps();

// ${XDG_STATE_HOME:-$HOME/.local/state}/brevant/<fileName>; empty without a usable home.
std::string crashFilePath(const std::string& fileName);

}  // namespace platform
