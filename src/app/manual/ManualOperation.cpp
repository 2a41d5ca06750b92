/*
 * Runs one transfer, delete or rename over one or two sessions. Create opens the sessions and
 * works out mode, items and target. A request method then stores its arguments and calls
 * RunRequest, which starts the work if the needed sides are logged in; otherwise Connect begins
 * the logins, and OnConnectStatus calls RunRequest again as they succeed. A transfer takes the
 * connections over and gives them back at its end, while a delete or rename works on the source
 * connection in place. The result reaches the sink through Complete, at most once, often after
 * Finish has closed the connection.
 */
#include "src/app/manual/ManualOperation.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ErrorNumbers.h"
#include "src/app/CommandLineOptions.h"
#include "src/app/OperationLogLines.h"
#include "src/app/manual/ConnectStatus.h"
#include "src/app/manual/DestinationFolder.h"
#include "src/app/manual/EndpointSession.h"
#include "src/app/manual/TransferItems.h"
#include "src/connection/interface/LoginRefusal.h"
#include "src/connection/interface/SessionSecrets.h"
#include "src/connection/interface/ShownReply.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/ConnectFailure.h"
#include "src/connection/session/Session.h"
#include "src/operations/remote/FileOperation.h"
#include "src/operations/remote/RemoteItemChecks.h"
#include "src/operations/transfer/TransferOperation.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferOperation.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/URLPasswordMask.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

// These tell the two sides apart in callbacks, since both connections report to this one object.
// Log passes the same two numbers as its side.
constexpr uint32_t kSourceCookie = 1;
constexpr uint32_t kDestinationCookie = 2;

// The result is null for a mode without an engine and when new finds no memory; StartTransfer then
// refuses the request.
std::unique_ptr<TransferOperation> MakeEngine(IApp* app, TransferRunMode mode) {
    if (mode == TransferRunMode::DownloadPaths || mode == TransferRunMode::UploadPaths) {
        return std::unique_ptr<TransferOperation>(
            new (std::nothrow) SingleServerTransferOperation(TransferEnvironment(app)));
    }
    if (mode == TransferRunMode::ServerToServer) {
        return std::unique_ptr<TransferOperation>(
            new (std::nothrow) ServerToServerTransferOperation(TransferEnvironment(app)));
    }
    return nullptr;
}

}  // namespace

ManualOperation::ManualOperation(IManualOperationSink& sink, IApp* app, uint32_t number)
    : sink_(sink),
      app_(app),
      number_(number),
      factory_([app](TransferRunMode mode) { return MakeEngine(app, mode); }) {}

ManualOperation::~ManualOperation() {
    // The file operation holds the source session and connection slot: it goes first.
    fileOperation_.reset();
    retiredFileOperation_.reset();
    // The engine holds pointers to the sessions and items: it goes first.
    transfer_.reset();
    retiredTransfer_.reset();
    // Connections go before the sessions they were opened through.
    sourceConnection_.reset();
    destinationConnection_.reset();
    sourceSession_.reset();
    destinationSession_.reset();
}

