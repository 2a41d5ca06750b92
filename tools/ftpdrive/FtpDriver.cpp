/*
 * Runs a script of FTP steps as a chain of engine callbacks. Start connects, the greeting and
 * login replies send the user name and password, and then Next, RunStep and StepDone hand over to
 * each other until the steps run out and Finish ends the connection. An engine call that returns
 * platform::kWouldBlock reports its outcome later through a callback; other results are final and
 * are handled on the spot. step_ is set while a step is pending, and failed_ decides the exit
 * status once the loop quits.
 */
#include "FtpDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>

#include "platform/ErrorNumbers.h"
#include "src/util/ResultCodes.h"
#include "tools/common/DriverText.h"

namespace {

// The most one read from the local file brings in, 262144 bytes.
constexpr size_t kChunkSize = 256 * 1024;

using driver::Code;
using driver::Printable;

}  // namespace

FtpDriver::FtpDriver(const FtpOptions& options, NetworkConnectionManager* manager,
                     platform::EventLoop& loop)
    : options_(options), loop_(loop), engine_(this, manager), pause_(loop, *this) {
    // A log file that cannot be opened leaves log_ null, and the run goes on without a log.
    if (!options_.logPath.empty()) {
        log_ = std::fopen(options_.logPath.c_str(), "w");
    }
}

