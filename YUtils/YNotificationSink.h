#pragma once
// A hidden message window owned by an object: posted messages, sent messages and timers reach
// the owner's OnMessage and OnTimer on the main thread. It stands on a platform message target
// of the calling thread's event loop.

#include <cstdint>
#include <memory>

#include "platform/EventLoop.h"

// First message number free for a window's own use.
inline constexpr uint32_t kWmUser = 0x0400;

class YNotificationSink {
  public:
    YNotificationSink();
    virtual ~YNotificationSink();
    YNotificationSink(const YNotificationSink&) = delete;
    YNotificationSink& operator=(const YNotificationSink&) = delete;

    // Makes the window on the current thread's loop; false without a loop. A second call keeps
    // the window that exists.
    virtual bool Create();
    // Destroys the window; messages still queued for it are dropped.
    virtual void Destroy();
    // Messages from kWmUser upwards.
    virtual intptr_t OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) { return 0; }
    virtual intptr_t OnTimer(uint32_t id) { return 0; }

    // kNoTarget while there is no window.
    platform::TargetHandle GetWindow() const;
    bool PostMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
    intptr_t SendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // A periodic timer; true when it was set.
    bool SetTimer(uint32_t id, uint32_t milliseconds);
    bool KillTimer(uint32_t id);

  private:
    class Window;

    std::unique_ptr<Window> window_;
};

// Window classes do not exist here; kept for start-up code that registers it. Always true.
bool RegisterNotificationWindowClass();