// The outputs are emptied first and `operation` is filled only on success; on a failure `made`
// destroys whatever sessions were opened. A source without text means an upload. Its one remote
// end is the destination, yet it is kept in sourceSession_, so for an upload the "source" members
// stand for the remote side that is written to.
uint32_t ManualOperation::Create(const CommandLineOptions& options, size_t sourceIndex,
                                 IManualOperationSink& sink, IApp* app, uint32_t number,
                                 std::unique_ptr<ManualOperation>& operation,
                                 std::optional<Mode>& mode, std::vector<std::string>& items,
                                 std::string& target) {
    mode.reset();
    items.clear();
    target.clear();
    operation.reset();
    std::unique_ptr<ManualOperation> made(new (std::nothrow) ManualOperation(sink, app, number));
    if (!made) {
        return KMQ_E_OUTOFMEMORY;
    }
    if (sourceIndex >= options.sources.size()) {
        return KMQ_E_FAILED;
    }
    const HostPath& source = options.sources[sourceIndex];
    const HostPath& destination = options.destination;
    bool opened = false;
    if (!source.text.empty()) {
        std::string path;
        opened = made->OpenSourceSession(source.text, source.kind == HostPath::kURL, false, path);
        if (opened && !path.empty()) {
            items.push_back(path);
            if (source.kind == HostPath::kURL) {
                made->sourceNameWildcards_ = ClassifyURLNameWildcards(source.text);
            }
        }
        if (opened && !destination.text.empty()) {
            mode = Mode::ServerToServer;
            opened = made->OpenDestinationSession(destination.text,
                                                  destination.kind == HostPath::kURL, target);
        } else if (opened) {
            mode = options.operationCode == CommandLineOptions::kOpDelete   ? Mode::Delete
                   : options.operationCode == CommandLineOptions::kOpRename ? Mode::Rename
                                                                            : Mode::Download;
        }
    } else {
        opened = made->OpenSourceSession(destination.text, destination.kind == HostPath::kURL, true,
                                         target);
        mode = Mode::Upload;
    }
    if (!opened) {
        return KMQ_E_OPERATION_FAILED;
    }
    // The path inside a URL comes before the separately listed ones: a URL naming "a" with the
    // paths "b" and "c" gives a, b, c.
    items.insert(items.end(), source.paths.begin(), source.paths.end());
    // A listed destination path replaces the one that opening a destination URL put into `target`.
    if (!destination.paths.empty()) {
        target = destination.paths.front();
    }
    // In Rename mode destination.text is empty, or the mode would be ServerToServer. The URL
    // stands in destination.paths, which must not be empty here, and `target` is overwritten with
    // the path taken out of it.
    if (mode == Mode::Rename && destination.kind == HostPath::kURL &&
        !made->TakeRenameTargetOfURL(destination.paths.front(), target)) {
        return KMQ_E_OPERATION_FAILED;
    }
    // Worked out last, because DestinationNamesFolder looks at the final character of the finished
    // target.
    made->targetIsFolder_ =
        (mode == Mode::Upload || mode == Mode::Download || mode == Mode::ServerToServer) &&
        DestinationNamesFolder(options, target);
    operation = std::move(made);
    return 0;
}

bool ManualOperation::TakeRenameTargetOfURL(const std::string& text, std::string& path) {
    int32_t scheme = 0;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    int32_t type = kURLTypeNotGiven;
    // Only the path and the password are used further. Scheme, host, port, user and type are
    // parsed and dropped, since the rename runs over the source's connection.
    const bool parsed = ParseFTPURL(text, {}, scheme, host, port, path, user, password, type);
    // Never sent, but a secret all the same.
    renameURLPassword_.Add(password);
    // Unlike a memset on a string that is about to die, explicit_bzero is not optimised away.
    explicit_bzero(password.data(), password.size());
    if (!parsed || path.empty()) {
        path.clear();
        ReportCode(kTopicCritical, KMQ_E_TEXT,
                   {std::string_view("The new name '" + MaskURLPassword(text) +
                                     "' names no file or folder.")});
        return false;
    }
    renameTargetIsURLPath_ = true;
    return true;
}

// Gives the new name in the form the rename needs when it came from a URL: as seen from the item's
// own folder. If the item lies in "pub" and the target splits into the folder "pub" and the name
// "new.txt", the result is "new.txt". A target in another folder is turned into a path leading
// there from the item's folder.
std::string ManualOperation::RenameTargetInItemFolder(const FileAttributes& item) const {
    if (!renameTargetIsURLPath_ || sourceSession_->GetDisableDirectoryTreeDetection()) {
        // Items are named from the login folder, and so is the new name.
        return requestTarget_;
    }
    const OperatingSystem& os = sourceSession_->GetOperatingSystem();
    std::string canonical;
    std::string folder;
    std::string name;
    os.CanonicalizePath(requestTarget_, canonical);
    os.SplitPath(canonical, folder, name);
    if (folder == item.GetPath() && !name.empty()) {
        return name;
    }
    const char separator = os.GetSeparator();
    // Steps from one folder to another are built only for systems that separate with "/"; an
    // absolute path needs none and is returned in its canonical form.
    if (separator != '/' || canonical.empty() || canonical.front() == '/') {
        return canonical;
    }
    return PathFromFolder(item.GetPath(), canonical);
}