FtpDriver::~FtpDriver() {
    CloseFile();
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

bool FtpDriver::Start() {
    if (!engine_.Initialize()) {
        std::printf("init %s\n", Code(KMQ_E_FAILED).c_str());
        return false;
    }
    engine_.SetReplyTimeout(options_.timeoutSeconds);
    engine_.SetBufferSize(options_.receiveBufferSize, true);
    engine_.SetBufferSize(options_.sendBufferSize, false);
    FTP::ListingLimits limits = FTP::kDefaultListingLimits;
    // Zero keeps the engine's default, separately for each limit: giving just a line limit leaves
    // the byte limit alone.
    if (options_.listingBytes > 0) {
        limits.bytes = options_.listingBytes;
    }
    if (options_.listingLines > 0) {
        limits.lines = options_.listingLines;
    }
    engine_.SetListingLimits(limits);
    if (options_.active && !engine_.SetDataConnectionType(kDataConnectionActive)) {
        std::printf("active %s\n", Code(KMQ_E_FAILED).c_str());
        return false;
    }
    const uint32_t result = engine_.Connect(options_.host, options_.port);
    // Both values mean the attempt is under way, and its outcome comes through OnGreeting.
    // Anything else ends the run before the loop starts.
    if (result != KMQ_E_CONNECTING && result != 0) {
        std::printf("connect %s\n", Code(result).c_str());
        return false;
    }
    return true;
}

void FtpDriver::OnLogMessages(const MessageString* messages, int32_t count) {
    if (log_ == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const MessageString& m = messages[i];
        // A negative length marks text that ends with a null character, so its length is measured
        // here.
        const std::string_view text(
            m.text, m.length < 0 ? std::strlen(m.text) : static_cast<size_t>(m.length));
        std::fprintf(log_, "%d %s\n", m.kind, Printable(text).c_str());
    }
    // Flushed per batch, so the log is complete up to the last message if the run stops abruptly.
    std::fflush(log_);
}

void FtpDriver::OnGreeting(uint32_t code, const char* zone) {
    std::printf("greeting %s%s%s\n", Code(code).c_str(), zone != nullptr && *zone ? " " : "",
                zone != nullptr ? zone : "");
    if (code != 0) {
        failed_ = true;
        Finish();
        return;
    }
    phase_ = Phase::User;
    const uint32_t result = engine_.SendLoginCommand(options_.user, FTP::LoginCommand::User);
    // A command that finishes at once brings no callback, so its result is passed on as if it were
    // the reply.
    if (result != platform::kWouldBlock) {
        OnLoginReply(result);
    }
}

void FtpDriver::OnLoginReply(uint32_t code) {
    // A 331 reply asks for a password, and it is honoured only in the User phase. The same reply
    // to the password falls through and counts as a failed login, so the password is sent at most
    // once. A code of 0 to the user name logs in without a password.
    if (phase_ == Phase::User && code == KMQ_E_FTP_REPLY(331)) {
        phase_ = Phase::Password;
        const uint32_t result =
            engine_.SendLoginCommand(options_.password, FTP::LoginCommand::Pass);
        if (result != platform::kWouldBlock) {
            OnLoginReply(result);
        }
        return;
    }
    std::printf("login %s\n", Code(code).c_str());
    if (code != 0) {
        failed_ = true;
        Finish();
        return;
    }
    phase_ = Phase::Steps;
    Next();
}

void FtpDriver::OnControlClosed(uint32_t code) {
    // While quitting, the close is the expected end. In other phases the server has dropped the
    // connection, which fails the run.
    if (phase_ != Phase::Quitting) {
        std::printf("closed %s\n", Code(code).c_str());
        failed_ = true;
    }
    CloseFile();
    phase_ = Phase::Done;
    loop_.quit(ExitStatus());
}

void FtpDriver::Finish() {
    CloseFile();
    // A polite QUIT is tried only when no command is running; otherwise the connection is cut
    // below. The phase changes before Disconnect so that the resulting close counts as expected,
    // and on this path OnControlClosed is what quits the loop.
    if (engine_.IsConnected() && engine_.GetState() == FTP::State::Idle) {
        phase_ = Phase::Quitting;
        if (engine_.Disconnect(false) == platform::kWouldBlock) {
            return;  // the server closes after its reply
        }
    }
    engine_.Disconnect(true);
    phase_ = Phase::Done;
    loop_.quit(ExitStatus());
}

void FtpDriver::Next() {
    if (next_ >= options_.steps.size()) {
        Finish();
        return;
    }
    // next_ moves on before the step runs, because a step that finishes at once calls Next again
    // from inside RunStep. step_ points into the options' list, so that list must not change
    // during the run.
    step_ = &options_.steps[next_++];
    RunStep(*step_);
}

void FtpDriver::StepDone(uint32_t code, const std::string& detail) {
    // With no step pending, a late or second completion is ignored instead of being charged to the
    // next step.
    if (step_ == nullptr) {
        return;
    }
    std::printf("%s %s%s%s\n", step_->verb.c_str(), Code(code).c_str(), detail.empty() ? "" : " ",
                detail.c_str());
    std::fflush(stdout);
    if (code != 0) {
        failed_ = true;
    }
    // Cleared before Next, which sets it again for the following step.
    step_ = nullptr;
    Next();
}

void FtpDriver::RunStep(const FtpStep& step) {
    const std::string& verb = step.verb;
    const auto& args = step.args;
    // The counters belong to one step, so they are reset before any engine call can lead to a
    // callback that uses them.
    bytes_ = 0;
    offset_ = 0;
    abortAfter_ = 0;
    abortSent_ = false;
    uploadEnded_ = false;
    transferDoneCode_ = 0xFFFFFFFF;
    listed_ = 0;
    // Stays in force if no branch below matches the verb. Arguments are indexed unchecked, relying
    // on ParseFtpOptions having stored the right number for each verb.
    uint32_t result = KMQ_E_FAILED;
    if (verb == "list") {
        result = engine_.BeginList(0, args[0]);
    } else if (verb == "fileinfo") {
        result = engine_.BeginFileInfo(args[0], 0);
    } else if (verb == "get" || verb == "abortget") {
        // The third argument is a start offset for get and a byte threshold for abortget. It has
        // to be stored before OpenLocalFile, which uses offset_ to choose between truncating and
        // seeking. For "get a b 100" the local file is positioned at 100 and "100" goes to the
        // engine as well.
        uint64_t number = 0;
        std::from_chars(args[2].data(), args[2].data() + args[2].size(), number);
        if (verb == "get") {
            offset_ = number;
        } else {
            abortAfter_ = number;
        }
        result = OpenLocalFile()
                     ? engine_.BeginTransfer(args[0], 0, offset_ > 0 ? args[2] : std::string())
                     : KMQ_E_FAILED;
    } else if (verb == "put") {
        result =
            OpenLocalFile() ? engine_.BeginTransfer(args[1], kTransferUpload, {}) : KMQ_E_FAILED;
    } else if (verb == "size") {
        result = engine_.GetSize(args[0], TransferType::Image);
    } else if (verb == "mkd") {
        result = engine_.MakeDirectory(args[0]);
    } else if (verb == "rmd") {
        result = engine_.RemoveDirectory(args[0]);
    } else if (verb == "dele") {
        result = engine_.Delete(args[0]);
    } else if (verb == "rename") {
        result = engine_.Rename(args[0], args[1]);
    } else if (verb == "cwd") {
        result = engine_.ChangeDirectory(args[0]);
    } else if (verb == "pwd") {
        result = engine_.PrintWorkingDirectory();
    } else if (verb == "syst") {
        result = engine_.System();
    } else if (verb == "noop") {
        result = engine_.Noop();
    } else if (verb == "raw") {
        result = engine_.SendRaw(args[0]);
    } else if (verb == "sleep") {
        uint32_t ms = 0;
        const auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), ms);
        // The whole argument must be a number: "10x" stops at the x and is refused.
        const bool valid = ec == std::errc() && end == args[0].data() + args[0].size();
        result = valid && pause_.setOneShotTimer(1, ms) ? platform::kWouldBlock
                                                        : KMQ_E_INVALID_PARAMETER;
    }
    if (result != platform::kWouldBlock) {
        // The local file may already be open when the engine refuses a transfer. StepDone can run
        // further steps before it returns, so nothing of this step may be touched after it.
        CloseFile();
        StepDone(result);
    }
}

