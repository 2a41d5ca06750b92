#pragma once
// Where a manual operation reports its texts and, once, its result. Not owned through this
// interface.

#include <cstdint>
#include <string_view>

class IManualOperationSink {
  public:
    // The operation's one result; the receiver may destroy the operation only after the call
    // returns (it defers that through the loop).
    virtual void OnOperationComplete(uint32_t status) = 0;
    // A status or log line to show.
    virtual void OnOperationMessage(std::string_view text) = 0;

  protected:
    ~IManualOperationSink() = default;
};
