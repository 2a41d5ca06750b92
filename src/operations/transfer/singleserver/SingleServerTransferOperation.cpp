/*
 * Runs one transfer between the local disk and a server from its parameters to the hand-back of
 * its connection. Initialize must succeed before Start, because it sets the session, the direction
 * and the items that the later steps use. Start leads to OnConnectStatus and
 * OnGetCurrentDirectory, which post the first item to the walk. Server calls answer at once or
 * later, and both ways go through the same callback. A lost connection passes through OnDisconnect
 * and Reconnect back into OnConnectStatus, which redoes the interrupted step. Abort climbs the
 * close ladder until the run ends as cancelled, and Finish saves the restart record and returns
 * session and connection.
 */
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"

#include "src/connection/interface/ConnectProgressText.h"

#include <string>
#include <utility>

#include "platform/ErrorNumbers.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/LocalPathText.h"
#include "src/operations/transfer/singleserver/SingleServerTransferState.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {
const uint32_t kReplyServiceClosing = KMQ_E_FTP_REPLY(421);

}  // namespace

SingleServerTransferOperation::SingleServerTransferOperation(TransferEnvironment environment,
                                                             const platform::Clock& clock)
    : TransferOperation(environment, clock), state_(std::make_unique<State>()) {}

// The connection is destroyed with state_ after this body, so its sink is cleared first; otherwise
// its teardown could call back into a half-destroyed operation.
SingleServerTransferOperation::~SingleServerTransferOperation() {
    if (state_->connection) {
        state_->connection->SetSink(nullptr, 0);
    }
}

// The server is the source of a download and the target of an upload. The same number is the
// cookie given to the connection, so it comes back in the callbacks.
int32_t SingleServerTransferOperation::Side() const {
    return state_->download ? kSideSource : kSideTarget;
}

bool SingleServerTransferOperation::IsDownload() const {
    return state_->download;
}

bool SingleServerTransferOperation::Connected() const {
    return state_->connection && state_->connection->IsConnected();
}

const char* SingleServerTransferOperation::GetSessionName() {
    return state_->hostAddress.c_str();
}

// The callback can run inside this call and may move the walk on or even finish the run. Callers
// therefore make it their last step and touch no state afterwards.
void SingleServerTransferOperation::Answer(
    uint32_t code, void (SingleServerTransferOperation::*callback)(uint32_t, uint32_t)) {
    if (code != platform::kWouldBlock) {
        (this->*callback)(static_cast<uint32_t>(Side()), code);
    }
}

bool SingleServerTransferOperation::Initialize(TransferOperationParameters& params) {
    State& s = *state_;
    if (!TransferOperation::Initialize(params)) {
        return false;
    }
    // The two tests are equal when both sessions are given or both are missing; just one of them
    // must be set, since it also fixes the direction.
    if ((params.sourceSession == nullptr) == (params.targetSession == nullptr)) {
        return false;
    }
    const bool restore = params.mode == TransferRunMode::Restore;
    // A restored run takes its items and target from the record, so only a fresh run must bring
    // them.
    if (!restore && (params.items.empty() || params.targetDirectory == nullptr)) {
        return false;
    }
    s.download = params.sourceSession != nullptr;
    s.session = s.download ? params.sourceSession : params.targetSession;
    // Ownership of the connection moves from the parameters to the state here; Finish moves it
    // back out.
    s.connection = std::move(s.download ? params.sourceConnection : params.targetConnection);
    s.hostAddress = s.session->GetHostAddress();
    TakeRequest(params);
    s.saveRestartState = params.saveRestartState;
    if (!s.download) {
        s.knownTarget = params.knownTarget;
    }
    // Needs the session and direction set above, and writes the record's values into request_, so
    // it runs after TakeRequest.
    if (restore && !RestoreFromRecord()) {
        return false;
    }
    if (!restore) {
        TakeItems(params, s.download ? &s.session->GetOperatingSystem() : nullptr);
        s.list.AddCallerItems(params.items);
    }
    // Comes after the restore because an empty root falls back to the target object, which a
    // restore replaces.
    if (s.download) {
        OpenLocalTree(params.localRoot);
    }
    return true;
}

void SingleServerTransferOperation::OpenLocalTree(const std::string& givenRoot) {
    // Opened now, before anything is made: what the run makes or meets below it is never
    // followed. A root that cannot be opened fails each file as its path would.
    std::string root = givenRoot;
    if (root.empty()) {
        GetFileSystemObjectPath(request_.targetObject, root);
    }
    std::string absolute;
    // A relative root is resolved against the start directory; if that fails, the root is opened
    // as it was given.
    if (MakeAbsoluteLocalPath(root, environment_.StartDirectory(), absolute)) {
        root = absolute;
    }
    state_->localTree.Open(root);
}