void FtpDriver::Pause::onTimer(uint32_t) {
    driver_.StepDone(0);
}

// ---- Listings ----

void FtpDriver::DrainListing() {
    uint32_t result = 0;
    // Prints the lines available now and returns when there are none left. Listings arrive in
    // pieces, so listed_ adds up over several calls and OnListDone reports the total.
    while (const QualifiedString* line = engine_.NextListingLine(result)) {
        std::printf("  | %s\n", Printable(line->text).c_str());
        ++listed_;
    }
}

void FtpDriver::OnListStarted(uint32_t code) {
    if (code != 0) {
        StepDone(code);
        return;
    }
    DrainListing();
}

void FtpDriver::OnListData(uint32_t code) {
    DrainListing();
}

void FtpDriver::OnListDone(uint32_t code) {
    // Picks up lines that came after the last data notice; this must happen before the engine
    // frees them.
    DrainListing();
    engine_.FreeListingLines();
    StepDone(code, std::to_string(listed_));
}

void FtpDriver::OnFileInfoLines(std::vector<QualifiedString>* lines, uint32_t code) {
    for (const QualifiedString& line : *lines) {
        std::printf("  | %s\n", Printable(line.text).c_str());
    }
    StepDone(code, std::to_string(lines->size()));
}

// ---- Other replies ----

void FtpDriver::OnPrintWorkingDirectoryReply(uint32_t code, const char* path) {
    StepDone(code, path != nullptr ? path : "");
}

void FtpDriver::OnSystemType(int32_t systemType, uint32_t code) {
    StepDone(code, std::to_string(systemType));
}

void FtpDriver::OnSizeReply(uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) {
    // The high half is widened to 64 bits before the shift, so no bits are lost: high 1 and low 5
    // give 4294967301.
    StepDone(code, std::to_string(uint64_t{sizeHigh} << 32 | sizeLow));
}

void FtpDriver::OnRawReply(const ReplyLines* lines, uint32_t code) {
    for (int32_t i = 0; i < lines->count; ++i) {
        std::printf("  | %s\n",
                    Printable(std::string_view(lines->lines[i].text,
                                               static_cast<size_t>(lines->lines[i].length)))
                        .c_str());
    }
    StepDone(code, engine_.GetLastReplyText());
}

// ---- Transfers ----

void FtpDriver::OnTransferStarted(uint32_t code) {
    // A successful start needs no action, since the data notices move the bytes and OnTransferDone
    // ends the step.
    if (code != 0) {
        EndTransfer(code);
    }
}