bool ManualOperation::OpenSession(const std::string& text, bool isURL,
                                  std::unique_ptr<Session>& slot, std::string& path) {
    EndpointSession opened;
    // This object becomes the session's log sink, so it has to outlive the session, which it does
    // by owning it through `slot`. After a failure `slot`, `path` and the type are unchanged.
    if (OpenEndpointSession(app_, text, isURL, this, opened) != EndpointSessionResult::Opened) {
        return false;
    }
    slot = std::move(opened.session);
    // Either URL of a copy may ask for a type; one that asks for none leaves the other's.
    if (isURL && opened.urlTransferType != -1) {
        urlTransferType_ = opened.urlTransferType;
    }
    path = opened.urlPath;
    return true;
}

// `upload` changes only the wording of the log line; the session is opened in the same way for
// either direction.
bool ManualOperation::OpenSourceSession(const std::string& text, bool isURL, bool upload,
                                        std::string& path) {
    if (!OpenSession(text, isURL, sourceSession_, path)) {
        return false;
    }
    char number[16];
    // The number 7 is written as "00007". A uint32_t has at most ten digits, so 16 bytes hold the
    // longest one and its NUL.
    std::snprintf(number, sizeof number, "%05lu", static_cast<unsigned long>(number_));
    Log(1, std::string("Session ") + number + " established for transfer " +
               (upload ? "to " : "from ") + MaskURLPassword(text));
    return true;
}

