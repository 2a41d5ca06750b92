#pragma once
// A resolver that answers from a table, for tests. Answers join the loop's queue like real ones
// (never inside the call); in held mode they wait until the test releases them, so a test can
// act while a lookup is pending.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Resolver.h"

namespace platform {

class FakeResolver final : public Resolver {
  public:
    explicit FakeResolver(EventLoop& loop) : loop_(loop) {}
    ~FakeResolver() override;
    FakeResolver(const FakeResolver&) = delete;
    FakeResolver& operator=(const FakeResolver&) = delete;

    // Names without an answer get error 11001.
    void setAnswer(const std::string& host, ResolveAnswer answer);
    // Held answers wait for releaseAll().
    void setHeld(bool held) { held_ = held; }
    // Makes every later request fail to start (resolve returns 0).
    void setFailToStart(bool fail) { failToStart_ = fail; }
    // Queues the held answers on the loop, oldest first.
    void releaseAll();

    RequestId resolveName(const std::string& host, Callback done) override;
    RequestId resolveAddress(uint32_t address, Callback done) override;
    void cancel(RequestId id) override;

    size_t requestCount() const { return requestCount_; }
    size_t pendingCount() const { return pending_.size(); }
    const std::vector<std::string>& askedNames() const { return askedNames_; }

  private:
    struct Pending {
        ResolveAnswer answer;
        Callback done;
        bool queued = false;
    };

    void queue(RequestId id);

    EventLoop& loop_;
    std::map<std::string, ResolveAnswer> answers_;
    std::map<RequestId, Pending> pending_;
    std::vector<std::string> askedNames_;
    // Cleared on destruction so answers queued on the loop are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    RequestId nextId_ = 1;
    size_t requestCount_ = 0;
    bool held_ = false;
    bool failToStart_ = false;
};

}  // namespace platform
