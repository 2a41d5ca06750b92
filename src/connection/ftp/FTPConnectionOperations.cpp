// The operations of the FTP connection after login, each carried out by the engine.

#include <cstdio>
#include <string>

#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTPCommands.h"
#include "src/connection/ftp/FTPConnection.h"
#include "src/connection/ftp/FTPItemMatch.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/util/ResultCodes.h"

namespace {

// The engine's representation type of a transfer.
TransferType TransferTypeOf(uint32_t flags) {
    return (flags & kFileASCII) != 0 ? TransferType::ASCII : TransferType::Image;
}

}  // namespace

// A plain forward to the engine, as with the other one-line operations here: the engine's result
// goes back unchanged, and without an engine the call fails at once with KMQ_E_FAILED.
uint32_t FTPConnection::Rename(std::string_view from, std::string_view to) {
    return engine_ ? engine_->Rename(from, to) : KMQ_E_FAILED;
}

uint32_t FTPConnection::CreateDirectory(std::string_view path) {
    return engine_ ? engine_->MakeDirectory(path) : KMQ_E_FAILED;
}

uint32_t FTPConnection::OpenDirectory(uint32_t flags, std::string_view path) {
    if (!engine_) {
        return KMQ_E_FAILED;
    }
    // These are reset before BeginList, so that nothing left of an earlier listing is taken for
    // part of this one.
    scratch_.Clear();
    continuation_ = 0;
    unreadListingLines_ = 0;
    return engine_->BeginList(flags, path);
}

uint32_t FTPConnection::RemoveDirectory(std::string_view path) {
    return engine_ ? engine_->RemoveDirectory(path) : KMQ_E_FAILED;
}

uint32_t FTPConnection::ChangeDirectory(std::string_view path) {
    return engine_ ? engine_->ChangeDirectory(path) : KMQ_E_FAILED;
}

uint32_t FTPConnection::ChangeToParentDirectory() {
    return engine_ ? engine_->ChangeToParentDirectory() : KMQ_E_FAILED;
}

uint32_t FTPConnection::GetCurrentDirectory() {
    return engine_ ? engine_->PrintWorkingDirectory() : KMQ_E_FAILED;
}

// Closing without an engine counts as success: there are no lines to free.
uint32_t FTPConnection::CloseDirectory() {
    if (engine_) {
        engine_->FreeListingLines();
    }
    return 0;
}

// Begins an upload or download at a 64-bit offset that arrives in two halves.
// platform::kErrWouldBlock means the transfer is under way, and it is the one result that leaves
// the idle timer running.
uint32_t FTPConnection::OpenFile(std::string_view path, uint32_t flags, uint32_t offsetLow,
                                 uint32_t offsetHigh) {
    if (!engine_) {
        return KMQ_E_FAILED;
    }
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    const uint64_t offset = (uint64_t{offsetHigh} << 32) | offsetLow;
    // The engine takes the offset as decimal text; an empty string stands for a start at byte 0.
    const std::string restart = offset != 0 ? std::to_string(offset) : std::string();
    // A direct copy's data passes elsewhere: no stall of it can be seen here.
    const bool direct = (flags & kFileServerToServer) != 0;
    if (!direct) {
        StartIdleTimer();
    }
    const uint32_t result = engine_->BeginTransfer(path, flags, restart);
    if (result != platform::kErrWouldBlock && !direct) {
        // No transfer: a stall timer left running would later cut off an idle connection.
        StopIdleTimer();
    }
    return result;
}

uint32_t FTPConnection::Read(const char*& data, uint32_t& length) {
    return engine_ ? engine_->Read(data, length) : KMQ_E_FAILED;
}

uint32_t FTPConnection::Write(const void* data, uint32_t length, uint32_t& written) {
    // Cleared first, so that the caller reads a count of 0 when there is no engine.
    written = 0;
    return engine_ ? engine_->Write(data, length, written) : KMQ_E_FAILED;
}

uint32_t FTPConnection::DeleteFile(std::string_view path) {
    return engine_ ? engine_->Delete(path) : KMQ_E_FAILED;
}

uint32_t FTPConnection::CloseFile() {
    if (engine_) {
        engine_->CloseTransfer();
    }
    return 0;
}

