#pragma once
// Forked children for tests that kill or wait on a process. A child starts with default signal
// dispositions and an empty signal mask whatever the runner inherited (nohup ignores SIGHUP, some
// shells start jobs with SIGINT ignored), and every wait on it is bounded.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testing_child {

inline pid_t ForkWithDefaultSignals() {
    const pid_t child = ::fork();
    if (child == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                ::signal(sig, SIG_DFL);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    return child;
}

// Reaps child within timeout. On time-out the child is killed and reaped, and false comes back.
inline bool WaitForChild(pid_t child, int* status,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t done = ::waitpid(child, status, WNOHANG);
        if (done == child) {
            return true;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace testing_child
