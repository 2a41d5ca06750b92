// The data operations: starting listings, transfers, SIZE and server-to-server requests, opening
// the data connection, and moving file data.

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTP.h"
#include "src/connection/ftp/FTPHelperWnd.h"
#include "src/util/LocalAddress.h"
#include "src/util/ResultCodes.h"

namespace {

// Empty text passes, which is how BeginTransfer accepts a call without a restart offset; "12a"
// fails. The number's size is not checked, as the digits go out as text in REST.
bool IsDecimal(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- Starting ----

void FTP::ResetDataOperation(DataKind kind) {
    // A data connection left over from the last operation goes first.
    CloseDataConnection();
    // -1 stands for no reply yet: CompleteAtDataClose takes a negative code as no error.
    transferReplyCode_ = -1;
    abortReplyCode_ = -1;
    // This also stops the abort timer, so a bound set for the last operation cannot run out during
    // the new one.
    EndAbort();
    transferStarted_ = false;
    transferCommandSent_ = false;
    restartTaken_ = false;
    dataError_ = 0;
    // Must come before the listing counters are zeroed: it logs how many lines the last listing
    // left out of the log, and that count would be lost.
    FreeListingLines();
    listingComplete_ = false;
    dataLines_.Reset();
    listingBytes_ = 0;
    listingLineCount_ = 0;
    listingLoggedBytes_ = 0;
    listingUnlogged_ = 0;
    listingLogFull_ = false;
    listingLimitReason_.clear();
    restartText_.Set(nullptr);
    // The restart offset and the peer are wiped here, so callers store theirs after the reset, not
    // before.
    peer_.reset();
    switchedThisOperation_ = false;
    SetDataKind(kind);
}

uint32_t FTP::BeginList(uint32_t flags, std::string_view path) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    // A line break would end the command early on the control connection, and the server would
    // read the rest of the path as another command.
    if (HasLineBreak(path)) {
        return KMQ_E_INVALID_PARAMETER;
    }
    ResetDataOperation(DataKind::List);
    // The options are kept until SendTransferCommand builds the LIST argument, once the data
    // connection is ready for it.
    listOptions_ = BuildListOptions(flags);
    path_.assign(path);
    return StartWithType(TransferType::ASCII, 0, false);
}

uint32_t FTP::BeginFileInfo(std::string_view path, uint32_t flags) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    // Unlike BeginList, which takes an empty path, this needs a name to ask about.
    if (path.empty()) {
        return KMQ_E_FAILED;
    }
    if (HasLineBreak(path)) {
        return KMQ_E_INVALID_PARAMETER;
    }
    ResetDataOperation(DataKind::FileInfo);
    listOptions_ = BuildListOptions(flags);
    path_.assign(path);
    return StartWithType(TransferType::ASCII, 0, false);
}

uint32_t FTP::BeginTransfer(std::string_view path, uint32_t flags, std::string_view restText) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    if (HasLineBreak(path) || !IsDecimal(restText)) {
        return KMQ_E_INVALID_PARAMETER;
    }
    const bool upload = (flags & kTransferUpload) != 0;
    const bool direct = (flags & kTransferServerToServer) != 0;
    if (direct) {
        ResetDataOperation(upload ? DataKind::ServerToServerUpload
                                  : DataKind::ServerToServerDownload);
    } else {
        ResetDataOperation(upload ? DataKind::Upload : DataKind::Download);
    }
    path_.assign(path);
    if (!restText.empty()) {
        // Set takes a C string, but a string_view need not end in a null character; the temporary
        // string adds one and lives until the call returns.
        restartText_.Set(std::string(restText).c_str());
    }
    if (direct) {
        // The other server holds the data connection: REST or the command goes out at once.
        const uint32_t result = SendRestOrTransfer();
        // This path does not pass through StartWithType, so it has to clear the operation itself
        // when no reply is awaited.
        if (result != platform::kErrWouldBlock) {
            SetDataKind(DataKind::None);
        }
        return result;
    }
    return StartWithType((flags & kTransferASCII) ? TransferType::ASCII : TransferType::Image, 0,
                         false);
}

