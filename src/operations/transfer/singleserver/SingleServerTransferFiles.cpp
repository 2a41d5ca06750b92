// Per file: overwrite, resume and type decisions, opening, moving the data and closing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ErrorNumbers.h"
#include "platform/SystemErrorText.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/local/LocalFileTimes.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"
#include "src/operations/transfer/singleserver/SingleServerTransferState.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/FormatErrorText.h"
#include "src/util/IApp.h"
#include "src/util/IPrompts.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {
// VMS listings count sizes in blocks of this many bytes.
constexpr int64_t kVmsBlock = 512;
}  // namespace

int32_t SingleServerTransferOperation::DecideTransferType(const std::string& name) const {
    return TransferTypeForName(environment_, request_.requestedType, defaultType_, name);
}

// Uploads that overwrite unasked need at most a SIZE, nested downloads decide on the record their
// folder's listing gave, and the rest ask the server for attributes first. Each branch ends by
// handing on: to OpenBothEnds, SkipFile, AskSizes or DecideOnRecords at once, or to
// OnGetAttributes when the answer comes.
void SingleServerTransferOperation::DecideBeforeSize() {
    State& s = *state_;
    const int32_t side = Side();
    if (!s.download) {
        if (s.overwrite == OverwriteMode::Always && !s.reconnectResume) {
            // Written over unasked, yet what was there decides where a reconnect resumes and
            // whether a cut copy is this run's own: one SIZE learns it, unless that is known.
            if (KnownWithoutAsking().presence != TargetPresence::Unknown) {
                OpenBothEnds(0);
            } else {
                AskSizes();
            }
            return;
        }
    } else {
        // A reconnect resumes the file it was moving, whatever the overwrite rule says.
        if (s.target.exists && s.overwrite == OverwriteMode::Skip && !s.reconnectResume) {
            Log(side, "Skipping file transfer: target exists", kLogStatus, -1);
            SkipFile();
            return;
        }
        // After a loss the file's own listing is asked anew wherever this run wrote part of it:
        // the time its folder's listing gave before the loss is no word on the file now.
        const bool recheck = s.reconnectResume && TargetWritten();
        if ((s.level > 0 || !s.session->GetVerifyRetrieveFileStatus()) && !recheck) {
            // Marks that no attributes were requested, so that NoteSize does not take the result
            // of an earlier query for this file's. The source counts as existing on the word of
            // the caller or the folder listing.
            s.attributeResult = kAttributesNotAsked;
            s.source.exists = true;
            DecideOnRecords();
            return;
        }
    }
    sink_->OnStatus("Checking remote file status...");
    const uint32_t options =
        ContentListingFlags(s.session->GetOperatingSystemType(), s.session->GetListOptions(0));
    const std::string& name = s.download ? s.sourceName : s.targetName;
    const uint32_t code = s.connection->GetAttributes(name, nullptr, options);
    // Would-block means the answer comes later as a notice. A call that finishes at once is fed to
    // the same handler here, so both cases go down one path; AskSizes and OpenFiles do the same.
    if (code != platform::kWouldBlock) {
        OnGetAttributes(static_cast<uint32_t>(side), code, nullptr);
    }
    return;
}

void SingleServerTransferOperation::DecideOnRecords() {
    const State& s = *state_;
    TransferOperation::DecideOnRecords(Side(), s.overwrite, s.reconnectResume, s.target, s.source);
}

// Records what the listing says about the remote end: the source of a download, the target of an
// upload. A failure caused by the connection loss is dropped, because the reconnect takes the file
// up again. The direct call from DecideBeforeSize passes no attributes and so ends in AskSizes.
void SingleServerTransferOperation::OnGetAttributes(uint32_t cookie, uint32_t code,
                                                    FileAttributes* attributes) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_ || code == platform::kWouldBlock ||
        (code != 0 && FailureIsTheLoss(code))) {
        return;
    }
    s.attributeResult = code;
    // A listing that shows no target is not the last word: SIZE may still find it.
    if (code != 0 || attributes == nullptr) {
        AskSizes();
        return;
    }
    const FileRecord record = ListedRecord(*attributes);
    if (s.download) {
        s.source = record;
        // OnCloseFile compares announcedSize with the bytes that arrived, so it may only hold a
        // true byte count. A size listed in other units, such as VMS blocks, would make a whole
        // file look cut short or overrun.
        if (ListingCountsBytes(s.session->GetOperatingSystemType())) {
            s.announcedSize = record.size;
        }
    } else {
        s.target = record;
    }
    DecideOnRecords();
}

void SingleServerTransferOperation::AskSizes() {
    State& s = *state_;
    const std::string& name = s.download ? s.sourceName : s.targetName;
    // The size is asked for in the type the file will move in, since a server may count the same
    // file differently in ASCII, where line ends can change length.
    const uint32_t flags = s.transferType == kTransferTypeASCII ? kFileASCII : kFileBinary;
    const uint32_t code = s.connection->GetSize(name, 0, flags);
    if (code != platform::kWouldBlock) {
        OnGetSize(static_cast<uint32_t>(Side()), code, 0, 0);
    }
}

