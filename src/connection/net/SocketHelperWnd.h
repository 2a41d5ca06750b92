#pragma once
// The "Socket Sink" window of a TCPSocket: its one message announces data still queued, so that
// the owner is told from the loop and not from inside its own Receive; its timer ends a deferred
// close that no longer makes progress.

#include <cstdint>

#include "YUtils/YNotificationSink.h"
#include "platform/MessageTarget.h"

class TCPSocket;

class SocketHelperWnd final : public platform::MessageTarget {
  public:
    static constexpr uint32_t kAnnounce = kWmUser + 1;
    // The deferred close stopped making progress.
    static constexpr uint32_t kCloseStallTimer = 1;

    explicit SocketHelperWnd(TCPSocket* socket) : socket_(socket) {}
    void Detach() { socket_ = nullptr; }

  protected:
    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void onTimer(uint32_t id) override;

  private:
    TCPSocket* socket_;
};