uint32_t FTP::GetSize(std::string_view path, TransferType type) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    if (HasLineBreak(path)) {
        return KMQ_E_INVALID_PARAMETER;
    }
    ResetDataOperation(DataKind::Size);
    path_.assign(path);
    // Types other than ASCII are asked for as Image, so the size is then a plain byte count.
    return StartWithType(type == TransferType::ASCII ? TransferType::ASCII : TransferType::Image, 0,
                         false);
}

uint32_t FTP::RequestServerToServer(TransferType type, const sockaddr_in* peer) {
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    ResetDataOperation(DataKind::ServerToServerAddress);
    if (peer != nullptr) {
        // Copied, so the caller's address need not outlive this call: PORT may have to wait until
        // TYPE has been dealt with.
        peer_ = *peer;
    }
    return StartWithType(type == TransferType::ASCII ? TransferType::ASCII : TransferType::Image, 0,
                         false);
}

// Sends TYPE when the type or format differs from what is in force, and otherwise moves straight
// on. With ASCII and format 0 already current, BeginList goes directly to OpenDataConnection
// without a TYPE round trip.
uint32_t FTP::StartWithType(TransferType type, int32_t value, bool withFormat) {
    requested_.type = type;
    requested_.format = withFormat ? value : 0;
    uint32_t result = 0;
    if (current_.type == requested_.type && current_.format == requested_.format) {
        result = ProceedAfterType();
    } else {
        std::string argument;
        BuildTypeArgument(type, value, withFormat, argument);
        result = SendCommand(FTPCommand::Type, argument);
    }
    // kErrWouldBlock means the operation is under way. A real error undoes what ResetDataOperation
    // and the caller set up, so no half-started operation is left behind.
    if (result != platform::kErrWouldBlock && result != 0) {
        CloseDataConnection();
        SetDataKind(DataKind::None);
        restartText_.Set(nullptr);
    }
    return result;
}

// The second step of an operation, run when the type is right: file and listing operations need a
// data connection first, while the others go on with a command of their own.
uint32_t FTP::ProceedAfterType() {
    switch (dataKind_) {
        case DataKind::List:
        case DataKind::FileInfo:
        case DataKind::Download:
        case DataKind::Upload:
            return OpenDataConnection();
        case DataKind::Size:
            return SendCommand(FTPCommand::Size, path_);
        case DataKind::ServerToServerAddress:
            if (peer_) {
                // Taking the address out of peer_ makes it good for one PORT.
                const sockaddr_in peer = *std::exchange(peer_, std::nullopt);
                return SendCommand(FTPCommand::Port,
                                   BuildPortArgument(peer.sin_addr.s_addr, peer.sin_port));
            }
            return SendCommand(FTPCommand::Pasv, {});
        default:
            return 0;
    }
}

// ---- The data connection ----

uint32_t FTP::OpenDataConnection() {
    // The fallback turns passive into active and back.
    return passive_ != fallbackUsed_ ? OpenPassive() : OpenActive();
}

// The socket is created before PASV goes out, so a local failure is returned without the server
// having been asked to listen.
uint32_t FTP::OpenPassive() {
    CloseDataConnection();
    data_ = manager_->CreateConnection(this);
    if (data_ == nullptr) {
        return KMQ_E_OUTOFMEMORY;
    }
    if (!data_->Create()) {
        CloseDataConnection();
        return KMQ_E_FAILED;
    }
    // The result is not needed: if memory is short, the buffer falls back to 512 bytes and the
    // operation goes on.
    SetupSocketBuffers(data_, dataBuffer_, receiveOption_, sendOption_, 512);
    const uint32_t result = SendCommand(FTPCommand::Pasv, {});
    if (result != platform::kErrWouldBlock) {
        CloseDataConnection();
        return result;
    }
    // CloseDataConnection above set this to true; it is cleared once PASV is on its way and a live
    // connection is expected again.
    dataClosed_ = false;
    return result;
}