// Serves two moments. In the Checking stage the answer belongs to an upload already sent and goes
// to StoredSizeAnswered. Before the transfer it completes the records and picks between opening,
// resuming, skipping and asking the user. ReplayPrompt also enters here, with an answer kept from
// earlier.
void SingleServerTransferOperation::OnGetSize(uint32_t cookie, uint32_t code, uint32_t sizeLow,
                                              uint32_t sizeHigh) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_ || code == platform::kWouldBlock ||
        (code != 0 && FailureIsTheLoss(code))) {
        return;
    }
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 0 give 4294967296.
    const int64_t size = static_cast<int64_t>((uint64_t{sizeHigh} << 32) | sizeLow);
    if (Stage() == TransferStage::Checking) {
        StoredSizeAnswered(code, size, s.source.size, s.resumeOffset, s.targetPath);
        return;
    }
    const bool binary = s.transferType != kTransferTypeASCII;
    // Cleared first, so that a failed SIZE cannot leave the resume offset of an earlier answer in
    // force.
    s.resumePossible = false;
    s.computedOffset = 0;
    if (code == 0) {
        NoteSize(size, binary);
    }
    const int32_t side = Side();
    // Kept for TargetHeldNow, which describes what stood at the target before the upload took it.
    // A size of -1 stands for no answer, which keeps it apart from an empty file's 0.
    if (!s.download) {
        s.sizeResult = code;
        s.sizeAnswered = code == 0 ? size : -1;
    }
    // False means SettleUploadTarget has already opened or skipped the file. Going on from here
    // would post a second step for the same item.
    if (!s.download && !SettleUploadTarget(code, binary)) {
        return;
    }
    // Equal sizes prove something only in binary: 1000 bytes at both ends counts as complete,
    // while in ASCII the two ends may differ in line ends. An empty source is left out, so 0
    // against 0 is not taken as a finished copy.
    const bool complete =
        code == 0 && binary && s.target.size == s.source.size && s.source.size > 0;
    switch (DecideWithSizes(s.overwrite, s.reconnectResume, s.target.exists, s.resumePossible,
                            complete)) {
        case SizeDecision::OpenFromStart:
            OpenBothEnds(0);
            return;
        case SizeDecision::OpenAtOffset:
            OpenBothEnds(s.computedOffset);
            return;
        case SizeDecision::Skip:
            Log(side, "Skipping file transfer: target exists.", kLogStatus, -1);
            SkipFile();
            return;
        case SizeDecision::Ask:
            // The restored file was being moved when the run stopped: no question for it.
            if (s.restored) {
                OpenBothEnds(0);
                return;
            }
            break;
    }
    // The raw answer is stored rather than the decision. ReplayPrompt feeds it back through
    // OnGetSize, so the records and the resume offset are worked out again when the question is
    // finally put.
    if (PostponePrompt(PendingPrompt::Overwrite)) {
        s.promptCode = code;
        s.promptSize = size;
        return;
    }
    const std::optional<OverwriteMode> overwrite =
        AskOverwrite(OverwriteChoices(s.resumePossible, s.download), s.resumePossible, s.level > 0,
                     s.targetName, s.targetPath.empty() ? s.targetName : s.targetPath);
    if (!overwrite) {
        return;
    }
    // Stored and not just used here, because OpenFiles later passes the rule to FileOpenFlags.
    s.overwrite = *overwrite;
    if (s.overwrite == OverwriteMode::Skip) {
        Log(side, "Skipping file transfer: requested by user.", kLogStatus, -1);
        SkipFile();
        return;
    }
    sink_->OnFiles(nullptr, s.targetPath.c_str());
    OpenBothEnds(s.overwrite == OverwriteMode::Resume ? s.computedOffset : 0);
}

// Takes a successful SIZE into the record of the remote end and works out whether, and from where,
// the file can resume. The record has to be updated first: the version check and the resume test
// below both read it.
void SingleServerTransferOperation::NoteSize(int64_t size, bool binary) {
    State& s = *state_;
    FileRecord& record = s.download ? s.source : s.target;
    record = RecordWithSize(record, s.attributeResult, size);
    if (s.download && binary) {
        s.announcedSize = size;
    }
    // A file goes on only from the source its first part came from.
    const bool sameSource =
        !s.reconnectResume || SourceUnchanged(VersionOf(s.source, SourceSize()));
    if (!sameSource) {
        const std::string text =
            "'" + s.sourcePath + "' changed since it was cut: it is moved again from its start.";
        Log(Side(), text.c_str(), kLogStatus, -1);
    }
    // After a loss the file goes on only after what this run itself put at its target.
    const int64_t resumable = s.reconnectResume ? ResumeOffsetNow(s.target.size) : s.target.size;
    // Resume only moves bytes unchanged, so only binary transfers resume.
    s.resumePossible = ResumePossible(
        binary, s.session->SupportsRestart(0, Side()) && !RestartFailed() && sameSource, resumable,
        s.source.size);
    s.computedOffset = s.resumePossible ? resumable : 0;
}

// For a download this is the announced byte count, not the record's size, which may be in the
// listing's own units. An upload's source is local, so its record is used.
int64_t SingleServerTransferOperation::SourceSize() const {
    const State& s = *state_;
    return s.download ? s.announcedSize : s.source.size;
}