// Asks for one item's details. What is stored in attributeHidden_, attributeFromFolder_ and
// attributePath_ describes the item asked for, so all three are set before the engine begins.
uint32_t FTPConnection::GetAttributes(std::string_view path, const FileAttributes*,
                                      uint32_t flags) {
    // This compares the whole value; kListAll below is tested as a single bit.
    if (flags == kAttributesUnsupported) {
        return 120;  // not supported
    }
    if (!engine_) {
        return KMQ_E_FAILED;
    }
    // Without a session both parts stay empty, and the hidden check below falls back to the whole
    // path.
    std::string folder;
    std::string name;
    if (session_ != nullptr) {
        session_->GetOperatingSystem().SplitPath(path, folder, name);
    }
    attributeHidden_ = HiddenFromListing(name.empty() ? path : name, (flags & kListAll) != 0);
    // A server that expands the name as a pattern, or reads it as options or as two names, may
    // list nothing for it: its folder's listing names it instead.
    attributeFromFolder_ = ListedByItsFolder(name);
    if (attributeFromFolder_) {
        // With folder /pub and name [a], the request goes out for /pub, and [a] is kept as the
        // item wanted from its listing.
        attributePath_ = name;
        // An empty folder means the path was a bare name, so the current directory is listed.
        return engine_->BeginFileInfo(folder.empty() ? "." : folder, flags);
    }
    attributePath_.assign(path);
    return engine_->BeginFileInfo(path, flags);
}

uint32_t FTPConnection::Noop() {
    return engine_ ? engine_->Noop() : KMQ_E_FAILED;
}

uint32_t FTPConnection::SetPermissionsOctal(std::string_view path, uint32_t mode) {
    if (!engine_) {
        return KMQ_E_FAILED;
    }
    // Sixteen bytes are enough: a 32-bit value has at most 11 octal digits, plus the terminator.
    // Mode 420 becomes "644".
    char octal[16];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
    const LoginPhase old = phase_;
    // The phase is set before the command goes out, so that it is already in place when the reply
    // comes.
    SetPhase(LoginPhase::ChmodOctal);
    const uint32_t result = engine_->Site(std::string("chmod ") + octal + " " + std::string(path));
    if (result != platform::kErrWouldBlock) {
        SetPhase(old);  // no reply will come to end the phase
    }
    return result;
}

// The mode text goes into the command as given, for example "chmod u+x name"; the numeric argument
// is ignored.
uint32_t FTPConnection::SetPermissions(std::string_view path, uint32_t, const char* mode) {
    if (mode == nullptr || !engine_) {
        return KMQ_E_FAILED;
    }
    const LoginPhase old = phase_;
    SetPhase(LoginPhase::ChmodText);
    const uint32_t result = engine_->Site(std::string("chmod ") + mode + " " + std::string(path));
    if (result != platform::kErrWouldBlock) {
        // As in SetPermissionsOctal, the old phase returns when no reply is to be waited for.
        SetPhase(old);
    }
    return result;
}

uint32_t FTPConnection::SendRawCommand(std::string_view text) {
    return engine_ ? engine_->SendRaw(text) : KMQ_E_FAILED;
}

uint32_t FTPConnection::Abort(int32_t seconds) {
    return engine_ ? engine_->Abort(seconds) : KMQ_E_FAILED;
}

uint32_t FTPConnection::RequestDataConnection(uint32_t flags, const sockaddr_in* peer,
                                              socklen_t length) {
    // A null peer is allowed whatever the length says. A given one must be at least a full
    // sockaddr_in, since the engine gets the pointer without the length.
    if (!engine_ || (peer != nullptr && length < sizeof(sockaddr_in))) {
        return KMQ_E_FAILED;
    }
    return engine_->RequestServerToServer(TransferTypeOf(flags), peer);
}

// The type matters because a server may count a text file's bytes differently in ASCII and in
// image mode.
uint32_t FTPConnection::GetSize(std::string_view path, uint32_t, uint32_t flags) {
    return engine_ ? engine_->GetSize(path, TransferTypeOf(flags)) : KMQ_E_FAILED;
}

// Every path returns 0, also for an unknown option or a refused change, so the result does not
// tell whether the option took effect.
uint32_t FTPConnection::SetOption(int32_t option, int32_t value) {
    if (!engine_) {
        return 0;
    }
    switch (option) {
        case kOptionDataConnectionType: {
            const auto type = static_cast<DataConnectionType>(value);
            NetworkConnectionManager* manager = GetConnectionManager();
            if (type == kDataConnectionActive && (manager == nullptr || !manager->CanListen())) {
                return 0;  // active needs a listening socket: the type stays as it was
            }
            engine_->SetDataConnectionType(type);
            return 0;
        }
        case kOptionReceiveBufferSize:
            engine_->SetBufferSize(value, true);
            return 0;
        case kOptionSendBufferSize:
            engine_->SetBufferSize(value, false);
            // The send size is also kept here, while the receive size goes to the engine alone.
            sendBufferSize_ = value;
            return 0;
        default:
            return 0;
    }
}
