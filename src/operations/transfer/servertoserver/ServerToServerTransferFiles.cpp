// Per file between two servers: the checks of both ends, the decisions, the data path with its
// fallbacks from a direct exchange to the relay, the relay itself and the closing of both ends.

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/ErrorNumbers.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/servertoserver/ServerToServerDataPath.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferOperation.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferState.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/IPrompts.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ReportTopics.h"

namespace {
int32_t Other(int32_t side) {
    return side == kSideSource ? kSideTarget : kSideSource;
}

bool ValidSide(int32_t side) {
    return side == kSideSource || side == kSideTarget;
}
}  // namespace

// ---- Checks and decisions ----

const char* EndStateName(EndState state) {
    switch (state) {
        case EndState::Idle:
            return "Idle";
        case EndState::Opening:
            return "Opening";
        case EndState::Open:
            return "Open";
        case EndState::Waiting:
            return "Waiting";
        case EndState::Ready:
            return "Ready";
        case EndState::DataClosed:
            return "DataClosed";
        case EndState::Closed:
            return "Closed";
    }
    return "?";
}

void ServerToServerTransferOperation::SetEnd(int32_t side, EndState to) {
    EndState& end = state_->At(side).end;
    if (end != to) {
        TraceChange(side == kSideSource ? "source end" : "target end", EndStateName(end),
                    EndStateName(to));
    }
    end = to;
}

void ServerToServerTransferOperation::CheckTarget() {
    State& s = *state_;
    // After a reconnect the target's size says where its file continues. Written over unasked,
    // what was there still decides where a reconnect resumes and whether a cut copy is this
    // run's own: one SIZE learns it, unless that is known.
    if (s.overwrite == OverwriteMode::Always && !s.reconnectResume) {
        if (KnownWithoutAsking().presence == TargetPresence::Absent) {
            s.targetFile = FileRecord{};
            OpenBothEnds(0);
        } else {
            AskSize(kSideTarget);
        }
        return;
    }
    sink_->OnStatus("Checking destination file status...");
    Session* target = s.target.session;
    const uint32_t options =
        ContentListingFlags(target->GetOperatingSystemType(), target->GetListOptions(0));
    // By name: the walk has entered the file's folder, and a listing names what it lists by
    // name, never by path, so only a name can match the entry.
    const uint32_t code = Conn(kSideTarget)->GetAttributes(s.targetName, nullptr, options);
    if (code != platform::kWouldBlock) {
        OnGetAttributes(kSideTarget, code, nullptr);
    }
}

void ServerToServerTransferOperation::CheckSource() {
    State& s = *state_;
    if (s.targetFile.exists && s.overwrite == OverwriteMode::Skip && !s.reconnectResume) {
        Log(kSideTarget, "Skipping file transfer: target exists", kLogStatus, -1);
        SkipFile();
        return;
    }
    Session* source = s.source.session;
    // After a loss the file's own listing is asked anew wherever this run wrote part of it: the
    // time its folder's listing gave before the loss is no word on the file now.
    const bool recheck = s.reconnectResume && TargetWritten();
    if ((s.level > 0 || !source->GetVerifyRetrieveFileStatus()) && !recheck) {
        s.source.attributeResult = kAttributesNotAsked;
        Decide();
        return;
    }
    sink_->OnStatus("Checking source file status...");
    const uint32_t options =
        ContentListingFlags(source->GetOperatingSystemType(), source->GetListOptions(0));
    const uint32_t code =  // by name, as the target's
        Conn(kSideSource)->GetAttributes(s.sourceName, nullptr, options);
    if (code != platform::kWouldBlock) {
        OnGetAttributes(kSideSource, code, nullptr);
    }
}

void ServerToServerTransferOperation::OnGetAttributes(uint32_t cookie, uint32_t code,
                                                      FileAttributes* attributes) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || aborting_ || code == platform::kWouldBlock || !ValidSide(side) ||
        s.reconnect != S2SReconnect::None) {
        return;
    }
    s.At(side).attributeResult = code;
    // A listing that shows no target is not the last word: SIZE may still find it.
    if (code != 0 || attributes == nullptr) {
        AskSize(side);
        return;
    }
    const FileRecord record = ListedRecord(*attributes);
    if (side == kSideSource) {
        s.sourceFile = record;
        Decide();
        return;
    }
    s.targetFile = record;
    const bool ruleDecides = s.overwrite == OverwriteMode::Always ||
                             s.overwrite == OverwriteMode::Skip ||
                             s.overwrite == OverwriteMode::IfOlder;
    if (ruleDecides && !s.reconnectResume) {
        CheckSource();
    } else {
        AskSize(kSideTarget);
    }
}