// Listening ends in one of three ways: ready at once, and PORT goes out here; pending, and
// OnDataListening sends PORT later; or failed, and the listener is closed.
uint32_t FTP::OpenActive() {
    CloseDataConnection();
    listener_ = manager_->CreateConnection(this);
    if (listener_ == nullptr) {
        return KMQ_E_OUTOFMEMORY;
    }
    if (!listener_->Create()) {
        CloseDataConnection();
        return KMQ_E_FAILED;
    }
    dataClosed_ = false;
    // Listen only on the interface that reaches the server; that is the address PORT names.
    if (control_ && control_->GetConnection() != nullptr) {
        sockaddr_in control{};
        socklen_t controlLength = sizeof control;
        if (control_->GetConnection()->GetLocalAddress(reinterpret_cast<sockaddr*>(&control),
                                                       &controlLength) == 0 &&
            control.sin_family == AF_INET) {
            // If the control connection has no IPv4 address to offer, the listener keeps its
            // default, and GetLocalDataAddress looks for an address to announce.
            listener_->SetListenAddress(control.sin_addr.s_addr);
        }
    }
    if (listener_->Listen(1, host_, port_)) {
        return SendPort();
    }
    const uint32_t error = listener_->GetLastError();
    if (error == platform::kErrWouldBlock) {
        return error;  // OnListening follows
    }
    CloseDataConnection();
    // A failed Listen may leave no error number; returning that 0 would look like success to
    // StartWithType.
    return error != 0 ? error : KMQ_E_FAILED;
}

