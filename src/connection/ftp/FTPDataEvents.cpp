// Events of the data connections: connect, listen and accept, listing data, the close that
// completes an operation, and the abort timer.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTP.h"
#include "src/connection/ftp/FTPReplyCode.h"
#include "src/util/ResultCodes.h"

namespace {

std::string Hex(ConnectionIdentity id) {
    char text[2 * sizeof(uintptr_t) + 1] = {};
    std::snprintf(text, sizeof text, "%lX",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(id)));
    return text;
}

bool PeerAddress(NetworkConnection* connection, in_addr& address) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (connection == nullptr ||
        connection->GetPeerAddress(reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET) {
        return false;
    }
    address = peer.sin_addr;
    return true;
}

}  // namespace

void FTP::OnDataConnected(uint32_t error) {
    if (error == KMQ_E_NETWORK_REPORTED) {
        error = KMQ_E_CONNECT_REPORTED;
    }
    LifeGuard guard = Guard();
    const std::string id = Hex(data_->GetIdentity());
    LogStatus(error != 0 ? "Data connection " + id + " could not be established (" +
                               ErrorNumberText(error) + ")."
                         : "Data connection " + id + " connected.",
              kMessageStatus);
    if (guard.expired() || dataKind_ == DataKind::None || Aborting()) {
        return;
    }
    if (error != 0) {
        FailDataOperation(error);
        return;
    }
    NoteActivity();
    const uint32_t result = SendRestOrTransfer();
    if (result != platform::kErrWouldBlock) {
        FailDataOperation(result);
    }
}

void FTP::OnDataListening(uint32_t error) {
    if (dataKind_ == DataKind::None || Aborting()) {
        return;
    }
    if (error != 0) {
        LifeGuard guard = Guard();
        LogStatus("Data connection failure reported on listening socket " +
                      Hex(listener_->GetIdentity()) + " (" + ErrorNumberText(error) + ").",
                  kMessageStatus);
        if (!guard.expired()) {
            FailDataOperation(error);
        }
        return;
    }
    const uint32_t result = SendPort();
    if (result != platform::kErrWouldBlock) {
        FailDataOperation(result);
    }
}

void FTP::OnDataAccepted(uint32_t error, NetworkConnection* connection) {
    LifeGuard guard = Guard();
    const std::string listenerId = Hex(listener_->GetIdentity());
    const bool waitingForReply =
        state_ == State::Reply && (pending_ == FTPCommand::List || pending_ == FTPCommand::Retr ||
                                   pending_ == FTPCommand::Stor);
    // A failed accept ends the operation; while its command is outstanding, its reply does.
    const auto fail = [&](uint32_t code) {
        if (waitingForReply) {
            CloseDataConnection();
            dataError_ = code;
        } else {
            FailDataOperation(code);
        }
    };
    if (error != 0 || connection == nullptr) {
        LogStatus("Data connection failure reported on listening socket " + listenerId + " (" +
                      ErrorNumberText(error) + ").",
                  kMessageStatus);
        if (!guard.expired()) {
            fail(error != 0 ? error : KMQ_E_FAILED);
        }
        return;
    }
    if (dataKind_ == DataKind::None || Aborting() || data_ != nullptr) {
        if (connection != listener_) {
            manager_->DestroyConnection(connection);
        }
        return;
    }
    if (connection == listener_) {
        // A proxy's bind hands over the listening connection itself, and the proxy is the peer.
        data_ = listener_;
        listener_ = nullptr;
    } else {
        // Only the server may connect: anyone else who reaches the listening port is refused.
        in_addr server{};
        in_addr from{};
        if (!proxied_ && control_ && PeerAddress(control_->GetConnection(), server) &&
            (!PeerAddress(connection, from) || from.s_addr != server.s_addr)) {
            char text[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from, text, sizeof text);
            manager_->DestroyConnection(connection);
            LogStatus(std::string("Data connection from ") + text +
                          " refused: it does not come from the server.",
                      kMessageWarning);
            if (!guard.expired()) {
                fail(KMQ_E_FTP_REPLY(425));
            }
            return;
        }
        data_ = connection;
    }
    NoteActivity();
    SetupSocketBuffers(data_, dataBuffer_, receiveOption_, sendOption_, 512);
    LogStatus("Data connection " + Hex(data_->GetIdentity()) + " accepted.", kMessageStatus);
}