bool ManualOperation::OpenDestinationSession(const std::string& text, bool isURL,
                                             std::string& path) {
    if (!OpenSession(text, isURL, destinationSession_, path)) {
        return false;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%05lu", static_cast<unsigned long>(number_));
    Log(2,
        std::string("Session ") + number + " established for transfer to " + MaskURLPassword(text));
    return true;
}

// ---- Requests ----

void ManualOperation::Download(const std::vector<std::string>& items,
                               const std::string& localFolder) {
    // Items and target are stored before RunRequest because the work reads them from the members,
    // perhaps only much later, when a login has succeeded. The other request methods follow the
    // same order.
    requestItems_ = items;
    requestTarget_ = localFolder;
    if (!RunRequest(Request::Download)) {
        Connect();
    }
}

void ManualOperation::Upload(const std::vector<std::string>& items,
                             const std::string& remoteFolder) {
    requestItems_ = items;
    requestTarget_ = remoteFolder;
    if (!RunRequest(Request::Upload)) {
        Connect();
    }
}

void ManualOperation::TransferServerToServer(const std::vector<std::string>& items,
                                             const std::string& remoteFolder) {
    requestItems_ = items;
    requestTarget_ = remoteFolder;
    if (!RunRequest(Request::ServerToServer)) {
        Connect();
    }
}

void ManualOperation::Delete(const std::vector<std::string>& items) {
    requestItems_ = items;
    requestTarget_.clear();
    if (!RunRequest(Request::Delete)) {
        Connect();
    }
}

void ManualOperation::Rename(const std::vector<std::string>& items, const std::string& newName) {
    requestItems_ = items;
    requestTarget_ = newName;
    if (!RunRequest(Request::Rename)) {
        Connect();
    }
}

// True means that the caller has nothing more to do: the work was started or refused, or the
// operation is already busy or over. False means that a needed side is not logged in, which a
// request method answers with Connect.
bool ManualOperation::RunRequest(Request request) {
    request_ = request;
    // A login may be reported after the work has begun or after the operation has ended; neither
    // may start it a second time.
    if (finishing_ || completed_ || transfer_ || fileOperation_) {
        return true;
    }
    switch (request) {
        case Request::Upload:
        case Request::Download:
            if (!sourceConnected_) {
                return false;
            }
            StartTransfer();
            return true;
        case Request::ServerToServer:
            // The first of the two logins returns false here and nothing happens; the second one
            // starts the transfer.
            if (!sourceConnected_ || !destinationConnected_) {
                return false;
            }
            StartTransfer();
            return true;
        case Request::Delete:
        case Request::Rename:
            if (!sourceConnected_) {
                return false;
            }
            StartFileOperation();
            return true;
        default:
            Refuse("This operation is not available in this version of brevcmd.");
            return true;
    }
}

// Builds and checks the items of a delete or rename, then starts it on the source connection.
// Problems found before the start go through Refuse, so the server is not asked to change anything
// for a request that is turned down.
void ManualOperation::StartFileOperation() {
    const bool deleting = request_ == Request::Delete;
    if (!sourceSession_) {
        Refuse("There is no remote session for this operation.");
        return;
    }
    std::string problem;
    if (requestItems_.empty()) {
        Refuse(deleting ? "No remote item was named for the delete."
                        : "No remote item was named for the rename.");
        return;
    }
    if (!BuildTransferItems(requestItems_, sourceSession_.get(), localBase_, items_, problem) ||
        !ApplyURLNameWildcards(sourceNameWildcards_, items_, problem)) {
        items_.clear();
        Refuse(problem);
        return;
    }
    std::vector<FileAttributes*> pointers;
    for (const auto& item : items_) {
        if (deleting) {
            // The whole list is checked before the operation starts: with three items of which the
            // last has a problem, none is deleted.
            problem = DeleteItemProblem(*item, sourceSession_->GetDisableDirectoryTreeDetection());
            if (!problem.empty()) {
                items_.clear();
                Refuse(problem);
                return;
            }
        }
        // These are borrowed pointers. items_ stays the owner and must keep its elements while the
        // operation works on them.
        pointers.push_back(item.get());
    }
    const std::string newName =
        deleting ? std::string() : RenameTargetInItemFolder(*items_.front());
    // The operation is given the connection member itself, not ownership of it as a transfer is,
    // so Finish can still close the connection through sourceConnection_.
    fileOperation_ = std::make_unique<FileOperation>(*sourceSession_, sourceConnection_);
    // Attached before the start, because a completion that comes inside the call needs its
    // receiver.
    fileOperation_->Attach(this, this, kSourceCookie);
    fileOperation_->SetCurrentDirectory({});
    // Either may report its completion before it returns.
    FileOperation& started = *fileOperation_;
    const uint32_t result = deleting ? started.Delete(pointers) : started.Rename(pointers, newName);
    // If the completion came inside the call, fileOperation_ is already empty and EndFileOperation
    // returns at once, so the end is not handled twice.
    if (result != KMQ_E_PENDING) {
        EndFileOperation(result);
    }
}

// The common end of a delete or rename, reached from the completion callbacks and from an
// immediate result. The first call moves the operation away, which turns a later one into a no-op.
void ManualOperation::EndFileOperation(uint32_t result) {
    if (!fileOperation_) {
        return;
    }
    fileOperation_->Detach();
    // It is still inside its own call: it goes with this operation, later.
    retiredFileOperation_ = std::move(fileOperation_);
    items_.clear();
    // KMQ_E_NO_MORE_ITEMS is the good end here: it brings no message and is passed on as 0 below.
    // A cancel is not reported as a failure either, but keeps its code.
    if (result != KMQ_E_NO_MORE_ITEMS && result != KMQ_E_CANCELLED && result != KMQ_E_PENDING) {
        const FileOperation& ended = *retiredFileOperation_;
        // The operation's own reason is preferred. Without one the line is put together: for a
        // delete with the item "a.txt" and the shown reply "550 No access" it reads "The delete of
        // 'a.txt' failed: 550 No access".
        std::string text = ended.GetFailureReason();
        if (text.empty()) {
            // The reply to the command that failed, which a later probe may have replaced as
            // the connection's last one; or what came instead of a reply.
            const std::string reply =
                ended.GetFailureReply().empty()
                    ? ShownFailureCause(sourceConnection_.get(), result, SessionSecrets())
                    : ShownReply(ended.GetFailureReply(), SessionSecrets());
            text = request_ == Request::Delete ? "The delete" : "The rename";
            if (!ended.GetFailureItem().empty()) {
                text += " of '" + ended.GetFailureItem() + "'";
            }
            text += reply.empty() ? std::string(" failed.") : " failed: " + reply;
        }
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(text)});
    }
    Finish(result == KMQ_E_NO_MORE_ITEMS ? 0 : result);
}

