/*
 * Runs the control side of a server-to-server copy: logging in, the checks before the walk,
 * recovery from a lost connection, cancelling, and handing sessions and connections back. A
 * request is either answered at once or left pending and picked up in the matching On... callback,
 * with the side number as its cookie. The source goes before the target through login and
 * directory reading, and then the first item is posted. Both sides live in one shared State, whose
 * reconnect phase, end states and closure flags decide how a late answer is taken. Finish ends the
 * run once and holds off while an end is not idle.
 */
#include "src/operations/transfer/servertoserver/ServerToServerTransferOperation.h"

#include <algorithm>
#include <string>

#include "YUtils/Wildcards.h"

#include "platform/ErrorNumbers.h"
#include "src/connection/interface/ConnectProgressText.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/transfer/decisions/CopyOntoItself.h"
#include "src/operations/transfer/servertoserver/ServerToServerDataPath.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferState.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {}  // namespace

ServerToServerTransferOperation::ServerToServerTransferOperation(TransferEnvironment environment,
                                                                 const platform::Clock& clock)
    : TransferOperation(environment, clock), state_(std::make_unique<State>()) {}

// Detaches this object as sink first, so a connection that is still held cannot call back into an
// operation being destroyed.
ServerToServerTransferOperation::~ServerToServerTransferOperation() {
    for (ServerSide* side : {&state_->source, &state_->target}) {
        if (side->connection) {
            side->connection->SetSink(nullptr, 0);
        }
    }
}

int32_t ServerToServerTransferOperation::GetDataPathMode() {
    return static_cast<int32_t>(state_->dataPath);
}

const char* ServerToServerTransferOperation::GetSessionName() {
    return state_->hostAddress.c_str();
}

// Gives null for a side number that is neither source nor target, and for a side that has no
// connection yet, so a raw callback cookie can be passed in without a check.
Connection* ServerToServerTransferOperation::Conn(int32_t side) const {
    return side == kSideSource || side == kSideTarget ? state_->At(side).connection.get() : nullptr;
}

bool ServerToServerTransferOperation::BothConnected() const {
    return Conn(kSideSource) != nullptr && Conn(kSideSource)->IsConnected() &&
           Conn(kSideTarget) != nullptr && Conn(kSideTarget)->IsConnected();
}

// Joins the two ways a request can end: kWouldBlock means the sink is called later, and any other
// code is delivered here. The callback then runs before this returns, so a caller must have its
// state set beforehand and must not assume it is unchanged afterwards.
void ServerToServerTransferOperation::Answer(
    int32_t side, uint32_t code,
    void (ServerToServerTransferOperation::*callback)(uint32_t, uint32_t)) {
    if (code != platform::kWouldBlock) {
        (this->*callback)(static_cast<uint32_t>(side), code);
    }
}

bool ServerToServerTransferOperation::Initialize(TransferOperationParameters& params) {
    State& s = *state_;
    // The base class is initialized last in this chain, only once both sessions, the items and the
    // target directory are known to be present. The connections are moved out of params after it,
    // so a refusal here leaves them with the caller.
    if (params.sourceSession == nullptr || params.targetSession == nullptr ||
        params.items.empty() || params.targetDirectory == nullptr ||
        !TransferOperation::Initialize(params)) {
        return false;
    }
    s.source.session = params.sourceSession;
    s.target.session = params.targetSession;
    s.source.connection = std::move(params.sourceConnection);
    // One session serving both sides: the target side logs in a connection of its own, since
    // one control connection cannot carry both transfers; the owner keeps what it passed.
    if (params.sourceSession != params.targetSession) {
        s.target.connection = std::move(params.targetConnection);
    }
    s.hostAddress = params.sourceSession->GetHostAddress();
    TakeRequest(params);
    TakeItems(params, &params.sourceSession->GetOperatingSystem());
    s.list.AddCallerItems(params.items);
    return true;
}