void FTP::DiscardData() {
    // Data that comes while an abort runs is read and dropped: left queued, it would hold back
    // the close that completes the abort.
    if (dataBuffer_.empty()) {
        dataBuffer_.assign(512, '\0');
    }
    for (;;) {
        uint32_t length = static_cast<uint32_t>(dataBuffer_.size());
        if (data_ == nullptr || data_->Receive(dataBuffer_.data(), &length) != 0 || length == 0) {
            return;
        }
    }
}

void FTP::OnListingData(uint32_t error) {
    NoteActivity();
    if (error == 0) {
        uint32_t bytes = 0;
        const int32_t added = ReceiveListing(error, bytes);
        if (!listingLimitReason_.empty()) {
            // Its final reply completes it, or did already.
            if (state_ == State::Idle) {
                CompleteListing(dataError_);
            }
            return;
        }
        if (added <= 0 && error == 0) {
            return;
        }
        if (error == 0) {
            if (dataKind_ == DataKind::List && transferStarted_ && owner_ != nullptr) {
                owner_->OnListData(0);
            }
            return;
        }
    }
    // A broken listing ends with this error once its reply is in.
    dataError_ = error;
    if (dataKind_ == DataKind::List && owner_ != nullptr) {
        owner_->OnListData(error);
    }
}

int32_t FTP::ReceiveListing(uint32_t& error, uint32_t& bytes) {
    error = 0;
    bytes = 0;
    if (data_ == nullptr) {
        return 0;
    }
    if (dataBuffer_.empty()) {
        dataBuffer_.assign(512, '\0');
    }
    uint32_t length = static_cast<uint32_t>(dataBuffer_.size());
    error = data_->Receive(dataBuffer_.data(), &length);
    if (error != 0) {
        return -1;
    }
    bytes = length;
    listingBytes_ += length;
    if (listingBytes_ > listingLimits_.bytes) {
        StopListingAtLimit("it is longer than " + std::to_string(listingLimits_.bytes) + " bytes");
        return -1;
    }
    DropReadListingLines();
    const size_t before = listingLines_.size();
    dataLines_.Split(dataBuffer_.data(), length, [this](std::string_view line, bool truncated) {
        TakeListingLine(line, truncated);
    });
    if (StopListingPastLineBound()) {
        return -1;
    }
    const size_t added = listingLines_.size() - before;
    if (added == 0 && length == 0) {
        return 0;
    }
    return static_cast<int32_t>(added);
}

bool FTP::StopListingPastLineBound() {
    if (listingLineCount_ <= listingLimits_.lines) {
        return false;
    }
    StopListingAtLimit("it holds more than " + std::to_string(listingLimits_.lines) + " lines");
    return true;
}

void FTP::StopListingAtLimit(const std::string& reason) {
    listingLimitReason_ = reason;
    LogStatus("Listing stopped: " + reason + ".", kMessageError);
    dataError_ = KMQ_E_FAILED;
    CloseDataConnection();
    EndListing();
}

void FTP::DropReadListingLines() {
    // Only between receives: a line handed out stays valid until the owner's next read. The
    // lines move down once at least half of them were read, so each moves a bounded number of
    // times.
    if (readIndex_ == 0 || readIndex_ * 2 < listingLines_.size()) {
        return;
    }
    listingLines_.erase(listingLines_.begin(),
                        listingLines_.begin() + static_cast<std::ptrdiff_t>(readIndex_));
    readIndex_ = 0;
}

void FTP::TakeListingLine(std::string_view line, bool truncated) {
    // Every line passes here, the last one without its line end too: counted, logged, kept.
    if (++listingLineCount_ > listingLimits_.lines) {
        return;  // the listing stops once the lines at hand are split
    }
    if (truncated) {
        // A cut line would name another file: it is left out.
        LogListingLine(
            "Listing line longer than " + std::to_string(kMaxLineLength) + " characters skipped.",
            kMessageWarning);
        return;
    }
    LogListingLine(line, kMessageReply);
    listingLines_.push_back(QualifiedString{std::string(line)});
}

void FTP::LogListingLine(std::string_view text, int32_t kind) {
    if (!listingLogFull_ && listingLoggedBytes_ + text.size() <= listingLimits_.loggedBytes) {
        listingLoggedBytes_ += text.size();
        // The owner may not destroy the engine from its log.
        LogLine(text, kind);
        return;
    }
    if (!listingLogFull_) {
        listingLogFull_ = true;
        LogStatus("The log takes no more lines of this listing.", kMessageStatus);
    }
    ++listingUnlogged_;
}

void FTP::ReportUnloggedListingLines() {
    if (listingUnlogged_ > 0) {
        const size_t count = std::exchange(listingUnlogged_, 0);
        LogStatus("Listing lines left out of the log: " + std::to_string(count) + ".",
                  kMessageStatus);
    }
}

