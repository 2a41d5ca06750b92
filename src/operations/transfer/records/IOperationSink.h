#pragma once
// How an operation reports to its owner while it runs.

#include <cstdint>

#include "src/connection/net/FTPMessages.h"

class IOperationSink {
  public:
    // A one-line status text.
    virtual void OnStatus(const char* text) = 0;
    // Lines for the log of side 1 (source) or 2 (target).
    virtual void OnLog(const MessageString* lines, int32_t count, int32_t side) = 0;
    // Counters changed: 1 while files are counted or data moves, 0 when a listing begins and
    // the file counters were reset.
    virtual void OnProgress(int32_t active) = 0;
    // Every 500 ms while the operation runs.
    virtual void OnTick() = 0;
    // A prompt is postponed (1) or now shown (0).
    virtual int32_t OnWaitForPrompt(int32_t waiting) = 0;

  protected:
    ~IOperationSink() = default;
};
