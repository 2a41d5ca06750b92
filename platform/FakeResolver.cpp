/*
 * Fixes a lookup's answer when it is requested, keeps it in pending_ and delivers it from a task
 * on the loop. The entry is what keeps a request alive: cancel erases it, and a task that finds
 * none calls nothing. While held, entries stay unqueued until releaseAll posts them.
 */
#include "platform/FakeResolver.h"

#include <memory>

#include "platform/ErrorNumbers.h"

namespace platform {

FakeResolver::~FakeResolver() {
    *alive_ = false;
}

void FakeResolver::setAnswer(const std::string& host, ResolveAnswer answer) {
    answers_[host] = std::move(answer);
}

Resolver::RequestId FakeResolver::resolveName(const std::string& host, Callback done) {
    ++requestCount_;
    askedNames_.push_back(host);
    if (failToStart_) {
        return 0;
    }
    ResolveAnswer answer;
    if (auto it = answers_.find(host); it != answers_.end()) {
        answer = it->second;
    } else {
        answer.error = kErrHostNotFound;
    }
    const RequestId id = nextId_++;
    pending_[id] = Pending{std::move(answer), std::move(done), false};
    if (!held_) {
        queue(id);
    }
    return id;
}

Resolver::RequestId FakeResolver::resolveAddress(uint32_t address, Callback done) {
    ++requestCount_;
    if (failToStart_) {
        return 0;
    }
    ResolveAnswer answer;
    answer.error = kErrHostNotFound;
    const RequestId id = nextId_++;
    pending_[id] = Pending{std::move(answer), std::move(done), false};
    if (!held_) {
        queue(id);
    }
    return id;
}

void FakeResolver::cancel(RequestId id) {
    pending_.erase(id);
}

void FakeResolver::releaseAll() {
    for (auto& [id, pending] : pending_) {
        if (!pending.queued) {
            queue(id);
        }
    }
}

void FakeResolver::queue(RequestId id) {
    // Marked so that a later releaseAll does not post this id twice.
    pending_[id].queued = true;
    // The task shares the flag, so it can still read it after the resolver is destroyed.
    std::shared_ptr<bool> alive = alive_;
    loop_.postFromAnyThread([this, alive, id] {
        if (!*alive) {
            return;
        }
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            return;  // cancelled
        }
        Pending pending = std::move(it->second);
        // Erased before the call, so the callback may start or cancel requests freely.
        pending_.erase(it);
        pending.done(pending.answer);
    });
}

}  // namespace platform
