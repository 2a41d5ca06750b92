#pragma once
// The default dispositions of some signals for the life of a test, whatever the runner inherited
// (a job started with '&' from a non-interactive shell has SIGINT ignored); the inherited ones
// come back at the end.

#include <signal.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace testing_child {

class ScopedDefaultSignals {
  public:
    explicit ScopedDefaultSignals(std::initializer_list<int> signals) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (const int sig : signals) {
            struct sigaction inherited {};
            if (::sigaction(sig, &dfl, &inherited) == 0) {
                saved_.emplace_back(sig, inherited);
            }
        }
    }
    ~ScopedDefaultSignals() {
        for (const auto& [sig, inherited] : saved_) {
            ::sigaction(sig, &inherited, nullptr);
        }
    }
    ScopedDefaultSignals(const ScopedDefaultSignals&) = delete;
    ScopedDefaultSignals& operator=(const ScopedDefaultSignals&) = delete;

  private:
    std::vector<std::pair<int, struct sigaction>> saved_;
};

}  // namespace testing_child