void ServerToServerTransferOperation::Start() {
    State& s = *state_;
    TransferOperation::Start();
    s.firstItem = true;
    Session* source = s.source.session;
    Session* target = s.target.session;
    int32_t disabled = 0;
    if (GlobalConfiguration* config = environment_.Configuration()) {
        disabled = config->disableServerToServerTransfers.GetValue();
    }
    // The path is settled before any login, from the setting, what both sessions support and their
    // data connection types. Without a configuration object the disabled flag stays 0, which
    // counts as not disabled.
    s.dataPath = ChooseDataPath(
        disabled != 0, source->SupportsServerToServer() && target->SupportsServerToServer(),
        source->GetDataConnectionType(), source->GetConfiguration().useDataConnectionType != 0,
        target->GetDataConnectionType());
    sink_->OnProgress(1);
    ConnectSide(kSideSource);
}

// A connection that is already up is only given this sink and reported as logged in, so a reused
// connection and a fresh one continue through the same callback. For a fresh one, a pending code
// waits for the sink; any other code is passed on from here.
void ServerToServerTransferOperation::ConnectSide(int32_t side) {
    State& s = *state_;
    Connection* connection = Conn(side);
    if (connection != nullptr && connection->IsConnected()) {
        connection->SetSink(this, static_cast<uint32_t>(side));
        OnConnectStatus(static_cast<uint32_t>(side), 0);
        return;
    }
    const uint32_t code =
        s.At(side).session->Connect(s.At(side).connection, this, static_cast<uint32_t>(side));
    if (code != KMQ_E_CONNECTING && code != platform::kWouldBlock) {
        OnConnectStatus(static_cast<uint32_t>(side), code);
    }
}

// Serves both the first login and the one after a loss. At first, the source's success starts the
// target's login, and the target's success starts the reading of working directories. During a
// reconnect the sides may answer in either order, and the run goes on only when both are back.
void ServerToServerTransferOperation::OnConnectStatus(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    const int32_t side = static_cast<int32_t>(cookie);
    const char* connected = side == kSideSource ? "Source connection established."
                                                : "Destination connection established.";
    const std::string host = side == kSideSource || side == kSideTarget
                                 ? s.At(side).session->GetHostAddress()
                                 : std::string();
    if (!ConnectStatusLoggedIn(code, connected, host)) {
        return;
    }
    if (s.reconnect == S2SReconnect::Connecting) {
        s.At(side).loggedInAgain = true;
        if (!s.source.loggedInAgain || !s.target.loggedInAgain) {
            return;  // the other side is still logging in
        }
        // The loss is mended; a failure before it stays a failure of the run.
        s.reconnect = S2SReconnect::None;
        LossMended();
        if (s.skipAfterReconnect) {
            // A refusal is no loss: the file is not tried again.
            s.skipAfterReconnect = false;
            result_ = kTransferFailed;
            SkipFile();
        } else if (s.lostStage == TransferStage::Permissions && !s.permissionsForDirectory) {
            PostNextItem(0);  // the file itself was complete
        } else {
            // The item in hand is redone from its information on, not from where it broke off.
            ProcessItem();
        }
        return;
    }
    if (side == kSideSource) {
        sink_->OnStatus("Establishing destination server connection...");
        ConnectSide(kSideTarget);
        return;
    }
    ReadWorkingDirectory(kSideSource);
}

// A directory already stored in the session saves the round trip and enters the same callback with
// code 0. A request answered at once has no path to give, so it arrives as null and the side is
// treated as having no known directory.
void ServerToServerTransferOperation::ReadWorkingDirectory(int32_t side) {
    State& s = *state_;
    const std::string directory = s.At(side).session->GetServerDirectory();
    if (!directory.empty()) {
        OnGetCurrentDirectory(static_cast<uint32_t>(side), 0, directory.c_str());
        return;
    }
    const uint32_t answer = Conn(side)->GetCurrentDirectory();
    if (answer != platform::kWouldBlock) {
        OnGetCurrentDirectory(static_cast<uint32_t>(side), answer, nullptr);
    }
}

