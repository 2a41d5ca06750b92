/*
 * Holds the protocol-neutral part of a connection: the link to its session and callback sink, and
 * the idle timer that detects a stalled transfer. AttachSession must succeed before timers can
 * run, since they live in the helper target it creates. StartIdleTimer stamps the activity time
 * and arms the timer; RestartIdleTimer measures from that stamp and either re-arms for the rest or
 * reports that the limit has passed. The optional operations answer with a fixed result unless a
 * protocol class overrides them.
 */
#include "src/connection/interface/Connection.h"

#include "platform/EventLoop.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"

Connection::~Connection() {
    // The target's timers die with it.
    helper_.reset();
}

bool Connection::AttachSession(ISessionServices* session) {
    if (session == nullptr) {
        return false;
    }
    session_ = session;
    // A second attach swaps the session but keeps the existing target, so timers already running
    // survive.
    if (!helper_) {
        helper_ = ConnectionHelperWnd::Create(this);
    }
    return helper_ != nullptr;
}

uint32_t Connection::SendRawCommand(std::string_view) {
    return KMQ_E_FAILED;
}

uint32_t Connection::RequestDataConnection(uint32_t, const sockaddr_in*, socklen_t) {
    return KMQ_E_FAILED;
}

uint32_t Connection::SetOption(int32_t, int32_t) {
    return 0;
}

bool Connection::GetServerAddress(sockaddr_in&) {
    return false;
}

void Connection::SetSink(IConnectionSink* sink, uint32_t cookie) {
    sink_ = sink;
    cookie_ = cookie;
}

NetworkConnectionManager* Connection::GetConnectionManager() const {
    return session_ != nullptr ? session_->GetConnectionManager() : nullptr;
}

GlobalConfiguration* Connection::GetGlobalConfiguration() {
    IApp* app = GetAppInterface();
    return app != nullptr ? &app->GetConfiguration() : nullptr;
}

int32_t Connection::GetTimeoutSeconds() {
    const GlobalConfiguration* config = GetGlobalConfiguration();
    const int32_t seconds = config != nullptr ? config->timeout.GetValue() : 0;
    // A limit of 0 would cut every transfer off at once.
    return seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

int64_t Connection::NowMs() const {
    if (helper_ && helper_->loop() != nullptr) {
        return helper_->loop()->clock().monotonicMs();
    }
    // Without a target the time comes from the current clock, so activity can be stamped before a
    // session is attached.
    return platform::EventLoop::currentClock().monotonicMs();
}

uint32_t Connection::StartIdleTimer() {
    NoteActivity();
    if (!helper_) {
        return 0;
    }
    helper_->StartTimer(kIdleTimer, static_cast<uint32_t>(GetTimeoutSeconds()));
    // A timer that already runs keeps going: its tick measures from the new activity time.
    return helper_->IsTimerRunning(kIdleTimer) ? kIdleTimer : 0;
}

void Connection::StopIdleTimer() {
    if (helper_) {
        helper_->StopTimer(kIdleTimer);
    }
}

bool Connection::RestartIdleTimer() {
    const int64_t limitMs = int64_t{GetTimeoutSeconds()} * 1000;
    const int64_t elapsedMs = NowMs() - lastActivityMs_;
    // Exactly at the limit still counts as in time; only a longer silence returns false.
    if (elapsedMs > limitMs) {
        return false;
    }
    // Whole seconds, but never a timer that fires at once and spins until the limit passes.
    int64_t seconds = (limitMs - elapsedMs) / 1000;
    // With a limit of 180 s and 60,500 ms elapsed, 119,500 ms remain and give 119 s; with 179,600
    // ms elapsed the division gives 0, raised to 1.
    if (seconds < 1) {
        seconds = 1;
    }
    if (!helper_) {
        return true;
    }
    // StartTimer leaves a running timer at its old due time, so it must be stopped first.
    helper_->StopTimer(kIdleTimer);
    helper_->StartTimer(kIdleTimer, static_cast<uint32_t>(seconds));
    return true;
}
