// Engine callbacks that become IConnectionSink callbacks as they are. Every one is skipped when
// no sink is set.

#include "src/connection/ftp/FTPConnection.h"
#include "src/util/ResultCodes.h"

// A 530 or 332 is passed on like any other code here, while OnChangeDirectoryReply starts a login
// on those two.
void FTPConnection::OnRenameReply(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnRename(cookie_, code);
    }
}

void FTPConnection::OnMakeDirectoryReply(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnCreateDirectory(cookie_, code);
    }
}

void FTPConnection::OnListStarted(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnOpenDirectory(cookie_, code);
    }
}

// Carries a code but no lines: the entries are pulled one at a time through ReadDirectory.
void FTPConnection::OnListData(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnReadDirectory(cookie_, code);
    }
}

void FTPConnection::OnListDone(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnCloseDirectory(cookie_, code);
    }
}

void FTPConnection::OnRemoveDirectoryReply(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnRemoveDirectory(cookie_, code);
    }
}

void FTPConnection::OnTransferStarted(uint32_t code) {
    // Comes before the code test, so a failed start still ends with the timer stopped, whatever
    // the activity did to it.
    NoteActivity();
    if (code != 0) {
        // The transfer never started: nothing is left for the stall timer to watch.
        StopIdleTimer();
    }
    if (sink_ != nullptr) {
        sink_->OnOpenFile(cookie_, code);
    }
}

// The bytes do not come with this call: the owner fetches them through Read. Their arrival alone
// counts as activity for the stall timer.
void FTPConnection::OnDataReadable(uint32_t code) {
    NoteActivity();
    if (sink_ != nullptr) {
        sink_->OnRead(cookie_, code);
    }
}

void FTPConnection::OnDataWritable(uint32_t code) {
    NoteActivity();
    if (sink_ != nullptr) {
        sink_->OnWrite(cookie_, code);
    }
}

void FTPConnection::OnDeleteReply(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnDeleteFile(cookie_, code);
    }
}

void FTPConnection::OnTransferDone(uint32_t code) {
    // Stopped before the report, because the sink may start another transfer or destroy the
    // connection inside it; a later stop would hit that transfer's timer or a dead object.
    StopIdleTimer();
    if (sink_ != nullptr) {
        sink_->OnCloseFile(cookie_, code);
    }
}

void FTPConnection::OnAbortDone(uint32_t code) {
    // An aborted transfer may end here without its own completion.
    StopIdleTimer();
    if (sink_ != nullptr) {
        sink_->OnAbort(cookie_, code);
    }
}

void FTPConnection::OnNoopReply(uint32_t code) {
    if (sink_ != nullptr) {
        sink_->OnNoop(cookie_, code);
    }
}

// The size stays in two 32-bit halves: sizeHigh 1 with sizeLow 0 stands for 4294967296 bytes.
void FTPConnection::OnSizeReply(uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) {
    if (sink_ != nullptr) {
        sink_->OnGetSize(cookie_, code, sizeLow, sizeHigh);
    }
}

void FTPConnection::OnServerToServerAddress(uint32_t code, const sockaddr_in* address) {
    if (sink_ != nullptr) {
        sink_->OnDataConnectionAddress(cookie_, code, address);
    }
}

// Shares the sink's OnOpenFile with OnTransferStarted, so the owner must tell this progress code
// from the outcome of the start.
void FTPConnection::OnTransferCommandSent() {
    if (sink_ != nullptr) {
        sink_->OnOpenFile(cookie_, KMQ_E_TRANSFER_COMMAND_SENT);
    }
}

void FTPConnection::OnLogMessages(const MessageString* messages, int32_t count) {
    if (sink_ != nullptr) {
        sink_->OnLog(cookie_, messages, count);
    }
}