bool FtpDriver::OpenLocalFile() {
    // Opened before the transfer starts: file data may come before the server's 150.
    if (step_->verb == "put") {
        fd_ = ::open(step_->args[0].c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        // A download from the beginning empties the file. With an offset the existing bytes are
        // kept and writing continues at that position.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset_ > 0 ? 0 : O_TRUNC);
        fd_ = ::open(step_->args[1].c_str(), flags, 0644);
        if (fd_ >= 0 && offset_ > 0 && ::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0) {
            ::close(fd_);
            // Marks the descriptor as closed, so the check below reports failure and CloseFile
            // does not close it again.
            fd_ = -1;
        }
    }
    if (fd_ < 0) {
        std::printf("open-local errno %d\n", errno);
        failed_ = true;
        return false;
    }
    return true;
}

void FtpDriver::OnDataReadable(uint32_t code) {
    // The close notice can arrive with data still unread, so the rest is read before the
    // connection is closed below.
    if (code == 0 || code == KMQ_E_DATA_CLOSED) {
        ReadData();
    }
    if (code == KMQ_E_DATA_CLOSED && !abortSent_) {
        // The server closed after the last byte; our side closes too, as servers that linger
        // on the data connection send their final reply only then.
        engine_.CloseTransfer();
    }
}

void FtpDriver::ReadData() {
    if (abortSent_) {
        return;
    }
    for (;;) {
        const char* data = nullptr;
        uint32_t length = 0;
        if (engine_.Read(data, length) != 0 || length == 0) {
            return;
        }
        size_t done = 0;
        // write may take fewer bytes than offered, so the loop continues from done. An error marks
        // the run as failed but reading goes on, which means bytes_ counts bytes received, not
        // bytes stored.
        while (fd_ >= 0 && done < length) {
            const ssize_t n = ::write(fd_, data + done, length - done);
            if (n <= 0) {
                failed_ = true;
                break;
            }
            done += static_cast<size_t>(n);
        }
        bytes_ += length;
        // Checked after a whole block, so the total can pass the threshold: with a limit of 1000
        // and blocks of 600, the abort goes out at 1200.
        if (abortAfter_ > 0 && bytes_ >= abortAfter_) {
            // Set before Abort, so a data notice from here on reads nothing more and leaves bytes_
            // as it was. The return below matters too, because OnAbortDone may already have moved
            // on to another step.
            abortSent_ = true;
            const uint32_t result = engine_.Abort(10);
            if (result != platform::kWouldBlock) {
                OnAbortDone(result);
            }
            return;
        }
    }
}

void FtpDriver::OnDataWritable(uint32_t code) {
    if (code == 0) {
        PumpUpload();
    }
}

void FtpDriver::PumpUpload() {
    // Once the file has ended or been closed, further writable notices have nothing to send.
    if (uploadEnded_ || fd_ < 0) {
        return;
    }
    // The first chunkUsed_ bytes are data the engine has not yet taken. Growing the vector keeps
    // them, so a resumed upload carries on where it stopped.
    chunk_.resize(kChunkSize);
    for (;;) {
        if (chunkUsed_ == 0) {
            const ssize_t n = ::read(fd_, chunk_.data(), kChunkSize);
            if (n < 0) {
                failed_ = true;
                return;
            }
            if (n == 0) {
                // End of the file: closing the data connection tells the server.
                uploadEnded_ = true;
                engine_.CloseTransfer();
                return;
            }
            // Shrinks to what was read, for example 1000 bytes at the end of a file.
            chunk_.resize(static_cast<size_t>(n));
            chunkUsed_ = chunk_.size();
        }
        uint32_t written = 0;
        const uint32_t result =
            engine_.Write(chunk_.data(), static_cast<uint32_t>(chunkUsed_), written);
        // chunkUsed_ is untouched here, so the same bytes are offered again on the next call.
        if (result != 0) {
            return;  // 10035 and 10036: OnDataWritable follows
        }
        bytes_ += written;
        // Unsent bytes move to the front, where the next Write starts. If 100000 of 262144 bytes
        // are taken, 162144 remain and are offered in the next round, before the file is read
        // again.
        if (written < chunkUsed_) {
            std::copy(chunk_.begin() + static_cast<std::ptrdiff_t>(written),
                      chunk_.begin() + static_cast<std::ptrdiff_t>(chunkUsed_), chunk_.begin());
            chunkUsed_ -= written;
        } else {
            chunkUsed_ = 0;
            // Restores the full size, because the next read may fill kChunkSize bytes and the
            // buffer may have been cut shorter.
            chunk_.resize(kChunkSize);
        }
    }
}

void FtpDriver::OnTransferDone(uint32_t code) {
    if (step_ != nullptr && step_->verb == "abortget") {
        transferDoneCode_ = code;
        return;  // the abort's outcome ends the step
    }
    // Takes bytes still waiting in the engine, since EndTransfer closes the local file.
    ReadData();
    EndTransfer(code);
}

void FtpDriver::OnAbortDone(uint32_t code) {
    engine_.CloseTransfer();
    CloseFile();
    // The detail holds the transfer's own code and the bytes received. The code is still
    // 0xFFFFFFFF if the transfer had not reported its end before the abort did.
    StepDone(code, Code(transferDoneCode_) + " " + std::to_string(bytes_));
}

void FtpDriver::EndTransfer(uint32_t code) {
    // Both sides are closed before StepDone, which may start another transfer at once and reuse
    // fd_.
    engine_.CloseTransfer();
    CloseFile();
    StepDone(code, std::to_string(bytes_));
}

void FtpDriver::CloseFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Reset even when no file is open, so bytes left from an interrupted upload are not sent as
    // the start of the next one.
    chunkUsed_ = 0;
}
