/*
 * Runs a script of connection steps on an event loop, one step at a time. Start begins the login,
 * and a zero code in OnConnectStatus opens the step phase. Next picks a step, RunStep issues its
 * request, and the matching callback ends it through StepDone, which calls Next again. Transfers
 * and listings take several callbacks before that point and share fd_, the byte and entry counters
 * and the upload chunk. After the last step Finish asks for a disconnect, and Done stops the loop
 * with the exit status.
 */
#include "ConnDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "platform/ErrorNumbers.h"
#include "src/connection/session/Session.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ReportMessageManager.h"
#include "src/util/report/ReportTopics.h"
#include "tools/common/DriverText.h"

namespace {

using driver::Code;
using driver::Printable;

// A negative length marks text that ends at its null character; a null pointer gives an empty
// view.
std::string_view LineText(const MessageString& m) {
    if (m.text == nullptr) {
        return {};
    }
    return m.length < 0 ? std::string_view(m.text)
                        : std::string_view(m.text, static_cast<size_t>(m.length));
}

// One to four octal digits.
bool ParseOctalMode(const std::string& text, uint32_t& mode) {
    // At most four digits keeps the result within 07777. "644" goes 6, 52, 420.
    if (text.empty() || text.size() > 4) {
        return false;
    }
    mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') {
            return false;
        }
        mode = mode * 8 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

// Codes that leave the login undecided. The range test relies on the numeric order of the KMQ_E
// constants.
bool IsProgress(uint32_t code) {
    return code == KMQ_E_CONNECTING || code == platform::kWouldBlock ||
           (code >= KMQ_E_CONNECTED && code <= KMQ_E_UMASK_SET);
}

}  // namespace

ConnDriver::ConnDriver(const ConnOptions& options, ISessionServices& session,
                       platform::EventLoop& loop)
    : options_(options), loop_(loop), connection_(std::make_unique<FTPConnection>()) {
    OpenLog();
    // A refused attach leaves connection_ empty, which Start reports as a failure.
    if (!connection_->AttachSession(&session)) {
        connection_.reset();
    } else {
        connection_->SetSink(this, 1);
    }
}

// connection_ stays empty here; Start hands it to the session's Connect.
ConnDriver::ConnDriver(const ConnOptions& options, Session& session, platform::EventLoop& loop)
    : options_(options), loop_(loop), session_(&session) {
    OpenLog();
}

// If the file can't be opened, log_ stays null and the logging methods write nothing. The
// destination registered here is removed in the destructor.
void ConnDriver::OpenLog() {
    if (!options_.logPath.empty()) {
        log_ = std::fopen(options_.logPath.c_str(), "w");
    }
    warnings_.AddTopic(kTopicWarning, "WARNING");
    ReportMessageManager::Instance().AddDestination(&warnings_);
}

void ConnDriver::Log(int, std::string_view text) {
    if (log_ != nullptr) {
        std::fprintf(log_, "4 %s\n", Printable(text).c_str());
        std::fflush(log_);
    }
}