void SingleServerTransferOperation::Start() {
    State& s = *state_;
    TransferOperation::Start();
    s.firstItem = true;
    sink_->OnProgress(1);
    // A connection handed over still logged in is adopted as if its login had just succeeded, so
    // both ways continue in OnConnectStatus.
    if (Connected()) {
        s.connection->SetSink(this, static_cast<uint32_t>(Side()));
        OnConnectStatus(static_cast<uint32_t>(Side()), 0);
        return;
    }
    const std::string status = "Establishing a connection to " + s.hostAddress + " ...";
    sink_->OnStatus(status.c_str());
    const uint32_t code = s.session->Connect(s.connection, this, static_cast<uint32_t>(Side()));
    // These two codes promise a later callback. With any other value, 0 included, no more is
    // awaited and the result is handled here.
    if (code != KMQ_E_CONNECTING && code != platform::kWouldBlock) {
        OnConnectStatus(static_cast<uint32_t>(Side()), code);
    }
}

void SingleServerTransferOperation::OnConnectStatus(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    if (!ConnectStatusLoggedIn(code, nullptr, s.hostAddress)) {
        return;
    }
    // Sized at the first login and kept over reconnects. Line-end conversion can double the data,
    // so a block of 4096 gives a conversion buffer of 8193 bytes, and an unknown block size gives
    // 65536 and 131073.
    if (s.buffer.empty()) {
        const uint32_t block = s.connection ? s.connection->GetTransferBlockSize() : 0;
        s.buffer.resize(block > 0 ? block : 65536);
        s.converted.resize(2 * s.buffer.size() + 1);
    }
    s.directoryKnown = false;  // a new login starts in the server's own directory
    // Set by Reconnect and cleared once the walk takes a new item. A loss while permissions were
    // awaited goes on to the next item, a loss between two items posts the item with the retry
    // flag it had, and any other loss redoes the current item from its directory change.
    if (s.reconnectResume) {
        // The loss is mended; a failure before it stays a failure of the run.
        s.reconnectAsked = false;
        LossMended();
        // Taken and reset to -1 in one step, so a later loss in the middle of a file is not
        // mistaken for one between items.
        const int32_t nextItem = std::exchange(s.nextItemAfterReconnect, -1);
        if (Stage() == TransferStage::Permissions) {
            SetStage(TransferStage::Idle);
            PostNextItem(0);
        } else if (nextItem >= 0) {
            PostNextItem(nextItem);
        } else {
            // An upload whose stored size was being asked is redone: it was never found whole.
            SetStage(Stage() == TransferStage::Checking ? TransferStage::Idle : Stage());
            TakeBackEnteredDirectory();
            ChangeToItemDirectory();
        }
        return;
    }
    // A directory the session already knows is passed on as a successful answer, which saves
    // asking the server.
    const std::string& directory = s.session->GetServerDirectory();
    if (!directory.empty()) {
        // The callback stores this text through SetServerDirectory, so it gets a copy rather than
        // a pointer into the string being replaced.
        const std::string copy = directory;
        OnGetCurrentDirectory(cookie, 0, copy.c_str());
        return;
    }
    const uint32_t answer = s.connection->GetCurrentDirectory();
    if (answer != platform::kWouldBlock) {
        OnGetCurrentDirectory(cookie, answer, nullptr);
    }
}

void SingleServerTransferOperation::OnGetCurrentDirectory(uint32_t cookie, uint32_t code,
                                                          const char* path) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    // This code only brings news of the directory; it must not start the walk, which the final
    // answer below does.
    if (code == KMQ_E_CURRENT_DIRECTORY) {
        if (path != nullptr) {
            s.session->SetServerDirectory(path);
        }
        return;
    }
    // Moving by name, level 0 is where the server said the walk starts, if it said.
    s.trail.Start(code == 0 && path != nullptr ? path : "");
    if (code == 0 && path != nullptr) {
        s.session->SetServerDirectory(path);
    } else {
        // No working directory to build full paths on: move by name for this run.
        s.session->SetDisableDirectoryTreeDetection(true, false);
    }
    sink_->OnStatus("Beginning transfer.");
    PostNextItem(0);
}

void SingleServerTransferOperation::Log(int32_t side, const char* text, int32_t kind,
                                        int32_t length) {
    if (text == nullptr || sink_ == nullptr) {
        return;
    }
    const std::string line = FormatLogLine("Transfer", text, length);
    const MessageString message = MessageOf(line, kind);
    sink_->OnLog(&message, 1, Side());
}

void SingleServerTransferOperation::Abort() {
    State& s = *state_;
    // A second abort, or one after the end, changes nothing. From here on aborting_ makes OnAbort
    // and OnDisconnect only note that the closure is done.
    if (aborting_ || finished_) {
        return;
    }
    aborting_ = true;
    s.closureDone = false;
    sink_->OnStatus("Transfer aborted.  Closing connections...");
    if (Stage() == TransferStage::Data) {
        // The file cut short is a failure of its own, whatever the run's outcome says. A
        // download whose target never opened left that file as it was.
        ++skipped_;
    }
    if (Stage() == TransferStage::Data && (!s.download || s.localOpenedForThisFile)) {
        LogFailure(Side(), "File transfer aborted: '" + s.targetPath + "' is incomplete.",
                   kLogError);
    }
    ArmCloseLadder();
    CloseStep();
}

