#pragma once
// Scoped nesting counter: raises a caller-owned counter for the guard's lifetime, so code can tell
// that it runs inside a report (or any other section) that it must not re-enter.

class Semaphore {
  public:
    explicit Semaphore(int* counter) : counter_(counter) {
        if (counter_ != nullptr) {
            ++*counter_;
        }
    }
    ~Semaphore() {
        if (counter_ != nullptr) {
            --*counter_;
        }
    }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

  private:
    int* counter_;
};
