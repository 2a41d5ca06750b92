// Reply handlers of the data side: TYPE, PASV, PORT, REST, RETR, STOR, LIST, SIZE and ABOR.

#include <arpa/inet.h>

#include <cstring>

#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTP.h"
#include "src/connection/ftp/FTPReplyCode.h"
#include "src/connection/ftp/FTPReplyParsers.h"
#include "src/util/ResultCodes.h"

namespace {

std::string Dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

bool FTP::StopSetUpForAbort() {
    if (!Aborting()) {
        return false;
    }
    // The operation ends before its transfer command; ABOR's reply finishes the abort.
    CloseDataConnection();
    restartText_.Set(nullptr);
    SetState(State::Reply, FTPCommand::Abor);
    return true;
}

void FTP::OnTypeReply(const FTPReply& reply) {
    SetIdle();
    if (StopSetUpForAbort()) {
        return;
    }
    if (!reply.Succeeded()) {
        FailDataOperation(ReplyCodeToError(reply.code));
        return;
    }
    current_.type = requested_.type;
    current_.format = requested_.format;
    current_.byteSize = requested_.byteSize;
    const uint32_t result = ProceedAfterType();
    if (result != platform::kErrWouldBlock && result != 0) {
        FailDataOperation(result);
    }
}

void FTP::OnPasvReply(const FTPReply& reply) {
    SetIdle();
    if (StopSetUpForAbort()) {
        return;
    }
    sockaddr_in given{};
    const bool parsed = reply.Succeeded() && ParsePassiveAddress(reply.LastLine(), given);
    // The data connection goes to the host that this control connection reaches, whatever host
    // the reply names, so a server cannot point the client (or another server) elsewhere. Through
    // a proxy (an FTP-level one, or a socket proxy that hides the peer) the named address is used.
    sockaddr_in target = given;
    if (parsed && !proxied_ && control_ && control_->GetConnection() != nullptr) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (control_->GetConnection()->GetPeerAddress(reinterpret_cast<sockaddr*>(&peer),
                                                      &length) == 0 &&
            peer.sin_family == AF_INET && peer.sin_addr.s_addr != htonl(INADDR_ANY)) {
            target.sin_addr = peer.sin_addr;
        }
    }
    if (dataKind_ == DataKind::ServerToServerAddress) {
        SetDataKind(DataKind::None);
        if (!reply.Succeeded()) {
            owner_->OnServerToServerAddress(ReplyCodeToError(reply.code), nullptr);
        } else if (!parsed) {
            owner_->OnServerToServerAddress(KMQ_E_FAILED, nullptr);
        } else {
            owner_->OnServerToServerAddress(0, &target);
        }
        return;
    }
    if (!reply.Succeeded()) {
        FallBackOrFail(ReplyCodeToError(reply.code), manager_ != nullptr && manager_->CanListen());
        return;
    }
    if (!parsed || data_ == nullptr) {
        FailDataOperation(KMQ_E_FAILED);
        return;
    }
    LifeGuard guard = Guard();
    if (target.sin_addr.s_addr != given.sin_addr.s_addr) {
        LogStatus("Passive address " + Dotted(given.sin_addr) + " ignored; connecting to " +
                      Dotted(target.sin_addr) + " port " + std::to_string(ntohs(target.sin_port)) +
                      ".",
                  kMessageStatus);
        if (guard.expired()) {
            return;
        }
    }
    if (data_->ConnectByAddress(reinterpret_cast<const sockaddr*>(&target), sizeof target)) {
        OnDataConnected(0);
        return;
    }
    const uint32_t error = data_->GetLastError();
    if (error != platform::kErrWouldBlock) {
        FailDataOperation(error != 0 ? error : KMQ_E_FAILED);
    }
}

void FTP::OnPortReply(const FTPReply& reply) {
    SetIdle();
    if (StopSetUpForAbort()) {
        return;
    }
    if (dataKind_ == DataKind::ServerToServerAddress) {
        SetDataKind(DataKind::None);
        owner_->OnServerToServerAddress(reply.Succeeded() ? 0 : ReplyCodeToError(reply.code),
                                        nullptr);
        return;
    }
    if (!reply.Succeeded()) {
        FallBackOrFail(ReplyCodeToError(reply.code), true);
        return;
    }
    const uint32_t result = SendRestOrTransfer();
    if (result != platform::kErrWouldBlock) {
        FailDataOperation(result);
    }
}

void FTP::FallBackOrFail(uint32_t code, bool canFallBack) {
    if (switchedThisOperation_ || !canFallBack) {
        fallbackUsed_ = false;
        FailDataOperation(code);
        return;
    }
    CloseDataConnection();
    fallbackUsed_ = !fallbackUsed_;
    switchedThisOperation_ = true;
    const uint32_t result = OpenDataConnection();
    if (result != platform::kErrWouldBlock && result != 0) {
        FailDataOperation(result);
    }
}

void FTP::OnRestReply(const FTPReply& reply) {
    SetIdle();
    if (StopSetUpForAbort()) {
        return;
    }
    if (reply.codeText[0] != '3') {
        // Only 350 says the restart was taken: a 200 must not pass for a started transfer. A
        // refusal is told apart from one of the transfer command: the owner may start again.
        FailDataOperation(reply.codeText[0] == '5' ? KMQ_E_RESTART_REFUSED
                                                   : RefusalToError(reply.code));
        return;
    }
    restartTaken_ = true;
    const uint32_t result = SendTransferCommand();
    if (result != platform::kErrWouldBlock) {
        FailDataOperation(result);
        return;
    }
    if (dataKind_ == DataKind::ServerToServerDownload ||
        dataKind_ == DataKind::ServerToServerUpload) {
        // The other server may be told its command only now (see the owner's callback).
        owner_->OnTransferCommandSent();
    }
}