void ServerToServerTransferOperation::Decide() {
    const State& s = *state_;
    DecideOnRecords(kSideTarget, s.overwrite, s.reconnectResume, s.targetFile, s.sourceFile);
}

void ServerToServerTransferOperation::AskSize(int32_t side) {
    State& s = *state_;
    const uint32_t flags = s.transferType == kTransferTypeASCII ? kFileASCII : kFileBinary;
    const uint32_t code =
        Conn(side)->GetSize(side == kSideSource ? s.sourcePath : s.targetPath, 0, flags);
    if (code != platform::kWouldBlock) {
        OnGetSize(static_cast<uint32_t>(side), code, 0, 0);
    }
}

void ServerToServerTransferOperation::OnGetSize(uint32_t cookie, uint32_t code, uint32_t sizeLow,
                                                uint32_t sizeHigh) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || aborting_ || code == platform::kWouldBlock || !ValidSide(side) ||
        s.reconnect != S2SReconnect::None) {
        return;
    }
    const int64_t size = static_cast<int64_t>((uint64_t{sizeHigh} << 32) | sizeLow);
    if (Stage() == TransferStage::Checking && side == kSideTarget) {
        if (code != 0 && !Conn(kSideTarget)->IsConnected()) {
            return;  // the disconnect notice redoes the file
        }
        StoredSizeAnswered(code, size, SourceBytes(), s.offset, s.targetPath);
        return;
    }
    s.At(side).resumePossible = false;
    s.At(side).sizeResult = code;
    s.At(side).sizeAnswered = code == 0 ? size : -1;
    if (side == kSideTarget) {
        if (code == 0) {
            s.targetFile = RecordWithSize(s.targetFile, s.target.attributeResult, size);
            s.target.resumePossible = s.target.session->SupportsRestart(0, side);
        }
        const bool ascii = s.transferType == kTransferTypeASCII;
        const TargetPresence presence = TargetPresenceOf(s.target.attributeResult, code, ascii);
        switch (SettleTarget(presence, s.overwrite, s.reconnectResume, s.targetFile)) {
            case TargetStep::Keep:
                Log(kSideTarget, kUnknownTargetText, kLogStatus, -1);
                SkipFile();
                return;
            case TargetStep::OpenFromStart:
                OpenBothEnds(0);
                return;
            case TargetStep::GoOn:
                CheckSource();
                return;
        }
        return;
    }
    if (s.openOnSourceSize && code != 0 && !Conn(kSideSource)->IsConnected()) {
        return;  // the disconnect notice redoes the file
    }
    if (code == 0) {
        s.sourceFile = RecordWithSize(s.sourceFile, s.source.attributeResult, size);
        s.source.resumePossible = s.source.session->SupportsRestart(0, side);
    }
    if (s.openOnSourceSize) {
        s.openOnSourceSize = false;
        OpenBothEnds(s.offset);
        return;
    }
    DecideWithSizes();
}

void ServerToServerTransferOperation::DecideWithSizes() {
    State& s = *state_;
    const bool binary = s.transferType != kTransferTypeASCII;
    // A file goes on only from the source its first part came from.
    const bool sameSource =
        !s.reconnectResume || SourceUnchanged(VersionOf(s.sourceFile, s.sourceFile.size));
    // After a loss the file goes on only after what this run itself put at its target.
    const int64_t resumable =
        s.reconnectResume ? ResumeOffsetNow(s.targetFile.size) : s.targetFile.size;
    const bool resume = ResumePossible(
        binary,
        s.source.resumePossible && s.target.resumePossible && sameSource && !RestartFailed(),
        resumable, s.sourceFile.size);
    const bool complete = binary && s.source.resumePossible && s.sourceFile.size > 0 &&
                          s.targetFile.size == s.sourceFile.size;
    switch (
        ::DecideWithSizes(s.overwrite, s.reconnectResume, s.targetFile.exists, resume, complete)) {
        case SizeDecision::OpenFromStart:
            OpenBothEnds(0);
            return;
        case SizeDecision::OpenAtOffset:
            OpenBothEnds(resumable);
            return;
        case SizeDecision::Skip:
            Log(kSideTarget, "Skipping file transfer: target exists.", kLogStatus, -1);
            SkipFile();
            return;
        case SizeDecision::Ask:
            break;
    }
    if (PostponePrompt(PendingPrompt::Overwrite)) {
        return;
    }
    const std::optional<OverwriteMode> overwrite =
        AskOverwrite(OverwriteChoices(resume, false), resume, s.level > 0, s.targetName,
                     s.targetPath.empty() ? s.targetName : s.targetPath);
    if (!overwrite) {
        return;
    }
    s.overwrite = *overwrite;
    if (s.overwrite == OverwriteMode::Skip) {
        Log(kSideTarget, "Skipping file transfer: requested by user.", kLogStatus, -1);
        SkipFile();
        return;
    }
    sink_->OnFiles(nullptr, s.targetPath.c_str());
    OpenBothEnds(s.overwrite == OverwriteMode::Resume ? resumable : 0);
}