// Combines the listing's result and the SIZE result into one view of whether the upload's target
// exists. Returns true only when the normal decision should continue; in the other cases the file
// has already been skipped or sent to opening, and the caller must stop.
bool SingleServerTransferOperation::SettleUploadTarget(uint32_t code, bool binary) {
    State& s = *state_;
    const TargetPresence presence = TargetPresenceOf(s.attributeResult, code, !binary);
    switch (SettleTarget(presence, s.overwrite, s.reconnectResume, s.target)) {
        case TargetStep::Keep:
            Log(Side(), kUnknownTargetText, kLogStatus, -1);
            SkipFile();
            return false;
        case TargetStep::OpenFromStart:
            OpenBothEnds(0);
            return false;
        case TargetStep::GoOn:
            break;
    }
    return true;
}

// Takes up a file whose question had been put off. A pending type question goes back through
// OpenFiles, which settles the type before anything else. An overwrite question repeats OnGetSize
// with the saved answer, its 64-bit size split into the two halves that method joins again.
void SingleServerTransferOperation::ReplayPrompt(PendingPrompt kind) {
    State& s = *state_;
    if (kind == PendingPrompt::TransferType) {
        OpenBothEnds(0);
    } else {
        const auto size = static_cast<uint64_t>(s.promptSize);
        OnGetSize(static_cast<uint32_t>(Side()), s.promptCode, static_cast<uint32_t>(size),
                  static_cast<uint32_t>(size >> 32));
    }
}

// Opens nothing itself: it stores the offset and posts a message, so the opening runs later and
// outside the current handler. The offset must be stored before the post, since OpenFiles reads it
// from the state. Without a connection a reconnect is requested instead.
void SingleServerTransferOperation::OpenBothEnds(int64_t offset) {
    state_->resumeOffset = offset;
    if (Connected()) {
        Helper()->post(TransferHelperWnd::kOpenFiles, 0, 0);
    } else {
        Helper()->post(TransferHelperWnd::kReconnect, static_cast<uintptr_t>(Side()), 0);
    }
}

// Ends the current file and moves the run on, for files left out by choice and for failed ones
// alike. It does not touch result_, so a failing caller sets that first. Callers return straight
// afterwards, because the next item or a reconnect is already posted.
void SingleServerTransferOperation::SkipFile() {
    TargetGivenUp();
    ++skipped_;
    sink_->OnProgress(1);
    if (Connected()) {
        PostNextItem(0);
    } else {
        Helper()->post(TransferHelperWnd::kReconnect, static_cast<uintptr_t>(Side()), 0);
    }
}

// Only logs and marks the run as failed. Moving on to the next item stays with the caller, which
// follows it with SkipFile.
void SingleServerTransferOperation::FailFile(const std::string& logText) {
    Log(Side(), logText.c_str(), kLogError, -1);
    result_ = kTransferFailed;
}

// Builds the same message twice: on one line for the log, which is written here, and in separate
// paragraphs for the report, which is returned. A caller can thus show it now, as
// ReportLocalFileError does, or hand it to GiveUpFile for later.
std::string SingleServerTransferOperation::LocalFileErrorReport(const char* what,
                                                                const std::string& path,
                                                                int error) {
    // The errno itself, not the number it maps to: that one cannot tell EISDIR from EACCES, and
    // has no words for EFBIG or ELOOP.
    const std::string reason = platform::errnoText(error);
    const std::string logText = std::string(what) + ": " + path + ": " + reason + ".";
    Log(Side(), logText.c_str(), kLogError, -1);
    return std::string(what) + ".\n\n" + path + "\n\n" + reason + ".";
}

void SingleServerTransferOperation::ReportLocalFileError(const char* what, const std::string& path,
                                                         int error, int32_t topic) {
    const std::string text = LocalFileErrorReport(what, path, error);
    ReportCode(topic, KMQ_E_TEXT, {std::string_view(text)});
}

// Reports and marks the failure but does not skip the file, because the callers differ: some call
// SkipFile next, while a download whose server is already sending must be stopped first.
void SingleServerTransferOperation::LocalFileFailed(const char* what, const std::string& path,
                                                    int error, int32_t topic) {
    ReportLocalFileError(what, path, error, topic);
    result_ = kTransferFailed;
}

// Separates failures of one file from those of the disk. On true the run has been aborted and
// reported, so the caller must neither report the error again nor skip to another file. On false
// nothing has been done and the caller handles the file.
bool SingleServerTransferOperation::LocalDiskCancelledRun(const char* what, const std::string& path,
                                                          int error) {
    if (LocalDiskFailureOutcome(error) == LocalDiskFailure::FailFile) {
        return false;
    }
    // A full disk and an exhausted quota share one wording; other errors that end the run keep the
    // caller's description, as in "Failed to open source file for reading.  Cancelling transfer."
    const std::string status = error == ENOSPC || error == EDQUOT
                                   ? std::string("Destination disk is full.  Cancelling transfer.")
                                   : std::string(what) + ".  Cancelling transfer.";
    sink_->OnStatus(status.c_str());
    ReportLocalFileError(what, path, error, kTopicCritical);
    // Every later file would meet the same disk: the run ends cancelled.
    Abort();
    return true;
}