void FTP::EndListing() {
    listingComplete_ = true;
    ReportUnloggedListingLines();
}

void FTP::OnDataClosed(uint32_t error) {
    LifeGuard guard = Guard();
    const std::string id = Hex(data_->GetIdentity());
    LogStatus(error == 0 ? "Data connection " + id + " closed normally."
                         : "Data connection " + id + " closed with error code " +
                               ErrorNumberText(error) + ".",
              kMessageStatus);
    if (guard.expired()) {
        return;
    }
    dataClosed_ = true;
    if (error != 0 && !Aborting() && dataError_ == 0) {
        // A connection that ended with an error (a reset) lost data: the operation has failed,
        // whatever its final reply says. An abort explains its own close.
        dataError_ = error;
    }
    CompleteAtDataClose(error);
}

void FTP::CompleteAtDataClose(uint32_t error) {
    // Done when the final reply came first: the ABOR wait counts, as the reply then is in too.
    const bool replyIn =
        state_ == State::Idle || (state_ == State::Reply && pending_ == FTPCommand::Abor);
    const uint32_t replyCode = transferReplyCode_ < 0 ? 0 : ReplyCodeToError(transferReplyCode_);
    bool alive = true;
    switch (dataKind_) {
        case DataKind::List:
        case DataKind::FileInfo:
            // The final reply's error wins over a normal close.
            alive = CompleteListingAtClose(replyIn, replyCode != 0 ? replyCode : error);
            break;
        case DataKind::Download:
        case DataKind::Upload:
            alive = CompleteTransferAtClose(replyIn, replyCode);
            break;
        default:
            break;
    }
    if (alive) {
        FinishAbortAtClose();
    }
}

bool FTP::DrainListing(const LifeGuard& guard) {
    // What is still queued belongs to the listing.
    for (;;) {
        uint32_t receiveError = 0;
        uint32_t bytes = 0;
        const int32_t added = ReceiveListing(receiveError, bytes);
        if (guard.expired()) {
            return false;
        }
        if (added < 0 || bytes == 0) {
            break;
        }
        if (added > 0 && dataKind_ == DataKind::List && transferStarted_) {
            owner_->OnListData(0);
            if (guard.expired()) {
                return false;
            }
        }
    }
    if (!listingLimitReason_.empty()) {
        return !guard.expired();
    }
    // The last line may come without its line end.
    dataLines_.Flush(
        [this](std::string_view line, bool truncated) { TakeListingLine(line, truncated); });
    if (!guard.expired()) {
        StopListingPastLineBound();
    }
    return !guard.expired();
}

bool FTP::CompleteListingAtClose(bool replyIn, uint32_t code) {
    LifeGuard guard = Guard();
    if (!Aborting() && !DrainListing(guard)) {
        return false;
    }
    CloseDataConnection();
    EndListing();
    if (replyIn) {
        CompleteListing(code);
    }
    return !guard.expired();
}

bool FTP::CompleteTransferAtClose(bool replyIn, uint32_t replyCode) {
    LifeGuard guard = Guard();
    if (dataKind_ == DataKind::Download) {
        owner_->OnDataReadable(KMQ_E_DATA_CLOSED);
    } else {
        owner_->OnDataWritable(KMQ_E_DATA_CLOSED);
    }
    if (guard.expired()) {
        return false;
    }
    if (replyIn) {
        owner_->OnTransferDone(CompletionCode(replyCode));
    }
    return !guard.expired();
}

void FTP::FinishAbortAtClose() {
    // ABOR's reply came first: the close completes the abort.
    if (abortPhase_ == AbortPhase::ReplyIn) {
        EndAbort();
        SetDataKind(DataKind::None);
        const bool ok = abortReplyCode_ >= 200 && abortReplyCode_ < 300;
        owner_->OnAbortDone(ok ? 0 : ReplyCodeToError(abortReplyCode_));
    }
}

void FTP::OnAbortTimeout() {
    if (!Aborting()) {
        EndAbort();
        return;  // a tick of an abort that has ended
    }
    EndAbort();
    const bool repliesMissing = state_ != State::Idle;
    SetDataKind(DataKind::None);
    restartText_.Set(nullptr);
    if (repliesMissing) {
        CloseAll();
    } else {
        CloseDataConnection();
    }
    if (owner_ != nullptr) {
        owner_->OnAbortDone(repliesMissing ? KMQ_E_TIMED_OUT : 0);
    }
}