// Finds the address for PORT in three steps: the listener's own, then that of the control
// connection, then the machine's local IPv4 address. The later steps are tried while the address
// is still the wildcard.
bool FTP::GetLocalDataAddress(sockaddr_in& address) {
    socklen_t length = sizeof address;
    std::memset(&address, 0, sizeof address);
    if (listener_ == nullptr ||
        listener_->GetLocalAddress(reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    if (address.sin_addr.s_addr == htonl(INADDR_ANY) && control_ &&
        control_->GetConnection() != nullptr) {
        // A listener on every interface is announced on the interface that reaches the server
        // (loopback included): servers refuse a PORT naming another host.
        sockaddr_in control{};
        socklen_t controlLength = sizeof control;
        if (control_->GetConnection()->GetLocalAddress(reinterpret_cast<sockaddr*>(&control),
                                                       &controlLength) == 0) {
            // The port stays the listener's: that of the control connection belongs to another
            // socket.
            address.sin_addr = control.sin_addr;
        }
    }
    if (address.sin_addr.s_addr == htonl(INADDR_ANY)) {
        const uint32_t local = GetLocalIPv4Address();
        // 0xFFFFFFFF marks a failed lookup and would otherwise be announced as the broadcast
        // address.
        address.sin_addr.s_addr = local == 0xFFFFFFFFu ? htonl(INADDR_ANY) : local;
    }
    return true;
}

uint32_t FTP::SendPort() {
    sockaddr_in local{};
    if (!GetLocalDataAddress(local)) {
        return listener_ != nullptr && listener_->GetLastError() != 0 ? listener_->GetLastError()
                                                                      : KMQ_E_FAILED;
    }
    return SendCommand(FTPCommand::Port, BuildPortArgument(local.sin_addr.s_addr, local.sin_port));
}

// Meant to be called twice when there is a restart offset: the first call sends REST and forgets
// the offset, so the next one finds none and sends the transfer command.
uint32_t FTP::SendRestOrTransfer() {
    if (restartText_.GetString() != nullptr) {
        // Copied first, because Set(nullptr) drops the text that GetString points to.
        const std::string offset = restartText_.GetString();
        restartText_.Set(nullptr);
        return SendCommand(FTPCommand::Rest, offset);
    }
    return SendTransferCommand();
}

uint32_t FTP::SendTransferCommand() {
    uint32_t result = KMQ_E_FAILED;
    switch (dataKind_) {
        case DataKind::List:
        case DataKind::FileInfo:
            return SendCommand(FTPCommand::List, BuildListArgument(listOptions_, path_));
        case DataKind::Download:
        case DataKind::ServerToServerDownload:
            result = SendCommand(FTPCommand::Retr, path_);
            break;
        case DataKind::Upload:
        case DataKind::ServerToServerUpload:
            result = SendCommand(FTPCommand::Stor, path_);
            break;
        default:
            return KMQ_E_FAILED;
    }
    // Set for transfers alone; the listing kinds have returned above.
    transferCommandSent_ = result == platform::kErrWouldBlock || result == 0;
    return result;
}

// Sizes the socket's buffers and our own receive buffer to match. A receiveOption of 65536 gives a
// 65536-byte buffer; with 0 the socket's present size is asked for, and if that fails a new buffer
// gets 8192 bytes.
uint32_t FTP::SetupSocketBuffers(NetworkConnection* connection, std::vector<char>& buffer,
                                 int32_t receiveOption, int32_t sendOption, size_t fallbackSize) {
    int size = -1;
    if (receiveOption < 1) {
        if (!connection->GetBufferSize(0, &size)) {
            size = -1;
        }
    } else {
        size = receiveOption;
        connection->SetBufferSize(0, &size);
    }
    if (sendOption > 0) {
        int sendSize = sendOption;
        connection->SetBufferSize(1, &sendSize);
    }
    // A buffer from an earlier connection is kept when its size already fits or no better size is
    // known.
    if (!buffer.empty()) {
        if (size < 1 || static_cast<size_t>(size) == buffer.size()) {
            return 0;
        }
    } else if (size < 1) {
        size = 8192;
    }
    try {
        buffer.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        buffer.assign(fallbackSize, '\0');
        return KMQ_E_OUTOFMEMORY;
    }
    return 0;
}

// The members are cleared before the connections are destroyed, so code that runs during the
// destruction finds no pointer to a dying connection. Returns whether there was one to close.
bool FTP::CloseDataConnection() {
    dataClosed_ = true;
    NetworkConnection* data = std::exchange(data_, nullptr);
    NetworkConnection* listener = std::exchange(listener_, nullptr);
    if (manager_ != nullptr) {
        if (data != nullptr) {
            manager_->DestroyConnection(data);
        }
        // Guards against destroying one connection twice, should both members name the same one.
        if (listener != nullptr && listener != data) {
            manager_->DestroyConnection(listener);
        }
    }
    return data != nullptr || listener != nullptr;
}

// Ends the operation completely before telling the owner, who may destroy this object in the
// callback. That is why the kind is saved first and no member is touched after the call.
void FTP::FailDataOperation(uint32_t code) {
    const DataKind kind = dataKind_;
    CloseDataConnection();
    restartText_.Set(nullptr);
    SetDataKind(DataKind::None);
    EndListing();
    if (owner_ == nullptr) {
        return;
    }
    switch (kind) {
        case DataKind::List:
            owner_->OnListStarted(code);
            break;
        case DataKind::FileInfo:
            HandOverFileInfoLines(code);
            break;
        case DataKind::Download:
        case DataKind::Upload:
        case DataKind::ServerToServerDownload:
        case DataKind::ServerToServerUpload:
            owner_->OnTransferStarted(code);
            break;
        case DataKind::Size:
            owner_->OnSizeReply(code, 0, 0);
            break;
        case DataKind::ServerToServerAddress:
            owner_->OnServerToServerAddress(code, nullptr);
            break;
        case DataKind::None:
            break;
    }
}

void FTP::HandOverFileInfoLines(uint32_t code) {
    // The owner gets a pointer to our own lines, good for the length of the callback. They are
    // freed afterwards, unless the owner destroyed this object meanwhile.
    LifeGuard guard = Guard();
    owner_->OnFileInfoLines(&listingLines_, code);
    if (!guard.expired()) {
        FreeListingLines();
    }
}

// ---- Options ----

uint32_t FTP::SetType(TransferType type) {
    // Local is refused here because it needs a byte size, which SetTypeAndForm takes as its value.
    if (type != TransferType::ASCII && type != TransferType::EBCDIC &&
        type != TransferType::Image) {
        return KMQ_E_FAILED;
    }
    return SendType(type, 0, false);
}

uint32_t FTP::SetTypeAndForm(TransferType type, int32_t value) {
    // A and E always name their form here, N (non-print) for any value but 1 and 2.
    return SendType(type, value, type == TransferType::ASCII || type == TransferType::EBCDIC);
}

uint32_t FTP::SendType(TransferType type, int32_t value, bool withFormat) {
    std::string argument;
    if (!BuildTypeArgument(type, value, withFormat, argument)) {
        return KMQ_E_FAILED;
    }
    if (state_ != State::Idle) {
        return KMQ_E_BUSY;
    }
    // Written once the argument and the state have passed, so a refused call does not disturb the
    // type a running command has asked for.
    requested_.type = type;
    // Must agree with the form sent: a value of 3 goes out as N and is recorded as 0.
    requested_.format = withFormat && (value == 1 || value == 2) ? value : 0;
    requested_.byteSize = type == TransferType::Local ? value : current_.byteSize;
    return SendCommand(FTPCommand::Type, argument);
}

// Stores the size for the next SetupSocketBuffers; an open connection is not changed. Below 1, the
// system's own size stays in use.
bool FTP::SetBufferSize(int32_t size, bool receive) {
    (receive ? receiveOption_ : sendOption_) = size;
    return true;
}

bool FTP::SetDataConnectionType(DataConnectionType type) {
    if (type == kDataConnectionActive && (manager_ == nullptr || !manager_->CanListen())) {
        return false;
    }
    passive_ = type == kDataConnectionPassive;
    // OpenDataConnection compares this flag with passive_, so a fallback left set would turn a
    // fresh choice of passive into active.
    fallbackUsed_ = false;
    return true;
}

// ---- File data and listing lines ----

const QualifiedString* FTP::NextListingLine(uint32_t& result) {
    // The pointer leads into listingLines_, so it goes stale when a later receive adds or drops
    // lines, or when FreeListingLines runs.
    if (readIndex_ < listingLines_.size()) {
        result = 0;
        return &listingLines_[readIndex_++];
    }
    // Out of lines for now or for good: until EndListing has run, the caller should ask again
    // after more data has come.
    result = listingComplete_ ? KMQ_E_NO_MORE_ITEMS : platform::kErrWouldBlock;
    return nullptr;
}

void FTP::FreeListingLines() {
    // The owner is done with the listing, ended or not.
    ReportUnloggedListingLines();
    listingLines_.clear();
    // clear() keeps the memory of a long listing; this asks for it to be given back.
    listingLines_.shrink_to_fit();
    readIndex_ = 0;
}

uint32_t FTP::Read(const char*& data, uint32_t& length) {
    if (data_ == nullptr) {
        return KMQ_E_NO_DATA_CONNECTION;
    }
    if (dataBuffer_.empty()) {
        dataBuffer_.assign(512, '\0');
    }
    // On the way in, length is the most to receive; on the way out, what data points to.
    length = static_cast<uint32_t>(dataBuffer_.size());
    const uint32_t result = data_->ReceiveView(data, length);
    if (length > 0) {
        NoteActivity();
    }
    NoteDataError(result);
    return result;
}

uint32_t FTP::Write(const void* data, uint32_t length, uint32_t& written) {
    written = 0;
    // An open data connection is not enough: file data is refused until transferStarted_ is set.
    if (data_ == nullptr || !transferStarted_) {
        return KMQ_E_NO_DATA_CONNECTION;
    }
    uint32_t error = 0;
    // SendDirect takes a signed length, so 3,000,000,000 bytes are offered as 2,147,483,647. Less
    // may be taken than offered; written tells the caller where to go on.
    const int32_t sent = data_->SendDirect(
        data, static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX)), &error);
    if (sent < 0) {
        NoteDataError(error);
        return error;
    }
    written = static_cast<uint32_t>(sent);
    NoteActivity();
    return 0;
}