void ServerToServerTransferOperation::ReplayPrompt(PendingPrompt kind) {
    if (kind == PendingPrompt::TransferType) {
        OpenBothEnds(0);
    } else {
        DecideWithSizes();  // both sizes are kept: the rules run again and now ask
    }
}

void ServerToServerTransferOperation::OpenBothEnds(int64_t offset) {
    State& s = *state_;
    s.offset = offset;
    // Both servers may answer 226 for a cut copy: only the target's stored size, held against the
    // source's, tells. A file settled before the source was asked (a target not there yet) asks.
    if (s.transferType != kTransferTypeASCII && SourceBytes() < 0 &&
        s.source.sizeResult == kAttributesNotAsked) {
        s.openOnSourceSize = true;
        AskSize(kSideSource);
        return;
    }
    Helper()->post(TransferHelperWnd::kOpenFiles, 0, 0);
}

void ServerToServerTransferOperation::SkipFile() {
    TargetGivenUp();
    ++skipped_;
    sink_->OnProgress(1);
    PostNextItem(0);
}

// ---- Opening both ends ----

void ServerToServerTransferOperation::OpenFiles() {
    State& s = *state_;
    if (finished_ || aborting_ || s.reconnect != S2SReconnect::None ||
        !SettleTransferType(s.transferType, s.sourceName)) {
        return;
    }
    if (s.transferType != kTransferTypeBinary) {
        s.offset = 0;  // ASCII changes the byte count, so offsets do not line up
    }
    const std::string opening =
        "Opening file '" + s.sourceName + "' for transfer as '" + s.targetName + "'.";
    Log(kSideSource, opening.c_str(), kLogStatus, -1);
    Log(kSideTarget, opening.c_str(), kLogStatus, -1);
    sink_->OnStatus("Transferring file ...");
    // A source nobody asked about (the target's checks settled the file) has no size yet.
    NoteFileSource(s.offset, VersionOf(s.sourceFile, s.sourceFile.exists ? s.sourceFile.size : -1));
    sink_->OnTransferType(s.transferType);
    fileBytes_ = s.offset;
    fileSize_ = s.sourceFile.size;
    sink_->OnProgress(1);
    SetEnd(kSideSource, EndState::Idle);
    SetEnd(kSideTarget, EndState::Idle);
    s.fileFailed = false;
    s.retryRelayed = false;
    s.startAgain = false;
    s.skipAfterReconnect = false;
    s.relayDrained = false;
    s.source.abortPending = s.target.abortPending = false;
    s.leftover.clear();
    s.leftoverOffset = 0;
    SetStage(TransferStage::Opening);
    if (s.dataPath == DataPath::TargetListens) {
        RequestAddress(kSideTarget);
    } else if (s.dataPath == DataPath::SourceListens) {
        RequestAddress(kSideSource);
    } else {
        // The source opens first: a refused download must not cost the target its contents.
        OpenEnd(kSideSource);
    }
}

uint32_t ServerToServerTransferOperation::FileFlags(int32_t side) const {
    const State& s = *state_;
    const uint32_t flags = FileOpenFlags(side == kSideSource, s.transferType == kTransferTypeASCII,
                                         s.targetFile.exists, s.overwrite, s.offset);
    return s.dataPath != DataPath::Relay ? flags | kFileServerToServer : flags;
}

