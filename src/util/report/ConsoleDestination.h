#pragma once
// Writes accepted report messages, unbuffered, with LF line ends and control characters (from
// server replies or file names) escaped: errors and warnings to standard error, everything else
// to standard output.

#include "YUtils/YReportMessageDestination.h"

class ConsoleDestination : public YReportMessageDestination {
  public:
    ConsoleDestination() = default;

    // Writes the message's full text when its topic is in the table.
    void Report(IReportMessageParams& message) override;
};
