#pragma once
// Hands the first Ctrl-C (SIGINT) to the event loop. The signal handler only sets a flag and wakes
// the loop through an eventfd; onFirst then runs on the loop's thread. The handler is installed
// with SA_RESETHAND, so a second Ctrl-C gets the default action and ends the process.

#include <functional>

#include "platform/EventLoop.h"

namespace platform {

// Installs the handler (replacing an earlier installation). False when the eventfd, the fd
// watch or sigaction fails; nothing stays installed then.
bool installInterruptHandler(EventLoop& loop, std::function<void()> onFirst);

// Restores the SIGINT disposition found at installation and forgets the loop. Safe to call when
// nothing is installed, and after the loop was destroyed.
void uninstallInterruptHandler();

}  // namespace platform