// Starts moving one file once its offset is set. The order matters: the type is settled first
// because it can cancel the offset, then an upload opens its local source so that an unreadable
// one never reaches the server. A download's local target waits for OnOpenFile.
void SingleServerTransferOperation::OpenFiles() {
    State& s = *state_;
    if (finished_ || aborting_) {
        return;
    }
    if (!SettleTransferType(s.transferType, s.sourceName)) {
        return;
    }
    if (s.transferType != kTransferTypeBinary) {
        s.resumeOffset = 0;  // ASCII changes the byte count, so offsets do not line up
    }
    const std::string opening = std::string("Opening file '") + s.sourceName + "' for " +
                                (s.download ? "download" : "upload") + " as '" + s.targetName +
                                "'.";
    Log(Side(), opening.c_str(), kLogStatus, -1);
    sink_->OnStatus("Transferring file ...");
    // Clears what the previous file may have left. Unsent buffer bytes, or a character still held
    // in a converter, would otherwise end up in this file, and an old close error or dataFailed
    // would fail it.
    s.buffered = 0;
    s.bufferOffset = 0;
    s.toLocal.Reset();
    s.toNetwork.Reset();
    s.localOpenedForThisFile = false;
    s.localCloseError = 0;
    s.dataFailed = false;
    if (!s.download && !OpenLocalSource()) {
        return;
    }
    // Noted only after an upload's source has opened. NoteSize later compares the source's version
    // after a loss before it lets the file resume.
    NoteFileSource(s.resumeOffset, VersionOf(s.source, SourceSize()));
    sink_->OnTransferType(s.transferType);
    // Counting starts at the offset, so the total can be compared with the full size at the close:
    // a 1000-byte file resumed at 600 starts at 600 and should end at 1000.
    fileBytes_ = s.resumeOffset;
    fileSize_ = s.source.size;
    sink_->OnProgress(1);
    const uint32_t flags = FileOpenFlags(s.download, s.transferType == kTransferTypeASCII,
                                         s.target.exists, s.overwrite, s.resumeOffset);
    // Set before the open is sent, because OnRead, OnWrite and OnCloseFile ignore notices outside
    // the Data stage. A refused open sets it back to Idle.
    SetStage(TransferStage::Data);
    const std::string& name = s.download ? s.sourceName : s.targetName;
    const uint64_t offset = static_cast<uint64_t>(s.resumeOffset);
    // Stays true until the server accepts or refuses. If the connection is lost in between,
    // NoteUnansweredStore uses it to tell that the target may have been taken without a reply.
    s.openUnanswered = true;
    const uint32_t code = s.connection->OpenFile(name, flags, static_cast<uint32_t>(offset),
                                                 static_cast<uint32_t>(offset >> 32));
    if (code != platform::kWouldBlock) {
        OnOpenFile(static_cast<uint32_t>(Side()), code);
    }
}