void SingleServerTransferOperation::CloseStep() {
    State& s = *state_;
    if (finished_) {
        return;
    }
    // With no transfer under way there is nothing to wind down, so the run ends at once; otherwise
    // each call climbs the ladder further.
    if (s.closureDone || Stage() == TransferStage::Idle || Stage() == TransferStage::Checking) {
        EndCancelled();
        return;
    }
    ClimbCloseLadder();
}

void SingleServerTransferOperation::CloseLadderAbort() {
    State& s = *state_;
    if (!s.connection) {
        EndCancelled();
        return;
    }
    // An upload cut short is aborted, so the server does not keep it as complete.
    Answer(s.connection->Abort(-1), &SingleServerTransferOperation::OnAbort);
}

void SingleServerTransferOperation::CloseLadderDrop() {
    State& s = *state_;
    if (s.connection) {
        // The sink goes first so that closing the connection is not reported back here as a loss
        // to mend.
        s.connection->SetSink(nullptr, 0);
        s.connection.reset();
    }
}

// Answers two kinds of abort: that of the whole run, where CloseStep does the rest, and that of a
// single file given up, where the walk goes on. Any other answer is ignored.
void SingleServerTransferOperation::OnAbort(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (aborting_) {
        s.closureDone = true;
        return;
    }
    if (s.fileAbortPending) {
        s.fileAbortPending = false;
        SetStage(TransferStage::Idle);
        PauseTiming();
        // The exchange empties the text, so the abort of a later file cannot report it again.
        const std::string report = std::exchange(s.givenUpReport, {});
        if (!report.empty() && Connected()) {
            ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(report)});
        }
        SkipFile();
    }
}

void SingleServerTransferOperation::OnDisconnect(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    if (finished_) {
        return;
    }
    if (aborting_) {
        s.closureDone = true;
        return;
    }
    LogConnectionLoss(static_cast<int32_t>(cookie), code, s.connection.get());
    sink_->OnStatus("Connection closed by remote server.");
    CloseLocal();
    NoteUnansweredStore();
    NoteLoss();
    // Posted instead of called, because this can run inside a callback of the very connection that
    // Reconnect works on.
    Helper()->post(TransferHelperWnd::kReconnect, cookie, 0);
}

// With 421 on a live connection, OnDisconnect is called by hand so that the reconnect gets posted.
// A 550 on a live connection gives false and the caller handles it; once the connection is gone,
// any code gives true and the caller just returns.
bool SingleServerTransferOperation::FailureIsTheLoss(uint32_t code) {
    if (code == kReplyServiceClosing && Connected()) {
        state_->connection->Disconnect(true);
        OnDisconnect(static_cast<uint32_t>(Side()), 0);
    }
    return !Connected();
}

void SingleServerTransferOperation::Reconnect(int32_t side) {
    State& s = *state_;
    // A loss can be noticed by several steps at once (the failed close, the disconnect): they
    // share one reconnect.
    if (!s.connection || finished_ || aborting_ || s.reconnectAsked) {
        return;
    }
    if (!MayReconnect(RelativeMode() && s.level > 0)) {
        return;
    }
    CountReconnect();
    s.reconnectAsked = true;
    PauseTiming();
    // A new login has left the target folder, so a relative upload must enter it again;
    // DecideItemChange reads this flag to plan that change.
    s.firstItem = true;
    DecideItemChange();
    sink_->OnStatus("Reconnecting...");
    // Set before the call, since OnConnectStatus must already see it if the login is answered at
    // once.
    s.reconnectResume = true;
    const uint32_t code = s.connection->Reconnect();
    if (code != KMQ_E_CONNECTING && code != platform::kWouldBlock && code != 0) {
        OnConnectStatus(static_cast<uint32_t>(Side()), code);
    } else if (code == 0 && Connected()) {
        OnConnectStatus(static_cast<uint32_t>(Side()), 0);
    }
}

void SingleServerTransferOperation::Finish() {
    State& s = *state_;
    if (finished_) {
        return;
    }
    // Set before anything else, so a callback or second Finish arriving during the steps below
    // returns early.
    finished_ = true;
    StopTimers();
    CloseLocal();
    SaveRestartRecord();
    // The connection goes back to the owner, so it must stop calling this operation first. It may
    // be gone already, in which case the owner gets none.
    if (s.connection) {
        s.connection->SetSink(nullptr, 0);
    }
    if (result_ == kTransferFailed && !lastErrorText_.empty()) {
        ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(lastErrorText_)});
    }
    TransferOperationParameters params = ReturnedParameters();
    if (s.download) {
        params.sourceSession = s.session;
        params.sourceConnection = std::move(s.connection);
    } else {
        params.targetSession = s.session;
        params.targetConnection = std::move(s.connection);
    }
    params.saveRestartState = s.saveRestartState;
    CompleteRun(std::move(params), aborting_ ? kTransferCancelled : result_);
}
