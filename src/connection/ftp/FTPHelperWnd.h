#pragma once
// The FTP engine's "Notification Sink": the deferred close of the control connection arrives here
// as a posted message, so it is handled after the reply reader has returned; the abort, login
// report and reply time-out timers tick here.

#include <cstdint>

#include "YUtils/YNotificationSink.h"
#include "platform/MessageTarget.h"

class FTP;

class FTPHelperWnd final : public platform::MessageTarget {
  public:
    // lparam: the close code.
    static constexpr uint32_t kDeferredClose = kWmUser + 6;

    explicit FTPHelperWnd(FTP* engine) : engine_(engine) {}
    void Detach() { engine_ = nullptr; }

  protected:
    intptr_t onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void onTimer(uint32_t id) override;

  private:
    FTP* engine_;
};