void ServerToServerTransferOperation::OnGetCurrentDirectory(uint32_t cookie, uint32_t code,
                                                            const char* path) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || (side != kSideSource && side != kSideTarget)) {
        return;
    }
    // This code only carries a path to remember. It is not the final answer, so the walk must not
    // advance on it.
    if (code == KMQ_E_CURRENT_DIRECTORY) {
        if (path != nullptr) {
            s.At(side).session->SetServerDirectory(path);
        }
        return;
    }
    // Moving by name, level 0 is where the server said the walk starts, if it said.
    s.At(side).trail.Start(code == 0 && path != nullptr ? path : "");
    if (code != 0 || path == nullptr || *path == '\0') {
        // No working directory to build full paths on: this side moves by name for the run.
        s.At(side).session->SetDisableDirectoryTreeDetection(true, false);
    } else {
        s.At(side).session->SetServerDirectory(path);
    }
    // The target's directory is read only after the source's, so when the target answers both are
    // settled and the check below can resolve relative paths on either side.
    if (side == kSideSource) {
        ReadWorkingDirectory(kSideTarget);
        return;
    }
    if (RefuseCopyOntoItself()) {
        return;
    }
    sink_->OnStatus("Beginning transfer.");
    PostNextItem(0);
}

// Compares paths only when both sessions reach the same server with the same login; otherwise
// equal paths are no conflict. The first item that would land on itself fails the whole run before
// anything is transferred.
bool ServerToServerTransferOperation::RefuseCopyOntoItself() {
    State& s = *state_;
    Session& source = *s.source.session;
    Session& target = *s.target.session;
    // Both control connections stand: their peers tell one server by any of its names.
    if (!SameServerAndLogin(source, target, Conn(kSideSource), Conn(kSideTarget))) {
        return false;
    }
    // A path that is not absolute is taken from the folder its own connection stands in: the
    // target may have been moved into the destination folder before the run, so the two sides
    // need not stand where the login put them.
    const OperatingSystem& os = source.GetOperatingSystem();
    // An empty path means the base folder itself. A relative path is joined to the base; if that
    // fails, or the path is already absolute, it is used as given.
    const auto absolute = [&](const Session& side, std::string path) {
        const std::string& base = side.GetServerDirectory();
        std::string made;
        if (path.empty()) {
            return base;
        }
        return os.IsRelativePath(path) && os.MakeAbsolutePath(path, base, made) ? made : path;
    };
    std::string into;
    os.GetFullPath(*static_cast<const FileAttributes*>(request_.targetObject), into);
    into = absolute(target, into);
    for (FileSystemObject* object : request_.topItems) {
        if (object == nullptr) {
            continue;
        }
        // Works on a copy, because a dot name is replaced by "*" below and the caller's item must
        // keep its own name.
        FileAttributes item = *static_cast<const FileAttributes*>(object);
        LocalFindData info;
        const bool known = os.GetItemInformation(item, info) && info.attributes != 0;
        const bool dot = IsDotName(item.GetName());
        // Wildcard characters count as a pattern only when nothing is known about the item. One
        // with known attributes is a real entry whose name happens to hold such a character, for
        // example a listed file called "a*b".
        const bool pattern = dot || (!known && HasWildcards(item.GetName()));
        if (dot) {
            item.SetName("*");  // the folder's every item
        }
        std::string path;
        os.GetFullPath(item, path);
        path = absolute(source, path);
        if (CopiesOntoItself(os, path, pattern, into)) {
            FailRun("Cannot copy '" + path + "' to '" + into +
                        "': the copy would write onto itself.\n\nNothing was transferred.",
                    kTopicCritical);
            return true;
        }
    }
    return false;
}

void ServerToServerTransferOperation::Log(int32_t side, const char* text, int32_t kind,
                                          int32_t length) {
    if (text == nullptr || sink_ == nullptr || (side != kSideSource && side != kSideTarget) ||
        state_->At(side).session == nullptr) {
        return;
    }
    const std::string line = FormatLogLine("2x Transfer", text, length);
    const MessageString message = MessageOf(line, kind);
    sink_->OnLog(&message, 1, side);
}

bool ServerToServerTransferOperation::RelativeMode(int32_t side) const {
    const Session* session = state_->At(side).session;
    return session != nullptr && session->GetDisableDirectoryTreeDetection();
}