void ServerToServerTransferOperation::RequestAddress(int32_t side) {
    State& s = *state_;
    s.addressGiven = false;
    const uint32_t flags = s.transferType == kTransferTypeASCII ? kFileASCII : kFileBinary;
    const uint32_t code = Conn(side)->RequestDataConnection(flags, nullptr, 0);
    if (code != platform::kWouldBlock) {
        OnDataConnectionAddress(static_cast<uint32_t>(side), code != 0 ? code : KMQ_E_FAILED,
                                nullptr);
    }
}

void ServerToServerTransferOperation::FallBack() {
    State& s = *state_;
    s.dataPath = NextDataPath(s.dataPath);
    if (s.dataPath == DataPath::SourceListens) {
        Log(kSideSource, "Destination server refused the direct exchange; asking the source.",
            kLogStatus, -1);
        RequestAddress(kSideSource);
        return;
    }
    Log(kSideSource, "Servers cannot exchange data directly; relaying the data.", kLogStatus, -1);
    OpenEnd(kSideSource);
}

void ServerToServerTransferOperation::OnDataConnectionAddress(uint32_t cookie, uint32_t code,
                                                              const sockaddr_in* address) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || aborting_ || code == platform::kWouldBlock || s.dataPath == DataPath::Relay ||
        Stage() != TransferStage::Opening || !ValidSide(side) ||
        s.reconnect != S2SReconnect::None) {
        return;
    }
    const int32_t listening = s.dataPath == DataPath::TargetListens ? kSideTarget : kSideSource;
    if (side != (s.addressGiven ? Other(listening) : listening)) {
        return;
    }
    if (code != 0 || (!s.addressGiven && address == nullptr)) {
        FallBack();
        return;
    }
    if (!s.addressGiven) {
        // The address is the one the engine connects to itself: the listening server's control
        // peer, not whatever host its reply named.
        s.addressGiven = true;
        const sockaddr_in peer = *address;
        const uint32_t answer =
            Conn(Other(listening))
                ->RequestDataConnection(FileFlags(kSideSource) & kFileASCII, &peer, sizeof peer);
        if (answer != platform::kWouldBlock) {
            OnDataConnectionAddress(static_cast<uint32_t>(Other(listening)),
                                    answer != 0 ? answer : KMQ_E_FAILED, nullptr);
        }
        return;
    }
    // The connecting side accepted the address: both ends open, the target first (see
    // SourceFollowsTarget).
    ++s.nesting;
    OpenEnd(kSideTarget);
    if (!s.fileFailed && s.offset == 0 && s.dataPath == DataPath::TargetListens) {
        OpenEnd(kSideSource);  // without an offset the target's command went with the call
    }
    --s.nesting;
    SettleFailedFile();
}

bool ServerToServerTransferOperation::SourceFollowsTarget(uint32_t code) const {
    // The server that stores is told its transfer command first, so that it takes the data the
    // other one sends as soon as it has its own command: a server holding an unexpected data
    // connection may drop what arrives on it. A listening target has its command sent, and the
    // source follows without waiting for the target's start reply, which a listening server may
    // send only once the data connection stands. A target that connects to the source (it may
    // even connect on PORT already) holds its data connection once it answered its command.
    const State& s = *state_;
    if (s.source.end != EndState::Idle || s.fileFailed || aborting_) {
        return false;
    }
    return s.dataPath == DataPath::TargetListens
               ? code == KMQ_E_TRANSFER_COMMAND_SENT
               : s.dataPath == DataPath::SourceListens && code == 0;
}

void ServerToServerTransferOperation::OpenEnd(int32_t side) {
    State& s = *state_;
    SetEnd(side, EndState::Opening);
    if (side == kSideTarget && s.dataPath != DataPath::Relay) {
        // The servers move the data between them: the target may write it before its start
        // reply reaches this client.
        RemoteTargetTaken(s.targetDirectory, s.targetName, TargetHeldNow(), false);
    }
    const uint64_t offset = static_cast<uint64_t>(s.offset);
    const uint32_t code =
        Conn(side)->OpenFile(side == kSideSource ? s.sourcePath : s.targetPath, FileFlags(side),
                             static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32));
    if (code != platform::kWouldBlock) {
        OnOpenFile(static_cast<uint32_t>(side), code);
    }
}

