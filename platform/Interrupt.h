#pragma once
// Hands the first Ctrl-C (SIGINT), or the first request to end (SIGTERM, SIGHUP: the terminal
// went away, the system is stopping), to the event loop. The signal handler only notes which one
// came and wakes the loop through an eventfd; onFirst then runs on the loop's thread. The first of
// them puts all three back to their default action, so a second one ends the process at once.

#include <functional>

#include "platform/EventLoop.h"

namespace platform {

enum class InterruptKind {
    CtrlC,      // SIGINT
    Terminate,  // SIGTERM or SIGHUP
};

// Installs the handler (replacing an earlier installation). SIGTERM and SIGHUP are taken only
// when they are not ignored (nohup keeps a run going when its terminal goes). False when the
// eventfd, the fd watch or sigaction fails; nothing stays installed then.
bool installInterruptHandler(EventLoop& loop, std::function<void(InterruptKind)> onFirst);

// For a wait that blocks the loop (a console prompt): the descriptor that becomes readable when
// one of the signals comes, or -1 when none is installed or one came already; and whether the one
// that came asks to end.
int interruptWakeFd();
bool terminationRequested();

// Restores the dispositions found at installation and forgets the loop. Safe to call when
// nothing is installed, and after the loop was destroyed.
void uninstallInterruptHandler();

}  // namespace platform