void ManualOperation::OnDeleteComplete(uint32_t result) {
    EndFileOperation(result);
}

void ManualOperation::OnRenameComplete(uint32_t result) {
    EndFileOperation(result);
}

// Starts the login of each side that has a session. The sides go on side by side; neither waits
// for the other to be logged in.
void ManualOperation::Connect() {
    struct Side {
        Session* session;
        std::unique_ptr<Connection>* connection;
        uint32_t cookie;
    };
    const Side sides[] = {{sourceSession_.get(), &sourceConnection_, kSourceCookie},
                          {destinationSession_.get(), &destinationConnection_, kDestinationCookie}};
    for (const Side& side : sides) {
        // A failure of the source may end the operation within this loop, and the destination is
        // then not tried.
        if (side.session == nullptr || finishing_ || completed_) {
            continue;
        }
        const uint32_t result = side.session->Connect(*side.connection, this, side.cookie);
        // A result of 0 is not passed on, because OnConnectStatus would take it for a finished
        // login. A connect still under way is harmless there: it is classified as Pending.
        if (result != 0) {
            OnConnectStatus(side.cookie, result);
        }
    }
}

void ManualOperation::StartTransfer() {
    if (!TargetFolderReady()) {
        return;
    }
    std::string problem;
    // A null session stands for the local side. In a download that is the target, in an upload the
    // items, and a server-to-server copy has none.
    Session* itemSession = request_ == Request::Upload ? nullptr : sourceSession_.get();
    Session* targetSession = request_ == Request::Download         ? nullptr
                             : request_ == Request::ServerToServer ? destinationSession_.get()
                                                                   : sourceSession_.get();
    if (!BuildTransferItems(requestItems_, itemSession, localBase_, items_, problem) ||
        (itemSession != nullptr && !ApplyURLNameWildcards(sourceNameWildcards_, items_, problem)) ||
        !BuildTransferItem(requestTarget_, targetSession, localBase_, target_, problem)) {
        Refuse(problem);
        return;
    }
    std::vector<FileSystemObject*> pointers;
    pointers.reserve(items_.size());
    for (const auto& item : items_) {
        pointers.push_back(item.get());
    }
    // The parameters hold plain pointers to the items and the target; items_ and target_ own them
    // and have to outlive the engine.
    TransferOperationParameters params(std::move(pointers), target_.get());
    TransferRunMode mode = TransferRunMode::DownloadPaths;
    switch (request_) {
        case Request::Download:
            params.sourceSession = sourceSession_.get();
            // From here until TakeConnectionsBack the member is empty, so Finish would find
            // nothing to close. This is why Abort turns to the engine while a transfer runs.
            params.sourceConnection = std::move(sourceConnection_);
            break;
        case Request::Upload:
            mode = TransferRunMode::UploadPaths;
            // An upload's only session is kept in the source members, but for the engine it is the
            // target.
            params.targetSession = sourceSession_.get();
            params.targetConnection = std::move(sourceConnection_);
            break;
        // RunRequest starts transfers for three requests, so what is left here is ServerToServer.
        default:
            mode = TransferRunMode::ServerToServer;
            params.sourceSession = sourceSession_.get();
            params.sourceConnection = std::move(sourceConnection_);
            params.targetSession = destinationSession_.get();
            params.targetConnection = std::move(destinationConnection_);
            break;
    }
    params.id = 0;
    params.saveRestartState = 0;
    params.transferType = urlTransferType_;
    params.rememberedType = -1;
    params.defaultType = defaultTransferType_;
    params.overwriteMode = std::nullopt;
    params.mode = mode;
    params.localRoot = localRoot_;

    std::unique_ptr<TransferOperation> engine = factory_ ? factory_(mode) : nullptr;
    if (!engine) {
        // The connections return before Refuse, whose Finish closes the source connection only if
        // it is back in its member.
        TakeConnectionsBack(params);
        Refuse("The transfer could not be created.");
        return;
    }
    if (!engine->Initialize(params)) {
        TakeConnectionsBack(params);
        Refuse("The transfer could not be started.");
        return;
    }
    // Stored before Start, so that a completion reported from inside it finds the engine in
    // transfer_ and can retire it. For the same reason nothing uses transfer_ after that call.
    transfer_ = std::move(engine);
    transfer_->SetSink(this);
    transfer_->Start();
}

