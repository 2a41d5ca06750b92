#include "src/util/report/LogFileDestination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ConsoleIo.h"
#include "src/util/report/DestinationText.h"

namespace {

// Writes all bytes. O_APPEND places each write at the current end of the file, also when
// another process has extended it meanwhile.
bool WriteAll(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

LogFileDestination::~LogFileDestination() {
    Close();
}

bool LogFileDestination::Open(const std::string& fileName) {
    if (fd_ >= 0) {
        return false;
    }
    // Linux has no share modes: other programs can open the log for writing too. O_APPEND keeps
    // our writes whole at the end regardless; an advisory lock would bind only those that ask.
    // O_NONBLOCK: a FIFO that nothing reads would hold the open (and the run) for ever; it is
    // refused instead (ENXIO). Writes then block again, so that each message goes out whole.
    const int fd =
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    fileName_ = fileName;
    return true;
}

void LogFileDestination::Report(IReportMessageParams& message) {
    if (HasTopic(message.GetTopic())) {
        Write(message.GetText());
    }
}

void LogFileDestination::Write(std::string_view text) {
    if (fd_ < 0 || text.empty()) {
        return;
    }
    // One write per message; nothing is buffered here. Text from a server is escaped as on the
    // console: a log read in a terminal must not drive it.
    int error = 0;
    if (WriteAll(fd_, platform::escapeControlCharsButLineFeeds(ToLfLineEnds(text)), error) ||
        warned_) {
        return;
    }
    // The message is lost for the log only; say so once rather than for every line.
    warned_ = true;
    const std::string warning = "Warning: could not write to the log file " +
                                platform::escapeControlChars(fileName_) + ": " +
                                std::strerror(error) + "\n";
    platform::writeConsole(platform::ConsoleStream::Err, warning);
}

bool LogFileDestination::Close() {
    if (fd_ < 0) {
        return false;
    }
    Write("\r\n\r\n");
    // The log is the record of the run: make sure it is on disk before we report it closed.
    const bool synced = ::fsync(fd_) == 0 || errno == EINVAL;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
}