// Runs from the message OnDisconnect posts, so the run may have finished or been aborted in
// between; only a reconnect still in the Asked phase goes on. The side argument is ignored because
// both sides log in again.
void ServerToServerTransferOperation::Reconnect(int32_t) {
    State& s = *state_;
    if (finished_ || aborting_ || s.reconnect != S2SReconnect::Asked) {
        return;
    }
    // LogInAgain uses both connections without a null check, so the run has to end here if either
    // is gone.
    if (!s.source.connection || !s.target.connection) {
        result_ = kTransferFailed;
        Finish();
        return;
    }
    // Being below the top level with a side that moves by name counts against a reconnect: that
    // side's place was reached by folder changes, not by a full path.
    if (!MayReconnect(s.level > 0 && (RelativeMode(kSideSource) || RelativeMode(kSideTarget)))) {
        return;
    }
    if (s.lostStage == TransferStage::Listing && s.wildcard) {
        // A pattern's matches join the current level as they are read: a second listing would
        // add them twice.
        result_ = kTransferFailed;
        Finish();
        return;
    }
    // For example, if the loss came just after level 3 was pushed, level 3 is dropped and the
    // current level is 2 again, where the directory item itself stands. Without this the redone
    // item would push its level a second time.
    if (s.levelPushed) {
        // The directory item is redone from its start, listing and all.
        s.list.PopLevel(s.level);
        --s.level;
        s.levelPushed = false;
    }
    CountReconnect();
    // The phase and the cleared login flags must be in place before LogInAgain, since a connection
    // can answer inside that call. With another phase, OnConnectStatus would take the answer for a
    // first login and start the run over.
    s.reconnect = S2SReconnect::Connecting;
    s.source.loggedInAgain = s.target.loggedInAgain = false;
    s.reconnectResume = true;
    s.firstItem = true;
    PauseTiming();
    sink_->OnStatus("Reconnecting...");
    LogInAgain();
}

void ServerToServerTransferOperation::LogInAgain() {
    State& s = *state_;
    // Both sides log in again: the side that stayed up may still owe answers to commands of
    // the broken step, which the redone item must not take for its own.
    for (int32_t side : {kSideSource, kSideTarget}) {
        // The first side's answer may come inside this loop and finish the run. Finish moves the
        // connections out, so the second side would then have none to use.
        if (finished_) {
            return;
        }
        // The new login need not stand in the folder the old one had been moved to.
        s.At(side).directoryKnown = false;
        Connection* connection = Conn(side);
        connection->SetSink(this, static_cast<uint32_t>(side));
        const uint32_t code = connection->Reconnect();
        // A code of 0 without an established connection is not reported here; the login is then
        // still to be announced through the sink.
        if (code == 0 && connection->IsConnected()) {
            OnConnectStatus(static_cast<uint32_t>(side), 0);
        } else if (code != 0 && code != KMQ_E_CONNECTING && code != platform::kWouldBlock) {
            OnConnectStatus(static_cast<uint32_t>(side), code);
        }
    }
}

// Starts the cancel, which may complete later: the close ladder is armed, and CloseStep finishes
// once both sides count as closed. A second call has no effect.
void ServerToServerTransferOperation::Abort() {
    State& s = *state_;
    if (aborting_ || finished_) {
        return;
    }
    aborting_ = true;
    sink_->OnStatus("Transfer aborted.  Closing connections...");
    // Only these two stages have a file in progress whose target may be left incomplete, so only
    // they add to the skipped count.
    if (Stage() == TransferStage::Data || Stage() == TransferStage::Opening) {
        // The file cut short is a failure of its own, whatever the run's outcome says.
        ++skipped_;
        LogFailure(kSideTarget, "File transfer aborted: '" + s.targetPath + "' is incomplete.",
                   kLogError);
    }
    for (int32_t side : {kSideSource, kSideTarget}) {
        // A side has something to wait for only if its end is open or opening. With the source
        // open and the target idle, the source starts as false and the target as true, so only the
        // source has to be stopped.
        s.At(side).closureDone = !EndIsOpen(s.At(side).end) && s.At(side).end != EndState::Opening;
        s.At(side).aborSent = false;
    }
    // A listing occupies the source although no file end is open there, so the line above would
    // have counted it as closed already.
    if (Stage() == TransferStage::Listing) {
        s.source.closureDone = false;
    }
    ArmCloseLadder();
    CloseStep();
}