void ServerToServerTransferOperation::OnOpenFile(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || code == platform::kWouldBlock || !ValidSide(side) ||
        s.At(side).end != EndState::Opening || s.reconnect != S2SReconnect::None) {
        return;
    }
    if (code == KMQ_E_TRANSFER_COMMAND_SENT) {
        // The target's command went after its restart offset.
        if (side == kSideTarget && SourceFollowsTarget(code)) {
            OpenEnd(kSideSource);
        }
        return;
    }
    if (aborting_) {
        SetEnd(side, code == 0 ? EndState::Open : EndState::Idle);
        return;  // the close ladder stops what opened
    }
    if (code == 0) {
        EndOpened(side);
        return;
    }
    EndRefused(side, code);
}

int64_t ServerToServerTransferOperation::SourceBytes() const {
    const State& s = *state_;
    if (s.transferType == kTransferTypeASCII) {
        return -1;
    }
    if (s.source.sizeResult == 0) {
        return s.source.sizeAnswered;
    }
    // A known record's size is the listing's (its folder's or its own).
    return s.sourceFile.exists && ListingCountsBytes(s.source.session->GetOperatingSystemType())
               ? s.sourceFile.size
               : -1;
}

KnownTarget ServerToServerTransferOperation::TargetHeldNow() const {
    const State& s = *state_;
    const int64_t listedBytes =
        ListingCountsBytes(s.target.session->GetOperatingSystemType()) ? s.targetFile.size : -1;
    return TargetBefore(s.target.attributeResult, listedBytes, s.target.sizeResult,
                        s.target.sizeAnswered, s.transferType == kTransferTypeASCII,
                        KnownWithoutAsking());
}

KnownTarget ServerToServerTransferOperation::KnownWithoutAsking() const {
    const State& s = *state_;
    return ::KnownWithoutAsking(s.level, KnownTarget{}, s.list.TargetMade(s.level));
}

int64_t ServerToServerTransferOperation::WrittenUpToNow() const {
    const State& s = *state_;
    // In a direct exchange the data passes between the servers, unseen: all that the source may
    // send counts as sent, without bound when its size is not known.
    if (s.dataPath == DataPath::Relay) {
        return fileBytes_;
    }
    const int64_t bytes = SourceBytes();
    return bytes < 0 ? INT64_MAX : std::max(s.offset, bytes);
}

void ServerToServerTransferOperation::EndOpened(int32_t side) {
    State& s = *state_;
    SetEnd(side, EndState::Open);
    if (side == kSideTarget && s.dataPath == DataPath::Relay) {
        RemoteTargetTaken(s.targetDirectory, s.targetName, TargetHeldNow(), true);
    } else if (side == kSideTarget) {
        TargetWriteAcknowledged();
    }
    if (!timing_) {
        ResumeTiming();
    }
    if (s.fileFailed) {
        StopEnd(side);
        return;
    }
    if (side == kSideSource && s.target.end == EndState::Idle && s.dataPath == DataPath::Relay) {
        OpenEnd(kSideTarget);
        return;
    }
    if (side == kSideTarget && SourceFollowsTarget(0)) {
        OpenEnd(kSideSource);
        return;
    }
    // A small file's source may have closed already, its data waiting to be read.
    const auto started = [](EndState end) { return EndIsOpen(end) || end == EndState::Closed; };
    if (started(s.source.end) && started(s.target.end)) {
        SetStage(TransferStage::Data);
        sink_->OnDataPath(s.dataPath == DataPath::Relay ? 1 : 0);
        sink_->OnProgress(1);
        if (s.dataPath == DataPath::Relay && s.target.end == EndState::Ready) {
            MoveData();
            return;
        }
        BoundWaitOnceOtherEnded(side);
    }
}

void ServerToServerTransferOperation::BoundWaitOnceOtherEnded(int32_t side) {
    // Each server waits without limit for its final reply while the data moves between them,
    // where no control connection can see it stall. Once the other server is done, this one's
    // reply is due too, whether its start reply was read before the other's final reply or after.
    const State& s = *state_;
    if (s.dataPath != DataPath::Relay && EndIsOpen(s.At(side).end) &&
        s.At(Other(side)).end == EndState::Closed) {
        Conn(side)->StartIdleTimer();
    }
}