ConnDriver::~ConnDriver() {
    // The connection goes first, while the log and the warning destination still exist for
    // whatever its teardown reports. Left to member order it would outlive quitTimer_ and
    // warnings_, which are declared after it.
    connection_.reset();
    ReportMessageManager::Instance().RemoveDestination(&warnings_);
    CloseLocalFile();
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

// True means only that the login is under way; its outcome comes through OnConnectStatus. On false
// the loop is not told to quit, so the caller has to act on the result.
bool ConnDriver::Start() {
    if (!connection_ && session_ == nullptr) {
        std::printf("attach %s\n", Code(KMQ_E_FAILED).c_str());
        return false;
    }
    const uint32_t result =
        session_ != nullptr ? session_->Connect(connection_, this, 1) : connection_->Connect();
    if (result != KMQ_E_CONNECTING && result != 0) {
        std::printf("login %s\n", Code(result).c_str());
        failed_ = true;
        return false;
    }
    return true;
}

void ConnDriver::OnLog(uint32_t, const MessageString* messages, int32_t count) {
    if (log_ == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::fprintf(log_, "%d %s\n", messages[i].kind, Printable(LineText(messages[i])).c_str());
    }
    std::fflush(log_);
}

void ConnDriver::WarningLog::Report(IReportMessageParams& message) {
    if (driver_.log_ == nullptr || !HasTopic(message.GetTopic())) {
        return;
    }
    std::fprintf(driver_.log_, "warning %s\n", Printable(message.GetTextOneLine()).c_str());
    std::fflush(driver_.log_);
}

// Each code is printed, but only the first one that isn't progress, while still connecting,
// settles the login. Later codes change nothing.
void ConnDriver::OnConnectStatus(uint32_t, uint32_t code) {
    std::printf("status %s\n", Code(code).c_str());
    std::fflush(stdout);
    if (phase_ != Phase::Connecting || IsProgress(code)) {
        return;
    }
    std::printf("login %s\n", Code(code).c_str());
    if (code != 0) {
        failed_ = true;
        Done();
        return;
    }
    // The phase changes before the first step runs, because OnGetCurrentDirectory drops replies
    // that arrive outside the step phase.
    phase_ = Phase::Steps;
    Next();
}

void ConnDriver::OnDisconnect(uint32_t, uint32_t code) {
    // Only a disconnect that Finish asked for is expected; in other phases it makes the run fail.
    if (phase_ != Phase::Quitting) {
        std::printf("disconnect %s\n", Code(code).c_str());
        failed_ = true;
    }
    Done();
}

void ConnDriver::Next() {
    if (next_ >= options_.steps.size()) {
        Finish();
        return;
    }
    // next_ moves on before the step runs, because a step that ends at once comes back here
    // through StepDone. step_ points into options_.steps, so that vector must not change during
    // the run.
    step_ = &options_.steps[next_++];
    RunStep(*step_);
}

void ConnDriver::StepDone(uint32_t code, const std::string& detail) {
    // With no step under way a reply is dropped, so a late or second one can't advance the script.
    if (step_ == nullptr) {
        return;
    }
    std::printf("%s %s%s%s\n", step_->verb.c_str(), Code(code).c_str(), detail.empty() ? "" : " ",
                Printable(detail).c_str());
    std::fflush(stdout);
    // A failed step affects the exit status but doesn't stop the script.
    if (code != 0) {
        failed_ = true;
    }
    // Cleared before Next, which may set it to the following step; clearing it afterwards would
    // lose that step.
    step_ = nullptr;
    Next();
}

void ConnDriver::Finish() {
    CloseLocalFile();
    if (connection_ && connection_->IsConnected()) {
        // Set before the call, so that an OnDisconnect it leads to counts as expected. If the
        // disconnect is pending, either OnDisconnect or the timer reaches Done.
        phase_ = Phase::Quitting;
        if (connection_->Disconnect(false) == platform::kWouldBlock) {
            quitTimer_.setOneShotTimer(1, 5000);
            return;  // the server closes after its reply
        }
    }
    Done();
}

void ConnDriver::Done() {
    // Several paths lead here, such as the timer and OnDisconnect. Setting the phase before
    // disconnecting makes a nested call return at this test.
    if (phase_ == Phase::Done) {
        return;
    }
    phase_ = Phase::Done;
    CloseLocalFile();
    if (connection_) {
        connection_->StopRetry(false);
        connection_->Disconnect(true);
    }
    loop_.quit(ExitStatus());
}

// Reads args by index without checking, relying on ParseConnOptions to have enforced the argument
// count of each verb.
void ConnDriver::RunStep(const ConnStep& step) {
    const std::string& verb = step.verb;
    const auto& args = step.args;
    // Counters and leftover upload data belong to a single step, so they start afresh.
    bytes_ = 0;
    listed_ = 0;
    uploadEnded_ = false;
    chunkUsed_ = 0;
    // Stays in force for a verb without a branch below, which then ends as failed.
    uint32_t result = KMQ_E_FAILED;
    int64_t number = 0;
    if (verb == "pwd") {
        result = connection_->GetCurrentDirectory();
    } else if (verb == "cd") {
        result = connection_->ChangeDirectory(args[0]);
    } else if (verb == "cdup") {
        result = connection_->ChangeToParentDirectory();
    } else if (verb == "list") {
        result = connection_->OpenDirectory(0, args[0] == "-" ? std::string() : args[0]);
    } else if (verb == "stat") {
        result = connection_->GetAttributes(args[0], nullptr, 0);
    } else if (verb == "get" || verb == "getat") {
        uint64_t offset = 0;
        if (verb == "getat") {
            if (!ParseNumber(args[2], 0, INT64_MAX, number)) {
                StepDone(KMQ_E_FAILED, "bad offset");
                return;
            }
            offset = static_cast<uint64_t>(number);
        }
        // The local file is opened first, so nothing is requested if that fails. The offset
        // travels as two halves: 4294967301 is sent as low 5, high 1.
        result = OpenLocalFile(step, offset)
                     ? connection_->OpenFile(args[0], 0, static_cast<uint32_t>(offset),
                                             static_cast<uint32_t>(offset >> 32))
                     : KMQ_E_FAILED;
    } else if (verb == "put") {
        // The argument order is the reverse of get: the local path comes first, the remote one
        // second.
        result = OpenLocalFile(step, 0) ? connection_->OpenFile(args[1], kFileUpload, 0, 0)
                                        : KMQ_E_FAILED;
    } else if (verb == "size") {
        result = connection_->GetSize(args[0], 0, 0);
    } else if (verb == "rename") {
        result = connection_->Rename(args[0], args[1]);
    } else if (verb == "delete") {
        result = connection_->DeleteFile(args[0]);
    } else if (verb == "mkdir") {
        result = connection_->CreateDirectory(args[0]);
    } else if (verb == "rmdir") {
        result = connection_->RemoveDirectory(args[0]);
    } else if (verb == "chmod") {
        uint32_t mode = 0;
        result = ParseOctalMode(args[0], mode) ? connection_->SetPermissionsOctal(args[1], mode)
                                               : KMQ_E_FAILED;
    } else if (verb == "chmodtext") {
        result = connection_->SetPermissions(args[1], 0, args[0].c_str());
    } else if (verb == "noop") {
        result = connection_->Noop();
    } else if (verb == "raw") {
        result = connection_->SendRawCommand(args[0]);
    }
    // kWouldBlock leaves the step open for its callback; any other result ends it now. The file is
    // closed before StepDone, since the next step may open its own and overwrite fd_.
    if (result != platform::kWouldBlock) {
        CloseLocalFile();
        StepDone(result);
    }
}

// ---- Listings and attributes ----

void ConnDriver::DrainListing() {
    // Prints what is available now. A skipped line doesn't end the loop, but any other nonzero
    // result does; later callbacks resume the reading.
    for (;;) {
        FileAttributes item;
        const uint32_t result = connection_->ReadDirectory(item);
        if (result == KMQ_E_LINE_SKIPPED) {
            continue;
        }
        if (result != 0) {
            return;
        }
        const char kind = item.IsDirectory() ? 'd' : item.IsLink() ? 'l' : 'f';
        std::printf("  | %c %" PRIu64 " %s\n", kind, item.size, Printable(item.GetName()).c_str());
        ++listed_;
    }
}

void ConnDriver::OnOpenDirectory(uint32_t, uint32_t code) {
    // Success doesn't end the step; OnCloseDirectory does.
    if (code != 0) {
        StepDone(code);
        return;
    }
    DrainListing();
}

void ConnDriver::OnReadDirectory(uint32_t, uint32_t) {
    DrainListing();
}

void ConnDriver::OnCloseDirectory(uint32_t, uint32_t code) {
    // Entries still waiting are taken before the directory is closed, so that they are printed and
    // included in the count.
    DrainListing();
    connection_->CloseDirectory();
    StepDone(code, std::to_string(listed_));
}

void ConnDriver::OnGetAttributes(uint32_t, uint32_t code, FileAttributes* attributes) {
    std::string detail;
    if (code == 0 && attributes != nullptr) {
        // Gives a detail such as "f 1200 a.txt". Unlike in listings, a link gets no letter of its
        // own.
        detail = std::string(attributes->IsDirectory() ? "d " : "f ") +
                 std::to_string(attributes->size) + " " + attributes->GetName();
    }
    StepDone(code, detail);
}

// ---- Other replies ----

void ConnDriver::OnGetCurrentDirectory(uint32_t, uint32_t code, const char* path) {
    if (phase_ != Phase::Steps) {
        return;  // the login's own PWD
    }
    StepDone(code, path != nullptr ? path : "");
}

void ConnDriver::OnGetSize(uint32_t, uint32_t code, uint32_t low, uint32_t high) {
    // Widening high before the shift matters, as shifting a 32-bit value by 32 is undefined. High
    // 1 and low 5 give 4294967301.
    StepDone(code, std::to_string(uint64_t{high} << 32 | low));
}

void ConnDriver::PrintLines(const ReplyLines* lines) {
    for (int32_t i = 0; lines != nullptr && i < lines->count; ++i) {
        std::printf("  | %s\n", Printable(LineText(lines->lines[i])).c_str());
    }
}

void ConnDriver::OnRawReply(uint32_t, uint32_t code, const ReplyLines* lines) {
    PrintLines(lines);
    std::string last;
    connection_->GetLastReplyText(last);
    StepDone(code, last);
}

void ConnDriver::OnSetPermissionsOctal(uint32_t, uint32_t code, const ReplyLines* lines) {
    PrintLines(lines);
    StepDone(code);
}

// ---- Transfers ----

bool ConnDriver::OpenLocalFile(const ConnStep& step, uint64_t offset) {
    if (step.verb == "put") {
        fd_ = ::open(step.args[0].c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        // Only a download from offset 0 empties the file. With an offset the existing bytes are
        // kept and writing starts at that position, matching the offset asked of the server.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 ? 0 : O_TRUNC);
        fd_ = ::open(step.args[1].c_str(), flags, 0644);
        if (fd_ >= 0 && offset > 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0) {
        std::printf("open-local errno %d\n", errno);
        return false;
    }
    return true;
}

void ConnDriver::CloseLocalFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        // The reset makes repeated calls harmless and tells ReadData and PumpUpload that there is
        // no file.
        fd_ = -1;
    }
}

void ConnDriver::OnOpenFile(uint32_t, uint32_t code) {
    // On success the step stays open: data moves in OnRead or OnWrite, and OnCloseFile ends it.
    if (code != 0) {
        CloseLocalFile();
        StepDone(code);
    }
}

void ConnDriver::OnRead(uint32_t, uint32_t code) {
    // On a closed data connection the remaining bytes are read before CloseFile is called below.
    if (code == 0 || code == KMQ_E_DATA_CLOSED) {
        ReadData();
    }
    if (code == KMQ_E_DATA_CLOSED) {
        // The server closed after the last byte; our side closes too.
        connection_->CloseFile();
    }
}

void ConnDriver::ReadData() {
    for (;;) {
        const char* data = nullptr;
        uint32_t length = 0;
        if (connection_->Read(data, length) != 0 || length == 0) {
            return;
        }
        size_t done = 0;
        // A write may take only part of the block: after 600 of 1000 bytes the next one starts at
        // data + 600. Without a file, or after an error, data is still drained and counted, so
        // bytes_ is the amount received.
        while (fd_ >= 0 && done < length) {
            const ssize_t n = ::write(fd_, data + done, length - done);
            if (n <= 0) {
                failed_ = true;
                break;
            }
            done += static_cast<size_t>(n);
        }
        bytes_ += length;
    }
}

void ConnDriver::OnWrite(uint32_t, uint32_t code) {
    if (code == 0) {
        PumpUpload();
    }
}

void ConnDriver::PumpUpload() {
    // Keeps a later OnWrite from reading again or closing the transfer twice.
    if (uploadEnded_ || fd_ < 0) {
        return;
    }
    const size_t block = connection_->GetTransferBlockSize();
    for (;;) {
        // The file is read only once the chunk is used up. Bytes that Write didn't take stay in
        // chunk_ across calls, and the next OnWrite continues with them.
        if (chunkUsed_ == 0) {
            chunk_.resize(block);
            const ssize_t n = ::read(fd_, chunk_.data(), block);
            if (n < 0) {
                failed_ = true;
                return;
            }
            if (n == 0) {
                uploadEnded_ = true;
                connection_->CloseFile();  // the end of the data tells the server
                return;
            }
            chunkUsed_ = static_cast<size_t>(n);
        }
        uint32_t written = 0;
        if (connection_->Write(chunk_.data(), static_cast<uint32_t>(chunkUsed_), written) != 0) {
            return;  // OnWrite follows
        }
        bytes_ += written;
        // If 300 of 1000 bytes were taken, the other 700 move to the front and are offered next.
        // The ranges can overlap, hence memmove.
        if (written < chunkUsed_) {
            std::memmove(chunk_.data(), chunk_.data() + written, chunkUsed_ - written);
        }
        chunkUsed_ -= written;
    }
}

void ConnDriver::OnCloseFile(uint32_t, uint32_t code) {
    // Must come before the local file is closed, or data still waiting would be counted but not
    // written.
    ReadData();
    CloseLocalFile();
    StepDone(code, std::to_string(bytes_));
}
