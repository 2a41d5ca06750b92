#pragma once
// Appends accepted report messages to the /Log file. Each message goes to the file with one
// write at the file's current end, so runs that share a log follow one another; a run ends with
// an empty line. The file is created mode 0600.

#include <string>

#include "YUtils/YReportMessageDestination.h"

class LogFileDestination : public YReportMessageDestination {
  public:
    LogFileDestination() = default;
    ~LogFileDestination() override;

    // Opens (or creates) the file for appending, without waiting. False when a file is already
    // open or the file cannot be opened (a FIFO that nothing reads included); the caller reports
    // that.
    bool Open(const std::string& fileName);
    // Writes the message's full text when its topic is in the table.
    void Report(IReportMessageParams& message) override;
    // Appends the text with LF line ends and control characters escaped as on the console;
    // nothing for an empty text or when no file is open.
    void Write(std::string_view text);
    // Writes the run separator, flushes the file to disk and closes it. False when no file was
    // open or closing failed.
    bool Close();

  private:
    int fd_ = -1;
    std::string fileName_;
    bool warned_ = false;
};
