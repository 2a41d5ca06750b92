// The destination folder of a transfer whose destination must be one (DestinationFolder.h):
// made sure of after the login and before the transfer starts, so that nothing moves when it
// cannot be had. Locally it is made when missing; remotely it is tried with CWD, made with MKD
// when that fails, and entered.

#include "platform/ErrorNumbers.h"
#include "src/app/manual/DestinationFolder.h"
#include "src/app/manual/ManualOperation.h"
#include "src/app/manual/TransferItems.h"
#include "src/connection/interface/ShownReply.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/local/LocalPathText.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"
#include "src/util/ResultCodes.h"

namespace {
constexpr uint32_t kSourceCookie = 1;
constexpr uint32_t kDestinationCookie = 2;
}  // namespace

bool ManualOperation::TargetFolderReady() {
    if (!targetIsFolder_ || folderStep_ == FolderStep::Ready) {
        return true;
    }
    if (folderStep_ != FolderStep::Unchecked) {
        return false;  // under way
    }
    std::string problem;
    if (request_ == Request::Download) {
        std::string absolute;
        if (!MakeAbsoluteLocalPath(requestTarget_, localBase_, absolute)) {
            Refuse("Invalid local path: '" + requestTarget_ + "'.");
            return false;
        }
        bool made = false;
        if (!EnsureLocalFolder(absolute, problem, made)) {
            Refuse(problem);
            return false;
        }
        if (made) {
            std::string folder = absolute;
            while (folder.size() > 1 && folder.back() == '/') {
                folder.pop_back();
            }
            std::string name;
            SplitLocalPath(folder, localRoot_, name);
        }
        SetFolderStep(FolderStep::Ready);
        return true;
    }
    Session* session = FolderSession();
    Connection* connection = FolderConnection();
    remoteFolder_ = RemoteFolderText(requestTarget_);
    if (remoteFolder_.empty() || session == nullptr || connection == nullptr) {
        // The folder the login ends in.
        SetFolderStep(FolderStep::Ready);
        return true;
    }
    std::unique_ptr<FileAttributes> item;
    if (!session->GetDisableDirectoryTreeDetection() &&
        BuildTransferItem(remoteFolder_, session, localBase_, item, problem)) {
        // The form the transfer will name it by.
        DirectoryFullPath(session->GetOperatingSystem(), *item, remoteFolder_);
    }
    SetFolderStep(FolderStep::Checking);
    AskFolder(connection->ChangeDirectory(remoteFolder_), &ManualOperation::OnChangeDirectory);
    return false;
}

void ManualOperation::SetFolderStep(FolderStep step) {
    folderStep_ = step;
}

void ManualOperation::AskFolder(uint32_t code,
                                void (ManualOperation::*answer)(uint32_t, uint32_t)) {
    if (code != platform::kErrWouldBlock) {
        (this->*answer)(request_ == Request::ServerToServer ? kDestinationCookie : kSourceCookie,
                        code);
    }
}

Session* ManualOperation::FolderSession() const {
    return request_ == Request::ServerToServer ? destinationSession_.get() : sourceSession_.get();
}

Connection* ManualOperation::FolderConnection() const {
    return request_ == Request::ServerToServer ? destinationConnection_.get()
                                               : sourceConnection_.get();
}

void ManualOperation::OnChangeDirectory(uint32_t, uint32_t code) {
    if (code == platform::kErrWouldBlock || code == KMQ_E_LOGGING_IN || finishing_ || completed_) {
        return;
    }
    Connection* connection = FolderConnection();
    if (folderStep_ == FolderStep::Checking && code != 0 && connection != nullptr &&
        connection->IsConnected()) {
        // Not there (or not a folder): make it.
        SetFolderStep(FolderStep::Making);
        AskFolder(connection->CreateDirectory(remoteFolder_), &ManualOperation::OnCreateDirectory);
    } else if (folderStep_ == FolderStep::Checking || folderStep_ == FolderStep::Entering) {
        if (code == 0) {
            FolderEntered();
        } else {
            RefuseFolder(code);
        }
    }
}

void ManualOperation::OnCreateDirectory(uint32_t, uint32_t code) {
    if (code == platform::kErrWouldBlock || folderStep_ != FolderStep::Making || finishing_ ||
        completed_) {
        return;
    }
    Connection* connection = FolderConnection();
    if (code != 0 || connection == nullptr) {
        RefuseFolder(code);
        return;
    }
    SetFolderStep(FolderStep::Entering);
    AskFolder(connection->ChangeDirectory(remoteFolder_), &ManualOperation::OnChangeDirectory);
}

void ManualOperation::RefuseFolder(uint32_t code) {
    const std::string cause = ShownFailureCause(FolderConnection(), code, SessionSecrets());
    SetFolderStep(FolderStep::Unchecked);
    Refuse("The destination folder '" + remoteFolder_ +
           "' does not exist and could not be created: " + cause);
}

void ManualOperation::FolderEntered() {
    const Session* session = FolderSession();
    // The connection now stands in the folder. A transfer that names remote paths by the login
    // folder keeps the path; one that moves by name, or has yet to learn the login folder (and
    // would learn this one), takes the folder it stands in.
    if (session == nullptr || session->GetDisableDirectoryTreeDetection() ||
        session->GetServerDirectory().empty()) {
        requestTarget_.clear();
    }
    SetFolderStep(FolderStep::Ready);
    StartTransfer();
}