// Opens the file to upload and moves to the resume offset. On failure it deals with the file
// completely, by skipping it or ending the run, so OpenFiles just returns.
bool SingleServerTransferOperation::OpenLocalSource() {
    State& s = *state_;
    const int fd = ::open(s.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    const bool seekFailed =
        fd >= 0 && s.resumeOffset > 0 && ::lseek(fd, s.resumeOffset, SEEK_SET) < 0;
    if (fd < 0 || seekFailed) {
        // Saved before the close below, which may overwrite errno.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        const char* what =
            fd < 0 ? "Failed to open source file for reading" : "Failed to open file for resuming";
        if (!LocalDiskCancelledRun(what, s.sourcePath, error)) {
            LocalFileFailed(what, s.sourcePath, error, kTopicWarning);
            SkipFile();
        }
        return false;
    }
    s.localFile = LocalFileHandle(fd);
    // Keeps the file's state at opening. PumpUpload compares against it after each read and at the
    // end, to notice a source that changes while it is being sent.
    s.sourceAtOpen.Take(fd);
    return true;
}

// Opens the local file for a download. On false the error is reported but the file is not skipped,
// unlike in OpenLocalSource: the server is already sending, so OnOpenFile has to abort that
// transfer first.
bool SingleServerTransferOperation::OpenLocalTarget() {
    State& s = *state_;
    // Opened only once the server accepted the transfer, so a refused one leaves an existing
    // file as it was; a resume appends at the offset.
    // A link put in its place since the check is not followed either, nor a FIFO waited on.
    int flags = O_WRONLY | O_CREAT;
    // Truncation is only for a start from zero. On a resume at 600 it would destroy the 600 bytes
    // the server is not going to send again.
    if (s.resumeOffset == 0) {
        flags |= O_TRUNC;
    }
    int fd = -1;
    const int openError = s.localTree.OpenFile(s.targetPath, flags, 0666, fd);
    const bool seekFailed =
        fd >= 0 && s.resumeOffset > 0 && ::lseek(fd, s.resumeOffset, SEEK_SET) < 0;
    if (fd >= 0 && !seekFailed) {
        s.localFile = LocalFileHandle(fd);
        s.localOpenedForThisFile = true;
        return true;
    }
    // A failed open reports its error through the return value, while a failed seek leaves it in
    // errno, so the source of the number depends on which step failed.
    const int error = fd < 0 ? openError : errno;
    if (fd >= 0) {
        ::close(fd);
    }
    // Tested before the disk errors, so that a path the local tree refused gets its own report and
    // is not judged by its error number.
    if (s.localTree.Refused()) {
        FailRefusedTarget();
        return false;
    }
    const char* what = fd < 0 ? "Failed to open target file for writing"
                              : "Failed to open target file for resuming";
    if (!LocalDiskCancelledRun(what, s.targetPath, error)) {
        LocalFileFailed(what, s.targetPath, error, kTopicWarning);
    }
    return false;
}

// Describes the target as it stood before this upload, from the listing, the SIZE answer and what
// the run already knew. A listed size that is not in bytes is passed as -1, so a block count is
// not mistaken for a length.
KnownTarget SingleServerTransferOperation::TargetHeldNow() const {
    const State& s = *state_;
    const int64_t listedBytes =
        ListingCountsBytes(s.session->GetOperatingSystemType()) ? s.target.size : -1;
    return TargetBefore(s.attributeResult, listedBytes, s.sizeResult, s.sizeAnswered,
                        s.transferType == kTransferTypeASCII, KnownWithoutAsking());
}

KnownTarget SingleServerTransferOperation::KnownWithoutAsking() const {
    const State& s = *state_;
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no arguments.
    return ::KnownWithoutAsking(s.level, s.knownTarget, s.list.TargetMade(s.level));
}

// Handles the server's answer to the open. Acceptance opens a download's local file, or records
// that an upload now owns its target, and starts the clock. A refusal either starts the file again
// from zero or fails and skips it.
void SingleServerTransferOperation::OnOpenFile(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || code == platform::kWouldBlock) {
        return;
    }
    if (code == 0) {
        s.openUnanswered = false;
        if (s.download && !OpenLocalTarget()) {
            // The server is already sending: stop it; the answer skips the file. A full disk
            // has cancelled the run instead.
            if (!aborting_) {
                GiveUpFile();
            }
            return;
        }
        if (s.download) {
            LocalTargetOpened();
        } else {
            RemoteTargetTaken(s.targetDirectory, s.targetName, TargetHeldNow(), true);
        }
        ResumeTiming();
        sink_->OnProgress(1);
        return;
    }
    CloseLocal();
    SetStage(TransferStage::Idle);
    // openUnanswered is deliberately left set on this path: whether the server carried out the
    // command is unknown, and NoteUnansweredStore still needs to see that.
    if (FailureIsTheLoss(code)) {
        return;  // the disconnect notice tells the record
    }
    s.openUnanswered = false;
    // A refusal of a resumed open may concern only the offset. The restart is noted as failed,
    // which keeps NoteSize from offering a resume again, and the file is opened once more from its
    // start.
    if (StartAgainAfterRefusal(code, s.resumeOffset)) {
        sink_->OnStatus("Failed to open file.");
        NoteRestartFailed();
        OpenBothEnds(0);
        return;
    }
    const std::string text = RefusalReply(code, s.connection.get());
    sink_->OnStatus("Failed to open remote file...");
    // The full path is preferred for the report, with the bare name as the fallback when no path
    // is set.
    const std::string& remote = s.download ? s.sourcePath : s.targetPath;
    FailFileRefused(remote.empty() ? (s.download ? s.sourceName : s.targetName) : remote, text);
    FailFile("File could not be opened by server: " + text);
    SkipFile();
}