void FTP::NoteDataError(uint32_t error) {
    // Flow control is no failure; anything else ends the transfer with this error.
    if (error != 0 && error != platform::kErrWouldBlock && error != platform::kErrInProgress &&
        !Aborting() && dataError_ == 0) {
        // The first error is kept, as later ones tend to be its consequences; OnDataClosed follows
        // the same rule.
        dataError_ = error;
    }
}

// Closes the data side and no more: dataKind_ and the reply codes stay as they are, so the
// operation itself is not ended here.
void FTP::CloseTransfer() {
    path_.clear();
    CloseDataConnection();
}

uint32_t FTP::Abort(int32_t seconds) {
    switch (dataKind_) {
        case DataKind::List:
        case DataKind::FileInfo:
        case DataKind::Download:
        case DataKind::Upload:
        case DataKind::ServerToServerDownload:
        case DataKind::ServerToServerUpload:
            break;
        default:
            return KMQ_E_FAILED;
    }
    if (Aborting()) {
        return platform::kErrWouldBlock;  // the first ABOR's outcome is still to come
    }
    if (state_ == State::NoControl) {
        return KMQ_E_NOT_CONNECTED;
    }
    // Set before ABOR is sent, so that errors and events from here on are taken as part of the
    // abort; undone below if sending fails.
    SetAbortPhase(AbortPhase::Sent);
    dataLines_.Reset();
    const bool idle = state_ == State::Idle;
    const uint32_t result = SendAbort();
    if (result != platform::kErrWouldBlock) {
        SetAbortPhase(AbortPhase::None);
        return result;
    }
    if (idle) {
        // No reply was outstanding: ABOR's own reply must not be read as another command's.
        SetState(State::Reply, FTPCommand::Abor);
    } else if (!replyTimer_.running()) {
        // A direct copy's wait without limit ends: the replies to ABOR are due in time.
        SetState(State::Reply, pending_);
    }
    // Server-to-server copies are left out, as their data connection runs between the two servers.
    if (dataKind_ == DataKind::List || dataKind_ == DataKind::FileInfo ||
        dataKind_ == DataKind::Download || dataKind_ == DataKind::Upload) {
        // What the server still sends is not wanted, and nothing more is sent. A server that
        // reads an upload to its end, or waits for the client to close first, hears ABOR only
        // once its data connection has closed.
        CloseDataConnection();
    }
    // However many replies come first, the abort is over within this bound: any reply does not
    // restart it.
    const int32_t bound = seconds > 0 ? seconds : replyTimeoutSeconds_;
    if (!abortTimer_.running()) {
        // The cap of one day keeps the milliseconds within 32 bits: 86,400 s become 86,400,000 ms,
        // while an uncapped 5,000,000 s would overflow.
        abortTimer_.startOneShot(window_.get(),
                                 static_cast<uint32_t>(std::min(bound, 24 * 60 * 60)) * 1000u);
    }
    return result;
}

// Phase and timer end together. Calling this with no abort running does no harm, and
// ResetDataOperation relies on that.
void FTP::EndAbort() {
    SetAbortPhase(AbortPhase::None);
    abortTimer_.stop();
}