// Undoes the handing over in StartTransfer: an upload's connection left as targetConnection and
// comes back to sourceConnection_. SetSink directs its events to this object again, under the
// cookie of its side. A connection that is null in the parameters leaves the member as it is.
void ManualOperation::TakeConnectionsBack(TransferOperationParameters& params) {
    std::unique_ptr<Connection>& fromSource =
        request_ == Request::Upload ? params.targetConnection : params.sourceConnection;
    if (fromSource) {
        sourceConnection_ = std::move(fromSource);
        sourceConnection_->SetSink(this, kSourceCookie);
    }
    if (request_ == Request::ServerToServer && params.targetConnection) {
        destinationConnection_ = std::move(params.targetConnection);
        destinationConnection_->SetSink(this, kDestinationCookie);
    }
}

void ManualOperation::Refuse(const std::string& problem) {
    ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(problem)});
    Finish(KMQ_E_OPERATION_FAILED);
}

// False means that the operation had already reported its result and there was nothing to end.
bool ManualOperation::Abort() {
    if (completed_) {
        return false;
    }
    // The result is not reported here; it arrives through OnTransferComplete when the engine has
    // ended.
    if (transfer_) {
        transfer_->Abort();
        return true;
    }
    if (finishing_) {
        return true;  // the completion is on its way
    }
    // A name lookup, a connect, a login, the wait before a new try, the destination folder's
    // check, a delete or a rename: whatever runs ends now, and the connection closes with it.
    if (fileOperation_) {
        // Detached first, so that the ended operation no longer reports here. It is retired rather
        // than destroyed because this call may come from inside it.
        fileOperation_->Detach();
        retiredFileOperation_ = std::move(fileOperation_);
        items_.clear();
    }
    Finish(KMQ_E_CANCELLED);
    return true;
}

// ---- Completion ----

void ManualOperation::Finish(uint32_t result) {
    // The first result wins: a disconnect that follows from closing the connection does not
    // replace the reason for which it was closed.
    if (finishing_ || completed_) {
        return;
    }
    // Both members are set before StopRetry, since callbacks during it may arrive here:
    // OnDisconnect must find the operation finishing, and OnForcedClose reports storedResult_.
    finishing_ = true;
    storedResult_ = result;
    if (sourceSession_ && sourceConnection_ &&
        sourceConnection_->StopRetry(true) == platform::kErrWouldBlock) {
        // OnForcedClose reports the result.
        return;
    }
    // Nothing to close (the connection was never made): report now rather than wait for ever.
    Complete(result);
}

void ManualOperation::Complete(uint32_t result) {
    if (completed_) {
        return;
    }
    // Set before the sink is told, so that a call it makes back into this object finds the
    // operation over. The sink is called last, and no member is used afterwards.
    completed_ = true;
    sink_.OnOperationComplete(result);
}

void ManualOperation::OnForcedClose(uint32_t) {
    Complete(storedResult_);
}

void ManualOperation::OnDisconnect(uint32_t, uint32_t code) {
    Finish(code);
}