void ServerToServerTransferOperation::EndRefused(int32_t side, uint32_t code) {
    State& s = *state_;
    SetEnd(side, EndState::Idle);
    if (!Conn(side)->IsConnected()) {
        return;  // the connection went with the file: its disconnect notice redoes the file
    }
    if (code == KMQ_E_FTP_REPLY(421)) {
        // The server closes the session: a loss, not a refusal of the file, so what the target
        // holds stays this run's own to resume or to remove.
        Conn(side)->Disconnect(true);
        OnDisconnect(static_cast<uint32_t>(side), 0);
        return;
    }
    if (side == kSideTarget) {
        TargetWriteNotTaken();
    }
    Conn(side)->CloseFile();
    const bool first = !s.fileFailed;
    s.fileFailed = true;
    const AfterRefusal after =
        AfterEndRefused(s.dataPath != DataPath::Relay, side == kSideSource, code, s.offset);
    s.retryRelayed = after == AfterRefusal::RetryRelayed;
    s.startAgain = after == AfterRefusal::StartAgain;
    s.skipAfterReconnect = after == AfterRefusal::FailFile;
    if (first) {
        const std::string text = RefusalReply(code, Conn(side));
        sink_->OnStatus("Failed to open remote file...");
        if (after == AfterRefusal::FailFile) {
            const std::string& path = side == kSideSource ? s.sourcePath : s.targetPath;
            FailFileRefused(
                path.empty() ? (side == kSideSource ? s.sourceName : s.targetName) : path, text);
        }
        const std::string line = "File could not be opened by server: " + text;
        Log(side, line.c_str(), kLogWarning, -1);
    }
    StopEnd(Other(side));
    SettleFailedFile();
}

void ServerToServerTransferOperation::StopEnd(int32_t side) {
    State& s = *state_;
    if (EndIsIdle(s.At(side).end) || s.At(side).abortPending) {
        return;
    }
    if (s.At(side).end == EndState::Opening && s.dataPath == DataPath::Relay) {
        return;  // its answer comes and is stopped then
    }
    Connection* connection = Conn(side);
    if (connection != nullptr && connection->Abort(-1) == platform::kWouldBlock) {
        s.At(side).abortPending = true;
        return;
    }
    if (connection != nullptr) {
        connection->CloseFile();
    }
    SetEnd(side, EndState::Idle);
}

void ServerToServerTransferOperation::FailFile() {
    State& s = *state_;
    s.fileFailed = true;
    s.retryRelayed = false;
    s.startAgain = false;
    result_ = kTransferFailed;
    PauseTiming();
    StopEnd(kSideSource);
    StopEnd(kSideTarget);
}

void ServerToServerTransferOperation::SettleFailedFile() {
    State& s = *state_;
    if (!s.fileFailed || s.nesting > 0 || finished_) {
        return;
    }
    if (!EndIsIdle(s.source.end)) {
        sink_->OnStatus("Waiting for source file to close...");
        return;
    }
    if (!EndIsIdle(s.target.end)) {
        sink_->OnStatus("Waiting for destination file to close...");
        return;
    }
    s.fileFailed = false;
    SetStage(TransferStage::Idle);
    if (s.finishPending || aborting_) {
        Finish();
        return;
    }
    if (!BothConnected()) {
        // The disconnect notice that follows reconnects and redoes the file.
        return;
    }
    s.skipAfterReconnect = false;
    if (s.startAgain) {
        s.startAgain = false;
        s.offset = 0;
        NoteRestartFailed();
        Helper()->post(TransferHelperWnd::kOpenFiles, 0, 0);
        return;
    }
    if (s.retryRelayed) {
        s.retryRelayed = false;
        s.dataPath = DataPath::Relay;
        Log(kSideSource, "Servers cannot exchange data directly; relaying the data.", kLogStatus,
            -1);
        Helper()->post(TransferHelperWnd::kOpenFiles, 0, 0);
        return;
    }
    result_ = kTransferFailed;
    SkipFile();
}

// ---- Relaying ----

void ServerToServerTransferOperation::OnRead(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_ || s.reconnect != S2SReconnect::None || cookie != kSideSource ||
        s.dataPath != DataPath::Relay || s.fileFailed || !EndIsOpen(s.source.end)) {
        return;
    }
    if (code == KMQ_E_DATA_CLOSED) {
        if (s.source.end != EndState::Closed) {
            SetEnd(kSideSource, EndState::DataClosed);
        }
    } else if (code != 0) {
        RelayEndFailed(kSideSource, false);
        return;
    } else if (s.source.end != EndState::DataClosed && s.source.end != EndState::Closed) {
        SetEnd(kSideSource, EndState::Ready);
    }
    if (s.target.end == EndState::Ready) {
        MoveData();
    }
}

