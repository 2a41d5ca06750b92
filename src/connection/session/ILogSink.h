#pragma once
// Where a session writes lines into its owner's log (the version banner at start-up). Not owned
// through this interface.

#include <string_view>

class ILogSink {
  public:
    // side: 0 for the session itself.
    virtual void Log(int side, std::string_view text) = 0;

  protected:
    ~ILogSink() = default;
};
