// What a lost control connection (closed by the server, reset, or timed out) means for the
// operation that waited on it: that operation fails through its own callback, once.

#include "src/connection/ftp/FTP.h"
#include "src/util/ResultCodes.h"

bool FTP::DataOperationRunning() const {
    if (dataKind_ == DataKind::None) {
        return false;
    }
    // Done once its final reply is in and its data connection has closed (or never was).
    return transferReplyCode_ < 200 || !dataClosed_;
}

bool FTP::OperationPending() const {
    return state_ == State::Greeting || (state_ == State::Reply && pending_ != FTPCommand::Quit) ||
           Aborting() || DataOperationRunning();
}

FTP::LostOperation FTP::TakeLostOperation() const {
    LostOperation lost;
    lost.command = state_ == State::Reply ? pending_ : FTPCommand::None;
    lost.aborting = Aborting();
    return lost;
}

void FTP::ReportLostControl(LostOperation lost, uint32_t code) {
    LifeGuard guard = Guard();
    FailPendingOperation(lost, code);
    if (guard.expired() || state_ != State::NoControl || owner_ == nullptr) {
        return;
    }
    owner_->OnControlClosed(code);
}

void FTP::FailPendingOperation(LostOperation lost, uint32_t code) {
    if (owner_ == nullptr) {
        return;
    }
    if (lost.aborting) {
        // The abort's outcome stands for the operation it ended.
        CloseDataConnection();
        SetDataKind(DataKind::None);
        restartText_.Set(nullptr);
        owner_->OnAbortDone(code);
        return;
    }
    if (DataOperationRunning()) {
        if (!transferStarted_) {
            FailDataOperation(code);
            return;
        }
        const DataKind kind = dataKind_;
        if (kind == DataKind::List || kind == DataKind::FileInfo) {
            CloseDataConnection();
            EndListing();
            CompleteListing(code);
        } else {
            // The data connection stays for the owner to close, as after any transfer.
            SetDataKind(DataKind::None);
            owner_->OnTransferDone(CompletionCode(code));
        }
        return;
    }
    FailPendingCommand(lost.command, code);
}

void FTP::FailPendingCommand(FTPCommand command, uint32_t code) {
    ReportCommandResult(command, code, ReplyLines{});
}

void FTP::ReportCommandResult(FTPCommand command, uint32_t code, const ReplyLines& lines) {
    switch (command) {
        case FTPCommand::User:
        case FTPCommand::Pass:
        case FTPCommand::Acct:
            owner_->OnLoginReply(code);
            break;
        case FTPCommand::Stru:
            owner_->OnStructureReply(code);
            break;
        case FTPCommand::Mode:
            owner_->OnModeReply(code);
            break;
        case FTPCommand::Rnfr:
        case FTPCommand::Rnto:
            owner_->OnRenameReply(code);
            break;
        case FTPCommand::Cwd:
        case FTPCommand::Cdup:
            owner_->OnChangeDirectoryReply(code);
            break;
        case FTPCommand::Pwd:
            owner_->OnPrintWorkingDirectoryReply(code, nullptr);
            break;
        case FTPCommand::Dele:
            owner_->OnDeleteReply(code);
            break;
        case FTPCommand::Rmd:
            owner_->OnRemoveDirectoryReply(code);
            break;
        case FTPCommand::Mkd:
            owner_->OnMakeDirectoryReply(code);
            break;
        case FTPCommand::Site:
            owner_->OnSiteReply(&lines, code);
            break;
        case FTPCommand::Stat:
            owner_->OnStatusLines(&lines, code);
            break;
        case FTPCommand::Syst:
            owner_->OnSystemType(0, code);
            break;
        case FTPCommand::Noop:
            owner_->OnNoopReply(code);
            break;
        case FTPCommand::Raw:
            owner_->OnRawReply(&lines, code);
            break;
        default:
            // QUIT wants the close; the data side's commands belong to a data operation; TYPE on
            // its own has no callback.
            break;
    }
}