void ManualOperation::OnTransferComplete(TransferOperationParameters* params, uint32_t result) {
    // Taken back before the engine is retired, since the parameters may belong to it.
    if (params != nullptr) {
        TakeConnectionsBack(*params);
    }
    // The engine is still inside its own call: it goes with this operation, later.
    retiredTransfer_ = std::move(transfer_);
    // Complete is used instead of Finish: the result goes out without waiting for a connection to
    // close.
    Complete(result);
}

// Receives the login progress of both sides, from the connections and from Connect itself. A
// cookie other than the destination's is treated as the source's.
void ManualOperation::OnConnectStatus(uint32_t cookie, uint32_t status) {
    Session* session =
        cookie == kDestinationCookie ? destinationSession_.get() : sourceSession_.get();
    std::string text;
    switch (
        ClassifyConnectStatus(status, session != nullptr ? session->GetHostAddress() : "", text)) {
        case ConnectStatusAction::LoggedIn:
            if (cookie == kDestinationCookie) {
                destinationConnected_ = true;
            } else {
                sourceConnected_ = true;
            }
            // A false result is ignored: it means that the other side is still logging in, and its
            // own status will come through here.
            RunRequest(request_);
            break;
        case ConnectStatusAction::Pending:
            break;
        case ConnectStatusAction::Show:
            sink_.OnOperationMessage(text);
            break;
        case ConnectStatusAction::Cancelled:
            // Reported directly, without the closing of the connection that Finish would wait for.
            Complete(KMQ_E_CANCELLED);
            break;
        case ConnectStatusAction::Refused: {
            const std::string text =
                LoginRefusalText(cookie == kDestinationCookie ? destinationConnection_.get()
                                                              : sourceConnection_.get(),
                                 SessionSecrets());
            ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(text)});
            Finish(status);
            break;
        }
        case ConnectStatusAction::Fail:
            if (session != nullptr) {
                // Through a firewall or proxy, it is named with what failed: it or past it.
                const std::string failure =
                    session->FirewallShownName().empty()
                        ? DescribeConnectFailure(status, session->GetHostAddress(),
                                                 session->GetHostPort())
                        : DescribeSessionFirewallConnectFailure(*session, status,
                                                                cookie == kDestinationCookie
                                                                    ? destinationConnection_.get()
                                                                    : sourceConnection_.get(),
                                                                SessionSecrets());
                // The text is empty for a cancel or a failure that was told already; the operation
                // still ends with the code below.
                if (!failure.empty()) {
                    ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(failure)});
                }
            }
            Finish(status);
            break;
    }
}

// ---- Texts ----

void ManualOperation::OnStatus(const char* text) {
    if (text != nullptr) {
        sink_.OnOperationMessage(text);
    }
}

void ManualOperation::OnLog(const MessageString* lines, int32_t count, int32_t side) {
    // Side 1 is the source and every other number the destination, which gives the cookie form the
    // other OnLog takes.
    OnLog(side == 1 ? kSourceCookie : kDestinationCookie, lines, count);
}

void ManualOperation::OnLog(uint32_t, const MessageString* messages, int32_t count) {
    if (messages == nullptr || count <= 0) {
        return;
    }
    // The secrets are gathered anew for each batch, so that one a session has received since the
    // last call is masked too.
    sink_.OnOperationMessage(FormatLogLines(messages, count, number_, SessionSecrets()));
}

SecretList ManualOperation::SessionSecrets() const {
    // A server may echo a secret it was sent (a password in its 530 reply).
    SecretList secrets;
    for (Session* session : {sourceSession_.get(), destinationSession_.get()}) {
        if (session != nullptr) {
            AddSessionSecrets(*session, secrets);
        }
    }
    // The password of a rename's target URL belongs to neither session, so the loop above does not
    // find it.
    secrets.Add(renameURLPassword_);
    return secrets;
}

void ManualOperation::Log(int side, std::string_view text) {
    // A copy with a terminating NUL, which `text` need not have. It lives until OnLog has
    // formatted the record that may point into it.
    const std::string line(text);
    const MessageString record = MessageOf(line, kMessageStatus);
    OnLog(static_cast<uint32_t>(side), &record, 1);
}