// Entered again whenever a side may have closed. While one is outstanding it climbs the ladder;
// when both are done it settles the end states first, because Finish puts itself off while an end
// is not idle.
void ServerToServerTransferOperation::CloseStep() {
    State& s = *state_;
    if (finished_) {
        return;
    }
    if (s.source.closureDone && s.target.closureDone) {
        for (int32_t side : {kSideSource, kSideTarget}) {
            SetEnd(side, EndIsOpen(s.At(side).end) ? EndState::Closed : s.At(side).end);
            if (s.At(side).end == EndState::Opening) {
                SetEnd(side, EndState::Idle);
            }
        }
        result_ = kTransferCancelled;
        Finish();
        return;
    }
    ClimbCloseLadder();
}

// Sends at most one abort to each side, with aborSent guarding against a repeat when the step is
// entered again. An abort answered at once closes the file and marks the side done; a pending one
// is marked by OnAbort.
void ServerToServerTransferOperation::CloseLadderAbort() {
    State& s = *state_;
    for (int32_t side : {kSideSource, kSideTarget}) {
        if (s.At(side).closureDone || s.At(side).aborSent) {
            continue;
        }
        s.At(side).aborSent = true;
        Connection* connection = Conn(side);
        if (connection == nullptr) {
            s.At(side).closureDone = true;
            continue;
        }
        if (side == kSideTarget && s.dataPath == DataPath::Relay) {
            // The relayed target is cut off; an ABOR cannot overtake its data.
            sink_->OnStatus("Graceful closure failed.  Forcing connection closure...");
        }
        if (connection->Abort(-1) != platform::kWouldBlock) {
            connection->CloseFile();
            s.At(side).closureDone = true;
        }
    }
    // Checked after the loop, so that both sides have been handled before CloseStep can finish the
    // run and give the connections away.
    if (s.source.closureDone && s.target.closureDone) {
        CloseStep();
    }
}

// Closes the file on the sides still outstanding but leaves closureDone alone, so this step by
// itself does not complete the cancel.
void ServerToServerTransferOperation::CloseLadderForce() {
    State& s = *state_;
    for (int32_t side : {kSideSource, kSideTarget}) {
        if (Conn(side) != nullptr && !s.At(side).closureDone) {
            Conn(side)->CloseFile();
        }
    }
}

void ServerToServerTransferOperation::CloseLadderDrop() {
    State& s = *state_;
    for (ServerSide* side : {&s.source, &s.target}) {
        if (side->connection) {
            // The sink is cleared before the connection is released, so that dropping it cannot
            // come back as a disconnect notice in the middle of this loop.
            side->connection->SetSink(nullptr, 0);
            side->connection.reset();
        }
    }
}

// Whatever the ends were doing no longer matters. They are set idle before the base class ends the
// run, since a busy end would make Finish wait for an answer.
void ServerToServerTransferOperation::EndCancelled() {
    SetEnd(kSideSource, EndState::Idle);
    SetEnd(kSideTarget, EndState::Idle);
    TransferOperation::EndCancelled();
}

// An abort answer has two uses: during a cancel it marks the side closed, and otherwise it settles
// a file that failed, if this side had a stop pending. While a reconnect is asked for or under way
// it is dropped, because it belongs to the step that broke.
void ServerToServerTransferOperation::OnAbort(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || (side != kSideSource && side != kSideTarget) ||
        s.reconnect != S2SReconnect::None) {
        return;
    }
    if (aborting_) {
        s.At(side).closureDone = true;
        if (EndIsOpen(s.At(side).end) || s.At(side).end == EndState::Opening) {
            SetEnd(side, EndState::Closed);
        }
        if (s.source.closureDone && s.target.closureDone) {
            CloseStep();
        }
        return;
    }
    // An end stopped because this file failed.
    if (s.At(side).abortPending) {
        s.At(side).abortPending = false;
        if (!EndIsIdle(s.At(side).end)) {
            SetEnd(side, EndState::Idle);
        }
        if (code != 0 && Conn(side) != nullptr && !Conn(side)->IsConnected()) {
            // The abort's replies never all came and the connection was dropped for it: no
            // disconnect notice follows, so the loss is taken up here.
            OnDisconnect(cookie, code);
            return;
        }
        SettleFailedFile();
    }
}