// Writes one block to the local file, converting line ends in ASCII. False means LocalWriteFailed
// has already given up the file or ended the run, so the caller must not close or continue it.
bool SingleServerTransferOperation::WriteLocal(const char* data, size_t length) {
    State& s = *state_;
    if (data == nullptr || length == 0) {
        return true;
    }
    const char* out = data;
    size_t n = length;
    if (s.transferType == kTransferTypeASCII) {
        // One byte more than the input, because the converter can hold a character back from the
        // previous block and release it with this one.
        if (s.converted.size() < length + 1) {
            s.converted.resize(length + 1);
        }
        n = s.toLocal.Convert(data, length, s.converted.data());
        out = s.converted.data();
    }
    size_t done = 0;
    // A write may take only part of the block, so it repeats from where the last one stopped.
    while (done < n) {
        const ssize_t w = ::write(s.localFile.Get(), out + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing without an error is treated as a full disk; repeating it
        // could loop forever.
        if (w <= 0) {
            LocalWriteFailed(w < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    // The file's own bytes count: in ASCII the local file is shorter than the wire by its CRs.
    fileBytes_ += static_cast<int64_t>(n);
    // Counts what crossed the network, unlike the line before: six ASCII bytes holding two CR LF
    // lines of one letter add 6 here and 4 there.
    movedBytes_ += static_cast<int64_t>(length);
    sink_->OnProgress(1);
    return true;
}

// Handles one data notice of a download: it reads and writes what is queued, or finishes through
// DrainDownload once the data connection has closed. Notices after the local file is closed are
// ignored, since there is nowhere left to write.
void SingleServerTransferOperation::OnRead(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || Stage() != TransferStage::Data || !s.localFile.IsOpen()) {
        return;
    }
    if (aborting_) {
        return;  // the close ladder sends ABOR
    }
    if (code == KMQ_E_DATA_CLOSED) {
        DrainDownload();
        return;
    }
    if (code != 0) {
        Log(Side(), "An error occurred attempting to read the transfer file.", kLogWarning, -1);
        sink_->OnStatus("Failed to read transfer file.");
        // Lets OnCloseFile treat the file as incomplete even if the server reports a normal close.
        s.dataFailed = true;
        CloseFiles(0);
        return;
    }
    const char* data = nullptr;
    uint32_t length = 0;
    const uint32_t read = s.connection->Read(data, length);
    if (read != 0) {
        if (read != platform::kWouldBlock) {
            const std::string text =
                "Error code " + ResultCodeHex(read) + " received when reading file.";
            Log(kSideSource, text.c_str(), kLogWarning, -1);
        }
        return;
    }
    if (length == 0) {
        // Nothing queued yet: the end of the data arrives as its own close notice.
        return;
    }
    // The result needs no check: on failure LocalWriteFailed has already acted, and nothing
    // follows here.
    WriteLocal(data, length);
}

// The close notice can arrive while received bytes are still queued, so they are read until none
// remain before the file is closed. Closing straight away would cut off the end of the file.
void SingleServerTransferOperation::DrainDownload() {
    State& s = *state_;
    for (;;) {
        const char* data = nullptr;
        uint32_t length = 0;
        if (s.connection->Read(data, length) != 0 || length == 0) {
            break;
        }
        // Returns without CloseFiles, because the failed write has already started an abort of the
        // file or of the run.
        if (!WriteLocal(data, length)) {
            return;
        }
    }
    if (s.transferType == kTransferTypeASCII) {
        char tail[1];
        // The converter may still hold one last character, waiting to see what follows it. At the
        // end of the data nothing follows, so it is written out now and counted.
        const size_t n = s.toLocal.Flush(tail);
        if (n > 0 && ::write(s.localFile.Get(), tail, n) != static_cast<ssize_t>(n)) {
            LocalWriteFailed(errno != 0 ? errno : ENOSPC);
            return;
        }
        fileBytes_ += static_cast<int64_t>(n);
    }
    CloseFiles(0);
}

// A disk failure that affects the whole run ends it; otherwise only this file is given up, with
// its report handed to GiveUpFile.
void SingleServerTransferOperation::LocalWriteFailed(int error) {
    const char* what = "An error occurred writing the transfer file";
    if (LocalDiskCancelledRun(what, state_->targetPath, error)) {
        return;
    }
    sink_->OnStatus("An error occurred writing the transfer file.");
    GiveUpFile(LocalFileErrorReport(what, state_->targetPath, error));
}

void SingleServerTransferOperation::OnWrite(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || Stage() != TransferStage::Data || aborting_) {
        return;
    }
    if (code != 0) {
        Log(Side(), "An error occurred attempting to write to the transfer file.", kLogWarning, -1);
        sink_->OnStatus("Failed to write to the transfer file.");
        s.dataFailed = true;
        CloseFiles(0);
        return;
    }
    PumpUpload();
}

// Sends the local file until the connection would block, and is entered again by the next OnWrite.
// Unsent bytes stay in the buffer between calls. The loop only notes why it stopped; the outcome
// is handled after it, in a fixed order.
void SingleServerTransferOperation::PumpUpload() {
    State& s = *state_;
    const bool ascii = s.transferType == kTransferTypeASCII;
    bool endOfFile = false;
    int readError = 0;
    std::string changed;
    for (;;) {
        // Refilled only when empty. If 1000 bytes of a 4096-byte block were taken, the offset is
        // 1000 and 3096 are left, and the next call goes on with those.
        if (s.buffered == 0) {
            // ASCII reads half a buffer, so its CR LF expansion fits in the send buffer.
            const size_t room = ascii ? s.buffer.size() / 2 : s.buffer.size();
            // In ASCII the raw bytes are read into the conversion buffer and their converted form
            // goes to the send buffer; binary reads straight into the send buffer.
            char* into = ascii ? s.converted.data() : s.buffer.data();
            const ssize_t r = ::read(s.localFile.Get(), into, room);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0) {
                readError = errno;
                break;
            }
            if (r == 0) {
                endOfFile = true;
                changed = s.sourceAtOpen.ChangeAtEnd(s.localFile.Get());
                break;
            }
            // Checked before the block is sent, so bytes read after a noticed change do not go
            // out.
            changed = s.sourceAtOpen.ChangeAfterRead(s.localFile.Get(), static_cast<size_t>(r));
            if (!changed.empty()) {
                break;
            }
            s.buffered = ascii ? s.toNetwork.Convert(into, static_cast<size_t>(r), s.buffer.data())
                               : static_cast<size_t>(r);
            s.bufferOffset = 0;
            s.bufferedFileBytes = static_cast<size_t>(r);
        }
        uint32_t written = 0;
        const uint32_t code = s.connection->Write(s.buffer.data() + s.bufferOffset,
                                                  static_cast<uint32_t>(s.buffered), written);
        if (code != 0 && code != platform::kWouldBlock) {
            break;  // the connection reports the failure
        }
        // Applied before the would-block test below, so that bytes counted as written are not sent
        // twice on the next call.
        s.bufferOffset += written;
        s.buffered -= written;
        movedBytes_ += written;
        if (!ascii) {
            fileBytes_ += written;
        } else if (s.buffered == 0) {
            // ASCII counts the file's own bytes once their converted block is sent.
            fileBytes_ += static_cast<int64_t>(s.bufferedFileBytes);
        }
        if (code == platform::kWouldBlock) {
            break;
        }
    }
    sink_->OnProgress(1);
    // Must come before the end-of-file case: a change found at the end sets both, and testing the
    // end first would close a mixed copy as a completed upload.
    if (!changed.empty()) {
        // What was sent is no version of the file: the upload is given up like an unreadable one.
        Fail("Source file '" + s.sourcePath + "' changed while it was sent: " + changed + ".",
             kTopicCritical);
        sink_->OnStatus("Failed to read transfer file.");
        GiveUpFile();
    } else if (endOfFile) {
        sink_->OnStatus("File transfer completed.");
        CloseFiles(0);
    } else if (readError != 0) {
        const char* what = "An error occurred attempting to read the transfer file";
        if (!LocalDiskCancelledRun(what, s.sourcePath, readError)) {
            sink_->OnStatus("Failed to read transfer file.");
            GiveUpFile(LocalFileErrorReport(what, s.sourcePath, readError));
        }
    }
}

// After a store command went out without an answer, the server may already have created or emptied
// the target. It is therefore recorded as taken, with false where OnOpenFile passes true for a
// confirmed open.
void SingleServerTransferOperation::NoteUnansweredStore() {
    State& s = *state_;
    if (s.openUnanswered && !s.download && s.connection && s.connection->TransferCommandSent()) {
        RemoteTargetTaken(s.targetDirectory, s.targetName, TargetHeldNow(), false);
    }
    s.openUnanswered = false;
}

// Stops the current file with an abort on the connection, while the run goes on in OnAbort. A
// second call does nothing, so the first report is kept. An empty report leaves result_ alone, as
// the caller has dealt with the failure itself.
void SingleServerTransferOperation::GiveUpFile(std::string report) {
    State& s = *state_;
    if (s.fileAbortPending) {
        return;
    }
    if (!report.empty()) {
        result_ = kTransferFailed;
    }
    s.givenUpReport = std::move(report);
    // Set before the abort is sent, because OnCloseFile ignores close notices while it is set and
    // would otherwise finish the file a second time.
    s.fileAbortPending = true;
    CloseLocal();
    Answer(s.connection->Abort(-1), &SingleServerTransferOperation::OnAbort);
}

// May run more than once for a file, from CloseFiles and again from OnCloseFile. The incomplete
// mark needs the open descriptor, so it comes before the close.
void SingleServerTransferOperation::CloseLocal() {
    State& s = *state_;
    if (s.download && s.localFile.IsOpen()) {
        // Until the server confirms the whole file, what is on disk may be cut short: it must
        // never look newer than the server's copy.
        MarkOpenFileIncomplete(s.localFile.Get());
    }
    if (const int error = s.localFile.Close(); error != 0) {
        // Only a real error is stored, so a later close that reports none cannot wipe it out
        // before OnCloseFile reads it.
        s.localCloseError = error;
    }
}

// Gives a finished download its time. It must run after CloseLocal, whose incomplete mark it
// replaces unless the byte count shows the file is not whole.
void SingleServerTransferOperation::StampTarget() {
    State& s = *state_;
    // Brings a listed size to bytes for the completeness check: 3 VMS blocks stand for 1536 bytes.
    const int64_t sizeUnit = s.session->GetOperatingSystemType() == kSystemVms ? kVmsBlock : 1;
    int error = 0;
    switch (StampForDownload(s.transferType == kTransferTypeASCII, fileBytes_, s.source.size,
                             sizeUnit, s.source.lastWriteTime, s.source.lastWritePrecision)) {
        case DownloadStamp::Incomplete:
            return;  // the mark the close gave it stays
        case DownloadStamp::ArrivalTime:
            error = s.localTree.MarkArrived(s.targetPath);
            break;
        case DownloadStamp::ListedTimes:
            // No listing gives an access time: 0 leaves it as the download left it.
            error =
                s.localTree.SetTimes(s.targetPath, s.source.lastAccessTime, s.source.lastWriteTime);
            break;
    }
    // Swapped for a link since it was written: the times would land on another file.
    if (error != 0 && s.localTree.Refused()) {
        FailRefusedTarget("Times of the arrived file not set");
    }
}

// Begins the close at both ends; whether the file succeeded is decided later in OnCloseFile.
void SingleServerTransferOperation::CloseFiles(int32_t deleteTarget) {
    State& s = *state_;
    s.restored = false;
    if (s.connection) {
        s.connection->CloseFile();
    }
    CloseLocal();
    // The target is removed only if this attempt opened it, so a download refused by the server
    // cannot cost the user a file that was there before.
    if (s.download && deleteTarget != 0 && s.localOpenedForThisFile) {
        s.localTree.Remove(s.targetPath);
    }
}

// Judges the file once the server has closed it. The tests run from the gravest to the mildest:
// connection loss, broken data, server error, local close error, then wrong byte counts. Each
// either skips the file or sends it to a resume, and only a file that passes them reaches
// FileWhole.
void SingleServerTransferOperation::OnCloseFile(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || code == platform::kWouldBlock) {
        return;
    }
    if (aborting_) {
        // When the whole run is being cancelled, the notice is only recorded and no next file is
        // started.
        s.closureDone = true;
        return;
    }
    // A file given up already (its ABOR answer goes on) or no file at all.
    if (s.fileAbortPending || Stage() != TransferStage::Data) {
        return;
    }
    // The server's notice can come before CloseFiles has run, and the tests below need
    // localCloseError to be final.
    CloseLocal();
    PauseTiming();
    SetStage(TransferStage::Idle);
    if ((code != 0 || s.dataFailed) && FailureIsTheLoss(code)) {
        return;  // the reconnect resumes the file
    }
    if (DownloadBrokeOff(s.download, s.transferType != kTransferTypeASCII, s.dataFailed, code)) {
        const std::string of =
            s.announcedSize >= 0 ? " of " + std::to_string(s.announcedSize) : std::string();
        ResumeCutFile("File transfer broke off: " + std::to_string(fileBytes_) + of +
                      " bytes of '" + s.targetPath + "' arrived.");
        return;
    }
    if (code == 0 && s.dataFailed) {
        // The server closed normally, but the data did not all move: the file failed.
        result_ = kTransferFailed;
        SkipFile();
        return;
    }
    if (code != 0) {
        TargetWriteRefused();
        sink_->OnStatus("Failed to close remote file.");
        std::string text;
        if (s.connection) {
            s.connection->GetLastReplyText(text);
        }
        Fail("File transfer terminated by server abnormally.\n\n" +
                 (text.empty() ? std::string("Unknown failure.") : text),
             kTopicCritical);
        SkipFile();
        return;
    }
    if (s.download && s.localCloseError != 0) {
        // Some disks (a network file system's quota) refuse the bytes only at the close.
        const char* what = "An error occurred writing the transfer file";
        if (!LocalDiskCancelledRun(what, s.targetPath, s.localCloseError)) {
            LocalFileFailed(what, s.targetPath, s.localCloseError, kTopicWarning);
            SkipFile();
        }
        return;
    }
    // Catches a server that ignored the offset: asked to go on at 600, it sends all 1000 bytes and
    // the count reaches 1600. The restart is noted as failed, so that the next attempt does not
    // resume again.
    if (s.download && DownloadOverran(s.transferType != kTransferTypeASCII, fileBytes_,
                                      s.announcedSize, s.resumeOffset)) {
        NoteRestartFailed();
        ResumeCutFile("The server did not resume '" + s.sourcePath +
                      "' where it was asked to: " + std::to_string(fileBytes_) +
                      " bytes arrived for " + std::to_string(s.announcedSize) +
                      ".  The file is fetched again from its start.");
        return;
    }
    // The opposite case: the server reported success, but only 700 of 1000 announced bytes
    // arrived. The file is resumed instead of being accepted.
    if (s.download &&
        DownloadCutShort(s.transferType != kTransferTypeASCII, fileBytes_, s.announcedSize)) {
        ResumeCutFile("File transfer ended early: " + std::to_string(fileBytes_) + " of " +
                      std::to_string(s.announcedSize) + " bytes of '" + s.targetPath +
                      "' arrived.");
        return;
    }
    if (!s.download) {
        TargetAllSent();
    }
    if (!s.download &&
        UploadChecksStoredSize(s.transferType != kTransferTypeASCII,
                               request_.mode == TransferRunMode::QueueItem, s.resumeOffset)) {
        // Asks the server for the stored size before the upload counts as whole. The answer comes
        // back through OnGetSize in the Checking stage, so FileWhole is not called here.
        CheckStoredSize(*s.connection, Side(), s.targetName);
        return;
    }
    FileWhole();
}