void ServerToServerTransferOperation::OnWrite(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_ || aborting_ || s.reconnect != S2SReconnect::None || cookie != kSideTarget ||
        s.dataPath != DataPath::Relay || s.fileFailed || !EndIsOpen(s.target.end)) {
        return;
    }
    if (code != 0) {
        RelayEndFailed(kSideTarget, false);
        return;
    }
    if (s.target.end == EndState::Closed) {
        return;
    }
    SetEnd(kSideTarget, EndState::Ready);
    const EndState source = s.source.end;
    if (source == EndState::Ready || source == EndState::DataClosed || source == EndState::Closed) {
        MoveData();
    }
}

void ServerToServerTransferOperation::MoveData() {
    State& s = *state_;
    if (Stage() != TransferStage::Data || s.relayDrained) {
        return;
    }
    for (;;) {
        const char* data = nullptr;
        uint32_t length = 0;
        const bool fromLeftover = s.leftoverOffset < s.leftover.size();
        if (fromLeftover) {
            data = s.leftover.data() + s.leftoverOffset;
            length = static_cast<uint32_t>(s.leftover.size() - s.leftoverOffset);
        } else if (!ReadFromSource(data, length)) {
            return;
        }
        uint32_t written = 0;
        const uint32_t code = Conn(kSideTarget)->Write(data, length, written);
        if (code != 0 && code != platform::kWouldBlock) {
            RelayEndFailed(kSideTarget, false);
            return;
        }
        written = std::min(written, length);
        if (fromLeftover) {
            s.leftoverOffset += written;
            if (s.leftoverOffset >= s.leftover.size()) {
                s.leftover.clear();
                s.leftoverOffset = 0;
            }
        } else if (written < length) {
            s.leftover.assign(data + written, data + length);
            s.leftoverOffset = 0;
        }
        fileBytes_ += written;
        movedBytes_ += written;
        sink_->OnProgress(1);
        // Only a send that would block brings a write notice later: one that took part of the
        // block succeeded, and the rest goes at once.
        if (code == platform::kWouldBlock || written == 0) {
            SetEnd(kSideTarget, EndState::Waiting);
            return;
        }
        SetEnd(kSideTarget, EndState::Ready);
    }
}

bool ServerToServerTransferOperation::ReadFromSource(const char*& data, uint32_t& length) {
    State& s = *state_;
    const bool sourceEnded =
        s.source.end == EndState::DataClosed || s.source.end == EndState::Closed;
    const uint32_t code = Conn(kSideSource)->Read(data, length);
    if (code == platform::kWouldBlock || (code == 0 && length == 0) || (code != 0 && sourceEnded)) {
        // An empty read is no end of data: only the closed data connection is.
        if (!sourceEnded) {
            SetEnd(kSideSource, EndState::Waiting);
            return false;
        }
        s.relayDrained = true;
        sink_->OnStatus("File transfer completed.");
        Conn(kSideTarget)->CloseFile();
        if (s.source.end == EndState::DataClosed) {
            Conn(kSideSource)->CloseFile();
        }
        return false;
    }
    if (code != 0) {
        RelayEndFailed(kSideSource, true);
        return false;
    }
    return true;
}

void ServerToServerTransferOperation::RelayEndFailed(int32_t side, bool report) {
    // A connection that went with its data is lost, not failed: often the data's error comes
    // first, and the disconnect notice that follows logs both sides in again and resumes.
    if (Conn(side) == nullptr || !Conn(side)->IsConnected()) {
        return;
    }
    if (side == kSideSource) {
        const char* text = "An error occurred attempting to read the transfer file.";
        if (report) {
            Fail(text, kTopicCritical);
        } else {
            Log(kSideSource, text, kLogWarning, -1);
        }
        sink_->OnStatus("Failed to read transfer file.");
    } else {
        Log(kSideTarget, "An error occurred attempting to write to the transfer file.", kLogWarning,
            -1);
        sink_->OnStatus("Failed to write to the transfer file.");
    }
    // Only this file fails; should its connection turn out lost after all, the disconnect
    // notice redoes it.
    FailFile();
    SettleFailedFile();
}

// ---- Closing ----

void ServerToServerTransferOperation::CloseFiles(int32_t) {
    for (int32_t side : {kSideSource, kSideTarget}) {
        if (Connection* connection = Conn(side)) {
            connection->CloseFile();
        }
    }
}