// A loss during normal running leads to a reconnect. During a cancel, with a finish already
// pending, or while the sides are logging in again, it ends the run instead and the other side is
// disconnected too.
void ServerToServerTransferOperation::OnDisconnect(uint32_t cookie, uint32_t code) {
    State& s = *state_;
    lastActivity_ = NowTicks();
    const int32_t side = static_cast<int32_t>(cookie);
    if (finished_ || (side != kSideSource && side != kSideTarget)) {
        return;
    }
    if (s.reconnect == S2SReconnect::Asked) {
        return;  // both sides log in again anyway
    }
    if (!aborting_) {
        LogConnectionLoss(side, code, Conn(side));
    }
    // No closing answers are awaited after a loss. Both ends and the nesting count are reset so
    // that Finish, if reached below, is not put off for good.
    SetEnd(kSideSource, EndState::Idle);
    SetEnd(kSideTarget, EndState::Idle);
    s.source.abortPending = s.target.abortPending = false;
    s.nesting = 0;
    if (!aborting_ && !s.finishPending && s.reconnect == S2SReconnect::None) {
        // The file in hand is redone once both sides are back; what the target holds by then
        // is resumed where the rules allow.
        sink_->OnStatus("Connection closed by remote server.");
        // Saved before the stage is reset: Reconnect needs it to refuse a broken pattern listing,
        // and OnConnectStatus to tell whether the file was already complete.
        s.lostStage = Stage();
        SetStage(TransferStage::Idle);
        s.fileFailed = false;
        s.retryRelayed = false;
        s.startAgain = false;
        // An open question concerned the try that was just lost. It is withdrawn so that a late
        // reply is not applied to the redone item.
        if (pendingPrompt_ != PendingPrompt::None) {
            pendingPrompt_ = PendingPrompt::None;
            StopPromptTimer();
            sink_->OnWaitForPrompt(0);
        }
        NoteLoss();
        s.reconnect = S2SReconnect::Asked;
        // Posted rather than called, so the login starts after this callback has returned and not
        // from inside the connection that is reporting its loss.
        Helper()->post(TransferHelperWnd::kReconnect, static_cast<uintptr_t>(side), 0);
        return;
    }
    const int32_t other = side == kSideSource ? kSideTarget : kSideSource;
    if (auto& connection = s.At(other).connection) {
        connection->SetSink(nullptr, 0);
        connection->Disconnect(true);
        connection.reset();
    }
    result_ = aborting_ ? kTransferCancelled : kTransferFailed;
    Finish();
}

// Can be called more than once. While an end is busy or nesting is above zero it only notes
// finishPending and must be called again; after finished_ is set, further calls do nothing.
void ServerToServerTransferOperation::Finish() {
    State& s = *state_;
    if (finished_) {
        return;
    }
    // An end still open would be cut off unreported: finish once both have closed.
    if (!EndIsIdle(s.source.end) || !EndIsIdle(s.target.end) || s.nesting > 0) {
        s.finishPending = true;
        return;
    }
    // Set before the clean-up, so that callbacks arriving from here on see a finished run and
    // return.
    finished_ = true;
    s.finishPending = false;
    StopTimers();
    for (ServerSide* side : {&s.source, &s.target}) {
        if (side->connection) {
            side->connection->SetSink(nullptr, 0);
        }
    }
    if (result_ == kTransferFailed && !lastErrorText_.empty()) {
        ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(lastErrorText_)});
    }
    // Sessions and connections go back to the owner through the parameters. When one session
    // served both sides, the target connection returned is the one this run logged in itself, or
    // null if it was dropped.
    TransferOperationParameters params = ReturnedParameters();
    params.sourceSession = s.source.session;
    params.sourceConnection = std::move(s.source.connection);
    params.targetSession = s.target.session;
    params.targetConnection = std::move(s.target.connection);
    params.saveRestartState = 0;
    // A cancel takes precedence over whatever result was recorded earlier, such as a failure from
    // a previous file.
    CompleteRun(std::move(params), aborting_ ? kTransferCancelled : result_);
}