// Completes a file that passed its checks: it records the target as whole, sets the download's
// time or the upload's permissions, and goes on to the next item.
void SingleServerTransferOperation::FileWhole() {
    State& s = *state_;
    sink_->OnStatus("Remote file closed.");
    TargetWhole();
    // The file no longer continues a lost one. Left set, the flag would make the next file be
    // treated as a resume.
    s.reconnectResume = false;
    LogTransferSummary(Side());
    if (s.download) {
        StampTarget();
    }
    FileCompleted();
    sink_->OnProgress(1);
    if (!s.download && s.session->SupportsChmodText()) {
        std::string permissions;
        if (const GlobalConfiguration* config = environment_.Configuration();
            config != nullptr && !s.target.exists) {
            permissions = config->filePermissions.GetValue();
        }
        // True means a command is under way, so the next item must wait for its answer and is not
        // posted here.
        if (SendTargetPermissions(permissions)) {
            return;
        }
    }
    PostNextItem(0);
}

void SingleServerTransferOperation::ResumeCutFile(const std::string& text) {
    // The data ended cleanly, yet the file is not what it should be: it goes on like one whose
    // connection was lost.
    lastErrorText_ = text;
    Log(Side(), text.c_str(), kLogWarning, -1);
    // Noted before the reconnect is posted, so the file is already on record as lost when the
    // resume begins.
    NoteLoss();
    Helper()->post(TransferHelperWnd::kReconnect, static_cast<uintptr_t>(Side()), 0);
}