void ServerToServerTransferOperation::OnCloseFile(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || code == platform::kWouldBlock || !ValidSide(side) ||
        s.reconnect != S2SReconnect::None) {
        return;
    }
    if (aborting_) {
        if (EndIsOpen(s.At(side).end)) {
            SetEnd(side, EndState::Closed);
        }
        return;
    }
    if (s.At(side).abortPending) {
        return;  // the abort's answer settles this end
    }
    if (!EndIsOpen(s.At(side).end)) {
        return;
    }
    SetEnd(side, EndState::Closed);
    if (code != 0 && !Conn(side)->IsConnected()) {
        return;  // the disconnect notice redoes the file
    }
    if (s.fileFailed) {
        SettleFailedFile();
        return;
    }
    // A relayed target that closes before the source's data ended holds only part of it.
    const bool cutShort = side == kSideTarget && s.dataPath == DataPath::Relay && !s.relayDrained;
    if (code != 0 || cutShort) {
        if (side == kSideTarget && code != 0) {
            TargetWriteRefused();
        }
        sink_->OnStatus("Failed to close remote file.");
        std::string text;
        Conn(side)->GetLastReplyText(text);
        Fail("File transfer terminated by server abnormally.\n\n" +
                 (text.empty() || code == 0 ? std::string("Unknown failure.") : text),
             kTopicCritical);
        const std::string line = "File transfer failed: '" + s.targetPath + "' is incomplete.";
        Log(kSideTarget, line.c_str(), kLogError, -1);
        FailFile();
        SettleFailedFile();
        return;
    }
    if (side == kSideSource && s.dataPath == DataPath::Relay && s.target.end == EndState::Ready) {
        MoveData();  // the rest of the data
        return;
    }
    if (!EndIsIdle(s.At(Other(side)).end)) {
        BoundWaitOnceOtherEnded(Other(side));
        return;  // the other end's close, or even its start, is still to come
    }
    FileClosed();
}

void ServerToServerTransferOperation::FileClosed() {
    State& s = *state_;
    SetStage(TransferStage::Idle);
    // Both servers may answer 226 for a target that a data flow ended early left short: only the
    // size the target then says it stored shows that.
    TargetAllSent();
    if (SourceBytes() >= 0) {
        CheckStoredSize(*Conn(kSideTarget), kSideTarget, s.targetPath);
        return;
    }
    FileWhole();
}

void ServerToServerTransferOperation::ResumeCutFile(const std::string& text) {
    // Both ends said the file is complete, yet it is not: it goes on like one whose connection
    // was lost, both sides logging in again.
    State& s = *state_;
    lastErrorText_ = text;
    Log(kSideTarget, text.c_str(), kLogWarning, -1);
    PauseTiming();
    NoteLoss();
    s.lostStage = Stage();
    s.reconnect = S2SReconnect::Asked;
    Helper()->post(TransferHelperWnd::kReconnect, static_cast<uintptr_t>(kSideTarget), 0);
}

void ServerToServerTransferOperation::FileWhole() {
    State& s = *state_;
    TargetWhole();
    if (s.dataPath != DataPath::Relay) {
        // The servers moved what lay beyond the offset.
        const int64_t moved = fileSize_ > s.offset ? fileSize_ - s.offset : 0;
        fileBytes_ = s.offset + moved;
        movedBytes_ += moved;
    }
    sink_->OnStatus("Remote files closed.");
    s.reconnectResume = false;
    LogTransferSummary(kSideSource);
    LogTransferSummary(kSideTarget);
    PauseTiming();
    FileCompleted();
    sink_->OnProgress(1);
    if (s.finishPending) {
        Finish();
        return;
    }
    if (s.target.session->SupportsChmodText()) {
        std::string permissions;
        if (const GlobalConfiguration* config = environment_.Configuration();
            config != nullptr && !s.targetFile.exists) {
            permissions = config->filePermissions.GetValue();
        }
        if (!permissions.empty()) {
            SetStage(TransferStage::Permissions);
            s.permissionsForDirectory = false;
            if (Conn(kSideTarget)->SetPermissions(s.targetPath, 0, permissions.c_str()) ==
                platform::kWouldBlock) {
                return;
            }
            SetStage(TransferStage::Idle);
        }
    }
    PostNextItem(0);
}