void FTP::LeaveTransferReply() {
    if (Aborting()) {
        SetState(State::Reply, FTPCommand::Abor);
    } else {
        SetIdle();
    }
}

uint32_t FTP::CompletionCode(uint32_t replyCode) const {
    // A 421 ends the session: that, not the data connection's own error, is what the owner must
    // act on (it reconnects), whichever of the two arrived first.
    if (replyCode == KMQ_E_FTP_REPLY(421)) {
        return replyCode;
    }
    return dataError_ != 0 ? dataError_ : replyCode;
}

void FTP::OnTransferReply(const FTPReply& reply) {
    transferReplyCode_ = reply.code;
    const char first = reply.codeText[0];
    const bool noData = data_ == nullptr || dataClosed_;
    if (first == '1') {
        transferStarted_ = true;
        if ((dataKind_ == DataKind::ServerToServerDownload ||
             dataKind_ == DataKind::ServerToServerUpload) &&
            !Aborting()) {
            // The final reply comes when the other server is done moving the data, however long
            // that takes: nothing passes here to measure. The owner bounds the wait once the
            // other server has answered. Once ABOR is sent, its replies are due in time.
            StopReplyTimer();
        }
        LifeGuard guard = Guard();
        owner_->OnTransferStarted(0);
        if (guard.expired() || owner_ == nullptr || data_ == nullptr) {
            return;
        }
        // Data (and even the close) of a small file can arrive before its start reply is read;
        // the owner ignored what came before the start, so it hears of it again now.
        if (dataKind_ == DataKind::Download) {
            owner_->OnDataReadable(dataClosed_ ? KMQ_E_DATA_CLOSED : 0);
        } else if (dataKind_ == DataKind::Upload) {
            owner_->OnDataWritable(dataClosed_ ? KMQ_E_DATA_CLOSED : 0);
        }
        return;
    }
    if (first == '2') {
        LeaveTransferReply();
        if (noData && !AcceptStillToCome()) {
            owner_->OnTransferDone(CompletionCode(0));
        }
        return;
    }
    const uint32_t mapped = ReplyCodeToError(reply.code);
    if (reply.code == 426 && Aborting()) {
        SetState(State::Reply, FTPCommand::Abor);
        if (noData) {
            owner_->OnTransferDone(mapped);
        }
        return;
    }
    LeaveTransferReply();
    if (!transferStarted_) {
        CloseDataConnection();
        restartText_.Set(nullptr);
        // A server may take REST and refuse it only in its answer to the transfer command
        // (proftpd with hidden stores: "501 REST not compatible with server configuration").
        const bool restartRefused = restartTaken_ && first == '5';
        owner_->OnTransferStarted(restartRefused ? KMQ_E_RESTART_REFUSED : CompletionCode(mapped));
    } else if (noData) {
        owner_->OnTransferDone(CompletionCode(mapped));
    }
}

void FTP::OnListReply(const FTPReply& reply) {
    transferReplyCode_ = reply.code;
    const char first = reply.codeText[0];
    if (first == '1') {
        transferStarted_ = true;
        if (dataKind_ == DataKind::List) {
            owner_->OnListStarted(0);
        }
        return;
    }
    LeaveTransferReply();
    const uint32_t mapped = first == '2' ? 0 : ReplyCodeToError(reply.code);
    if (first == '2' || transferStarted_) {
        if ((data_ == nullptr || dataClosed_) && !(first == '2' && AcceptStillToCome())) {
            CompleteListing(mapped);
        }
        return;  // else the data connection's close completes it
    }
    // Refused before it started (a 550 for a missing directory included): an error, not an
    // empty listing.
    FailDataOperation(CompletionCode(mapped));
}

bool FTP::AcceptStillToCome() const {
    // Active mode: the server connected (it sent its start reply) but the accept has not reached
    // us yet, as when a proxy's second bind reply trails the server's final reply. The data
    // connection's close completes the operation then.
    return data_ == nullptr && listener_ != nullptr && transferStarted_;
}

void FTP::CompleteListing(uint32_t code) {
    code = CompletionCode(code);
    EndListing();
    const DataKind kind = dataKind_;
    if (kind == DataKind::List) {
        owner_->OnListDone(code);
    } else if (kind == DataKind::FileInfo) {
        HandOverFileInfoLines(code);
    }
}

void FTP::OnSizeReply(const FTPReply& reply) {
    SetIdle();
    SetDataKind(DataKind::None);
    if (!reply.Succeeded()) {
        owner_->OnSizeReply(ReplyCodeToError(reply.code), 0, 0);
        return;
    }
    int64_t size = 0;
    if (!ParseSizeReply(reply.LastLine(), size)) {
        owner_->OnSizeReply(KMQ_E_FAILED, 0, 0);
        return;
    }
    const auto value = static_cast<uint64_t>(size);
    owner_->OnSizeReply(0, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

void FTP::OnAbortReply(const FTPReply& reply) {
    SetIdle();
    abortReplyCode_ = reply.code;
    if (dataKind_ != DataKind::None && Aborting()) {
        SetAbortPhase(AbortPhase::ReplyIn);
    }
    if (!transferStarted_) {
        CloseDataConnection();
    }
    if (data_ != nullptr && !dataClosed_) {
        // The replies say the abort is over: the data connection is closed rather than waited
        // for, and the operation completes as at its close.
        CloseDataConnection();
        CompleteAtDataClose(0);
        return;
    }
    EndAbort();
    SetDataKind(DataKind::None);
    restartText_.Set(nullptr);
    owner_->OnAbortDone(reply.Succeeded() ? 0 : ReplyCodeToError(reply.code));
}
