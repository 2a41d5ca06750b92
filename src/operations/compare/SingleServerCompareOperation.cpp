/*
 * Compares local folders with folders on one server, a source/target combination at a time, as a
 * chain of posted steps and connection callbacks. ProcessNextTask picks a combination, checks its
 * local path and connects; once the login folder is settled it is entered again and builds the
 * root pair, from which the walk over pairs starts. A non-null session_ marks a combination as
 * open, and ReleaseCombination closes it. After the compare, Refresh reuses the same connection
 * steps to read one folder again, with refreshMode_ steering the flow away from task selection.
 */
#include "src/operations/compare/SingleServerCompareOperation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/ErrorNumbers.h"
#include "platform/SystemErrorText.h"
#include "src/connection/interface/ConnectProgressText.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/interface/LoginRefusal.h"
#include "src/connection/interface/SessionSecrets.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/ConnectFailure.h"
#include "src/connection/session/Session.h"
#include "src/connection/session/SessionCache.h"
#include "src/operations/compare/ComparisonStatus.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/LocalPathText.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"
#include "src/util/ResultCodes.h"
#include "src/util/SecretList.h"
#include "src/util/URLPasswordMask.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {
constexpr int32_t kLogStatus = 4;

bool HasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// What the compare found of a file where a copy will write it on a server: its namesake there, if
// any, sized by SIZE in binary, else by a listing that counts bytes. A size in another unit (an
// ASCII SIZE, a listing of blocks) is none.
KnownTarget KnownTargetOf(const ComparisonEntry& entry, const ComparisonNode& pair, bool forward) {
    // The session is that of the side written to, while `from` describes the item to be copied.
    // Without a session, or when the item is a folder or cannot be described, the default result
    // makes no claim about the target.
    Session* session = forward ? entry.GetTargetSession() : entry.GetSourceSession();
    LocalFindData from;
    const bool fromKnown = forward ? entry.GetPairSourceInformation(pair, from)
                                   : entry.GetPairTargetInformation(pair, from);
    if (session == nullptr || !fromKnown || (from.attributes & kAttributeDirectory) != 0) {
        return {};
    }
    const FileSystemObject* there = forward ? pair.target.get() : pair.source.get();
    // Absent is a definite answer, unlike the default result above; -1 stands for no size.
    if (there == nullptr) {
        return {TargetPresence::Absent, -1};
    }
    const int64_t sized = forward ? pair.targetSize : pair.sourceSize;
    // A recorded size of 0 does not count as an answer here and falls through to the listing. With
    // 500 recorded for a binary pair the result is Exists with 500; for a pair of another type the
    // 500 is ignored.
    if (sized > 0 && pair.transferType == kTransferTypeBinary) {
        return {TargetPresence::Exists, sized};
    }
    LocalFindData listed;
    const bool listedKnown = forward ? entry.GetPairTargetInformation(pair, listed)
                                     : entry.GetPairSourceInformation(pair, listed);
    if (listedKnown && ListingCountsBytes(session->GetOperatingSystemType())) {
        return {TargetPresence::Exists, static_cast<int64_t>(listed.size)};
    }
    return {TargetPresence::Exists, -1};
}
}  // namespace

SingleServerCompareOperation::SingleServerCompareOperation(SessionCache* sessionCache,
                                                           TransferEnvironment environment,
                                                           const platform::Clock& clock)
    : CompareOperation(sessionCache),
      environment_(environment),
      startDirectory_(environment.StartDirectory()),
      clock_(clock) {}

// Relative paths are resolved with startDirectory_, taken once in the constructor, so all local
// paths of a compare share one base.
bool SingleServerCompareOperation::AbsoluteLocalPath(std::string_view text,
                                                     std::string& result) const {
    return MakeAbsoluteLocalPath(text, startDirectory_, result);
}

SingleServerCompareOperation::~SingleServerCompareOperation() {
    // The connection holds a pointer to this object as its sink, which must be gone before the
    // object is.
    if (connection_) {
        connection_->SetSink(nullptr, 0);
    }
}

// kFinished is sticky: a late callback that sets a step cannot bring an ended compare back to
// life. Start and Refresh write step_ directly because they have to leave that state.
void SingleServerCompareOperation::SetStep(Step step) {
    if (step_ != Step::kFinished) {
        step_ = step;
    }
}

// Has to succeed before Start, which hands the helper window to the tick timer and posts steps to
// it. A connection kept from an earlier profile is dropped.
bool SingleServerCompareOperation::SetProfile(const SynchronizeProfile& profile) {
    if (!CreateHelperWindow()) {
        return false;
    }
    profile_ = profile;
    connection_.reset();
    return true;
}

double SingleServerCompareOperation::GetElapsedTime() const {
    // Milliseconds become a fraction of a day: 43,200,000 ms, twelve hours, gives 0.5.
    return static_cast<double>(clock_.monotonicMs() - startMs_) / 86400000.0;
}

const char* SingleServerCompareOperation::GetSessionName() const {
    return hostAddress_.c_str();
}

// Resets the walk, the cursors and the totals, then runs the first step at once instead of posting
// it. The sink can therefore be called back, even with the end of the compare, before Start
// returns.
void SingleServerCompareOperation::Start() {
    step_ = Step::kIdle;
    cancelling_ = false;
    reachedEnd_ = false;
    startMs_ = clock_.monotonicMs();
    tickTimer_.start(Helper(), kTickMs);
    filesSeen_ = 0;
    totalSize_ = 0;
    sink_->OnProgress(1);
    taskCursor_ = sourceCursor_ = targetCursor_ = 0;
    initialDirectoryKnown_ = false;
    pending_.clear();
    pendingCursor_ = 0;
    rememberedType_ = -1;
    sink_->OnCompareStarted();
    ProcessNextTask();
}

void SingleServerCompareOperation::PostNextPair() {
    Helper()->post(CompareHelperWnd::kNextPair, 0, 0);
}

// Ends the compare by a posted message, so that a connection callback can return before the
// connection is released and before the sink, which may delete this operation, hears of the end.
void SingleServerCompareOperation::PostFinish() {
    SetStep(Step::kIdle);
    Helper()->post(CompareHelperWnd::kFinish, 0, 1);
}

// Records a failure but does not stop anything: the caller must follow with Finish, EndTask,
// PostFinish or the next step. An empty text reports nothing yet still stores the code. A later
// call overwrites result_, so the code handed to OnCompareComplete is the last one stored.
void SingleServerCompareOperation::Fail(const std::string& text, int32_t topic, uint32_t code) {
    if (!text.empty()) {
        ReportCode(topic, KMQ_E_TEXT, {std::string_view(text)});
    }
    result_ = code;
}

void SingleServerCompareOperation::LogKind(std::string_view text, int32_t kind) {
    // Lines are dropped while no combination is open, which is why OpenCombination sets session_
    // before it logs the task line.
    if (session_ == nullptr || sink_ == nullptr) {
        return;
    }
    char prefix[40];
    // The low 32 bits of the sink's address tell the lines of parallel compares apart. The text
    // takes 23 characters and its terminator, well within the buffer.
    std::snprintf(prefix, sizeof prefix,
                  "Synchronize(%08X): ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(sink_)));
    const std::string line = prefix + std::string(text);
    MessageString record;
    // The record points into `line`, so its text is valid just for the duration of the OnLog call.
    record.text = line.c_str();
    record.length = static_cast<int32_t>(line.size());
    record.kind = kind;
    sink_->OnLog(&record, 1, static_cast<int32_t>(RemoteSide()));
}

void SingleServerCompareOperation::Log(int, std::string_view text) {
    LogKind(text, kLogStatus);
}

void SingleServerCompareOperation::OnLog(uint32_t, const MessageString* messages, int32_t count) {
    // A null array is treated as empty, and a message with null text is skipped. A negative length
    // means that the text ends at its NUL.
    for (int32_t i = 0; messages != nullptr && i < count; ++i) {
        const MessageString& m = messages[i];
        if (m.text != nullptr) {
            LogKind(m.length < 0 ? std::string_view(m.text)
                                 : std::string_view(m.text, static_cast<size_t>(m.length)),
                    m.kind);
        }
    }
}

// Takes the next source/target combination; false when the compare is over or another step was
// posted.
bool SingleServerCompareOperation::ChooseCombination() {
    if (taskCursor_ >= profile_.tasks.size()) {
        sink_->OnStatus("Done.");
        reachedEnd_ = true;
        Finish(1);
        return false;
    }
    const SynchronizeTask& task = profile_.tasks[taskCursor_];
    // Reached for a task without sources or without targets. The task is stepped over here, since
    // there is no combination from which AdvanceCursors could move on.
    if (sourceCursor_ >= task.sources.size() || targetCursor_ >= task.targets.size()) {
        sourceCursor_ = targetCursor_ = 0;
        ++taskCursor_;
        Helper()->post(CompareHelperWnd::kNextTask, 0, 0);
        return false;
    }
    const SynchronizeSource& source = task.sources[sourceCursor_];
    const SynchronizeTarget& target = task.targets[targetCursor_];
    // Taken before the cursors move, because AdvanceCursors may already step taskCursor_ to the
    // next task. Advancing ahead of the checks below also means that a skipped combination is not
    // chosen again.
    taskIndex_ = static_cast<int32_t>(taskCursor_);
    const bool remoteSource = !source.sessionPath.empty();
    AdvanceCursors(task);
    initialDirectoryKnown_ = false;
    // True when both sides name a session or neither does. Two local folders give false == false
    // and are skipped, as are two remote ones.
    if (remoteSource == !target.sessionPath.empty()) {
        Fail("A compare needs one local side and one remote side: [" + source.fileObjectPath +
                 "] and [" + target.fileObjectPath + "] are skipped.",
             kTopicWarning, kCompareSkipped);
        Helper()->post(CompareHelperWnd::kNextTask, 0, 0);
        return false;
    }
    return OpenCombination(task, source, target);
}

// The local side turns fastest (the sources for a local source, else the targets), then the
// remote side, then the tasks. Which side is local is taken from the task's first source, for the
// whole task: an order chosen anew per combination could skip a combination of a task whose
// sources differ, or come back to one for ever.
void SingleServerCompareOperation::AdvanceCursors(const SynchronizeTask& task) {
    // With a local first source, two sources and three targets, the pairs come as source/target
    // 0/0, 1/0, 0/1, 1/1, 0/2, 1/2; the next step then wraps both cursors to 0 and moves to the
    // next task.
    const bool remoteSource = !task.sources.empty() && !task.sources.front().sessionPath.empty();
    size_t& fast = remoteSource ? targetCursor_ : sourceCursor_;
    size_t& slow = remoteSource ? sourceCursor_ : targetCursor_;
    const size_t fastCount = remoteSource ? task.targets.size() : task.sources.size();
    const size_t slowCount = remoteSource ? task.sources.size() : task.targets.size();
    if (++fast >= fastCount) {
        fast = 0;
        if (++slow >= slowCount) {
            slow = 0;
            ++taskCursor_;
        }
    }
}

// Fills the state that the later steps read. The order matters: session and entry are obtained
// first, and session_ is set once both exist, so a failure leaves no half-open combination behind.
// Either failure ends the whole compare, not just this combination.
bool SingleServerCompareOperation::OpenCombination(const SynchronizeTask& task,
                                                   const SynchronizeSource& source,
                                                   const SynchronizeTarget& target) {
    const bool remoteSource = !source.sessionPath.empty();
    const std::string& sessionPath = remoteSource ? source.sessionPath : target.sessionPath;
    Session* session = nullptr;
    uint32_t id = 0;
    if (const uint32_t code = sessionCache_->GetSession(sessionPath, session, id, this);
        code != 0) {
        Fail("Invalid session path: " + MaskURLPassword(sessionPath), kTopicWarning, code);
        Finish(1);
        return false;
    }
    const ComparisonEntry* entry = AddEntry(task, source, target, remoteSource, id);
    if (entry == nullptr) {
        Fail("", kTopicWarning, KMQ_E_OUTOFMEMORY);
        Finish(1);
        return false;
    }
    remoteSource_ = remoteSource;
    session_ = session;
    sessionId_ = id;
    sessionPath_ = sessionPath;
    hostAddress_ = session->GetHostAddress();
    localPathText_ = remoteSource ? target.fileObjectPath : source.fileObjectPath;
    remotePathText_ = remoteSource ? source.fileObjectPath : target.fileObjectPath;
    includeSubdirectories_ = source.includeSubdirectories != 0;
    // May yield no connection, or one no longer connected; ConnectCombination tests for both.
    connection_ = sessionCache_->TakeConnection(id);
    LogKind("Task " + std::to_string(taskIndex_ + 1) + ": Source[" + entry->sourcePath +
                "], Target[" + entry->targetPath + "]",
            kLogStatus);
    return true;
}

// Records the combination in the cache and links it to the session cache. The session id goes to
// the remote side alone; MakeTransferItem later reads a target id of 0 as a local target.
ComparisonEntry* SingleServerCompareOperation::AddEntry(const SynchronizeTask& task,
                                                        const SynchronizeSource& source,
                                                        const SynchronizeTarget& target,
                                                        bool remoteSource, uint32_t sessionId) {
    const int32_t index = cache_.AddEntry(taskIndex_);
    ComparisonEntry* entry = cache_.GetEntry(index);
    if (entry == nullptr) {
        return nullptr;
    }
    entryIndex_ = index;
    entry->sessionCache = sessionCache_;
    (remoteSource ? entry->sourceSessionId : entry->targetSessionId) = sessionId;
    entry->taskType = task.type;
    entry->sourcePath = source.fileObjectPath;
    entry->targetPath = target.fileObjectPath;
    return entry;
}

// Decides from the state what comes next, so the order of the tests matters. Refresh comes first,
// because it also has session_ set and would otherwise rebuild the root. An open combination comes
// second: its login is done and its root can be built. Otherwise a new combination is chosen.
void SingleServerCompareOperation::ProcessNextTask() {
    if (!Running()) {
        return;
    }
    if (refreshMode_) {
        PostNextPair();  // the folder to read again is already chosen
        return;
    }
    if (session_ != nullptr) {
        BuildRoot();
        return;
    }
    if (!ChooseCombination()) {
        return;
    }
    // A local path that is not there is told before logging in: it costs no connection. A
    // missing source ends its combination; a missing target, the compare.
    if (const std::string problem = LocalRootProblem(); !problem.empty()) {
        Fail(problem, kTopicWarning, KMQ_E_INVALID_ITEM);
        if (remoteSource_) {
            Finish(1);
        } else {
            EndTask();
        }
        return;
    }
    ConnectCombination();
}

// Brings the combination to a usable connection, whether reused or new. Both routes end in
// OnConnectStatus, which ignores calls outside kConnecting, so the step is set first.
void SingleServerCompareOperation::ConnectCombination() {
    SetStep(Step::kConnecting);
    if (connection_ && connection_->IsConnected()) {
        // A parked connection has had its sink removed by ReleaseCombination and must get it back
        // before any request.
        connection_->SetSink(this, RemoteSide());
        OnConnectStatus(RemoteSide(), 0);
        return;
    }
    const std::string status = "Establishing a connection to " + hostAddress_ + " ...";
    sink_->OnStatus(status.c_str());
    if (const uint32_t code = session_->Connect(connection_, this, RemoteSide());
        code != platform::kWouldBlock) {
        OnConnectStatus(RemoteSide(), code);
    }
}

// Receives progress as well as the final outcome. Zero leads on to the login folder, progress
// codes return and leave the step at kConnecting, and what remains is a failure that ends the
// compare.
void SingleServerCompareOperation::OnConnectStatus(uint32_t cookie, uint32_t code) {
    if (step_ != Step::kConnecting) {
        return;
    }
    if (code == 0) {
        // The folder can already have been announced during login through OnGetCurrentDirectory;
        // asking the server a second time is then unnecessary.
        if (initialDirectoryKnown_) {
            SetStep(Step::kIdle);
            Helper()->post(CompareHelperWnd::kNextTask, 0, 0);
            return;
        }
        SetStep(Step::kLearningDirectory);
        if (const uint32_t pwd = connection_->GetCurrentDirectory(); pwd != platform::kWouldBlock) {
            // An immediate answer carries no path here. The handler then leaves the stored server
            // directory as it is and continues.
            OnGetCurrentDirectory(cookie, pwd, nullptr);
        }
        return;
    }
    if (code == platform::kWouldBlock || code == KMQ_E_LOGGING_IN) {
        return;
    }
    if (code == KMQ_E_CONNECTING) {
        const std::string status = "Establishing a connection to " + hostAddress_ + " ...";
        sink_->OnStatus(status.c_str());
        return;
    }
    if (const char* text = ConnectProgressText(code)) {
        sink_->OnStatus(text);
        return;
    }
    // A cancelled connect keeps its code as the result but reports no failure text.
    if (code == kCompareCancelled) {
        result_ = code;
        PostFinish();
        return;
    }
    sink_->OnStatus("Connection failed.");
    SecretList secrets;
    if (session_ != nullptr) {
        AddSessionSecrets(*session_, secrets);
    }
    // Through a firewall, it is named with what failed, as a manual transfer tells it.
    const std::string firewallFailure =
        session_ == nullptr || IsLoginRefusal(code)
            ? std::string()
            : DescribeSessionFirewallConnectFailure(*session_, code, connection_.get(), secrets);
    // The refusal is tested before the firewall text, which is left empty for refusals, so a wrong
    // login is not described as a failure to connect.
    if (IsLoginRefusal(code)) {
        // In the server's own words, as a manual transfer tells it.
        Fail(LoginRefusalText(connection_.get(), secrets), kTopicCritical, code);
    } else if (!firewallFailure.empty()) {
        Fail(firewallFailure, kTopicCritical, code);
    } else {
        // KMQ_E_CONNECT_REPORTED passes an empty text, so Fail stores the code without a second
        // message.
        Fail(code == KMQ_E_CONNECT_REPORTED ? "" : "Connect failed!", kTopicWarning, code);
    }
    PostFinish();
}

// Serves three situations: a folder announced by the connection at any step, the answer awaited
// while qualifying the root, and the answer awaited after login. The code and step_ tell them
// apart; an answer that fits none is ignored.
void SingleServerCompareOperation::OnGetCurrentDirectory(uint32_t, uint32_t code,
                                                         const char* path) {
    // An announcement records the folder but leaves step_ alone, since the login that caused it
    // may still be running.
    if (code == KMQ_E_CURRENT_DIRECTORY) {
        if (path != nullptr && session_ != nullptr) {
            session_->SetServerDirectory(path);
        }
        initialDirectoryKnown_ = true;
        return;
    }
    if (step_ == Step::kQualifying && code != platform::kWouldBlock) {
        // A failed query is passed on as an empty path, leaving the decision to QualifyRoot.
        QualifyRoot(code == 0 && path != nullptr ? path : "");
        return;
    }
    if (step_ != Step::kLearningDirectory || code == platform::kWouldBlock) {
        return;
    }
    // Failing to learn the login folder is not fatal: the stored directory stays and the compare
    // proceeds.
    if (code == 0 && path != nullptr) {
        session_->SetServerDirectory(path);
    }
    initialDirectoryKnown_ = true;
    SetStep(Step::kIdle);
    Helper()->post(CompareHelperWnd::kNextTask, 0, 0);
}

// Losing the connection ends the compare whatever the step. With code 0 the closing is shown as
// status but no failure text is reported.
void SingleServerCompareOperation::OnDisconnect(uint32_t, uint32_t code) {
    if (!Running()) {
        return;
    }
    sink_->OnStatus("Connection closed by remote server.");
    Fail(code != 0 ? "Connection terminated abnormally." : "", kTopicWarning, code);
    PostFinish();
}

// The root pair of the combination, then its visit.
void SingleServerCompareOperation::BuildRoot() {
    ComparisonEntry* entry = CurrentEntry();
    ComparisonNode* root = entry->root.get();
    root->entry = entry;
    // On false the builder has already closed the combination through EndTask or Finish, and
    // session_ is null by then; going on would dereference it below.
    if (!(remoteSource_ ? BuildRemoteSourceRoot(*entry) : BuildLocalSourceRoot(*entry))) {
        return;
    }
    caseSensitive_ = session_->GetOperatingSystem().IsCaseSensitive();
    root->transferState = ComparisonNode::kStateReported;
    // The root is the sole pair waiting at first, and the walk begins with it. The case rule and
    // transfer settings are in place before the pair step is posted.
    pending_.assign(1, root);
    pendingCursor_ = 0;
    defaultTransferType_ = profile_.defaultTransferType;
    overwriteMode_ = OverwriteModeFromNumber(profile_.overwriteMode);
    PostNextPair();
}

// The local source directory against the remote target path made absolute.
bool SingleServerCompareOperation::BuildLocalSourceRoot(ComparisonEntry& entry) {
    ComparisonNode* root = entry.root.get();
    std::string tried;
    std::unique_ptr<ShellFileObject> local = OpenLocalRoot(entry, tried);
    LocalFindData data;
    // OpenLocalRoot has already turned a single file into its folder plus a mask, so anything that
    // is not a folder at this point cannot be compared.
    if (!local || !entry.GetSourceInformation(local.get(), data) ||
        (data.attributes & kAttributeDirectory) == 0) {
        // Asked again because the path may have vanished during the login. Its text is preferred
        // as it names the cause; the general one serves when the path itself looks fine.
        const std::string problem = LocalRootProblem();
        Fail(problem.empty() ? "Invalid local path: " + tried : problem, kTopicWarning,
             KMQ_E_INVALID_ITEM);
        EndTask();
        return false;
    }
    root->RecordLocal(data);
    root->source = std::move(local);

    std::string remote;
    if (!RemoteRootPath(remote)) {
        // Just this combination is given up; EndTask goes on to the next one.
        Fail("Target path is not fully qualified.", kTopicWarning, kCompareSkipped);
        EndTask();
        return false;
    }
    // SetRootFolder writes into the root's remote object, so an empty one must be in place before
    // that call.
    root->target = std::make_unique<FileAttributes>();
    SetRootFolder(remote);
    root->transferType = 0;
    return true;
}

// The remote source as its path names it, of a kind the server is asked for on the visit;
// a mask as last component leaves its folder. The local target is what its path names now.
bool SingleServerCompareOperation::BuildRemoteSourceRoot(ComparisonEntry& entry) {
    ComparisonNode* root = entry.root.get();
    const OperatingSystem& os = session_->GetOperatingSystem();
    std::string directory;
    std::string name;
    os.SplitPath(remotePathText_, directory, name);
    if (HasWildcard(name)) {
        entry.hasMask = true;
        entry.mask = name;
        // A copy, because `directory` is an output of the same call.
        const std::string folder = directory;
        os.SplitPath(folder, directory, name);
    }
    auto source = std::make_unique<FileAttributes>();  // attributes 0: the kind is not known
    source->SetPath(directory);
    source->SetName(name);
    std::unique_ptr<ShellFileObject> local = OpenLocalPath(localPathText_);
    LocalFindData data;
    if (!local || !entry.GetTargetInformation(local.get(), data)) {
        const std::string problem = LocalRootProblem();
        Fail(problem.empty() ? "Invalid local path: " + localPathText_ : problem, kTopicWarning,
             KMQ_E_INVALID_ITEM);
        // Unlike a missing local source, a missing local target ends the whole compare.
        Finish(1);
        return false;
    }
    root->RecordLocal(data);
    root->source = std::move(source);
    root->target = std::move(local);
    return true;
}

// A source path that ends in a mask or names a file gives its directory, and the name becomes
// the entry's mask. `tried` is the path last tried.
std::unique_ptr<ShellFileObject> SingleServerCompareOperation::OpenLocalRoot(ComparisonEntry& entry,
                                                                             std::string& tried) {
    std::string directory;
    std::string name;
    SplitLocalPath(localPathText_, directory, name);
    tried = localPathText_;
    if (HasWildcard(name)) {
        entry.hasMask = true;
        entry.mask = name;
        tried = directory;
    }
    std::unique_ptr<ShellFileObject> local = OpenLocalPath(tried);
    // Reset for each combination, or a single file compared earlier would affect the next root.
    rootIsFile_ = false;
    rootTriedAsFile_ = false;
    if (local && !entry.hasMask && FileSystemObjectIsFile(local.get())) {
        // A single file is compared as the one entry of its directory that bears its name.
        rootIsFile_ = true;
        entry.hasMask = true;
        entry.mask = name;
        tried = directory;
        local.reset();
        local = OpenLocalPath(tried);
    }
    return local;
}

// Returns an empty string when the path exists and is of a usable kind, else the text to report.
// It runs before login to save a connection, and again when opening the path fails.
std::string SingleServerCompareOperation::LocalRootProblem() const {
    std::string directory;
    std::string name;
    SplitLocalPath(localPathText_, directory, name);
    // Only a local source ends in a mask.
    const std::string path = !remoteSource_ && HasWildcard(name) ? directory : localPathText_;
    std::string absolute;
    if (!AbsoluteLocalPath(path, absolute)) {
        return "Invalid local path: '" + path + "'.";
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a folder passes as a folder and a dangling link is
    // reported as missing.
    if (::stat(absolute.c_str(), &info) != 0) {
        return "Invalid local path: '" + path + "': " + platform::errnoText(errno) + ".";
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
        return "Invalid local path: '" + path + "': it is neither a folder nor a regular file.";
    }
    return {};
}

std::unique_ptr<ShellFileObject> SingleServerCompareOperation::OpenLocalPath(
    std::string_view text) const {
    std::string absolute;
    if (!AbsoluteLocalPath(text, absolute)) {
        return nullptr;
    }
    return CreateFileSystemObjectForPath(absolute);
}

// Without tree detection a relative path is entered by its name and the server then says where
// it is; with it, the path is taken from the login folder. False when no usable path results.
bool SingleServerCompareOperation::RemoteRootPath(std::string& remote) const {
    remote = remotePathText_;
    return !remote.empty() && QualifyRemotePath(remote);
}

// Changes `path` to its absolute form where possible. If that fails, the path is kept as written
// and IsValidPath decides. With tree detection disabled it is accepted unchanged, without any
// check.
bool SingleServerCompareOperation::QualifyRemotePath(std::string& path) const {
    OperatingSystem& os = session_->GetOperatingSystem();
    const bool byName = session_->GetDisableDirectoryTreeDetection();
    if (!byName) {
        std::string made;
        if (os.MakeAbsolutePath(path, session_->GetServerDirectory(), made)) {
            path = made;
        }
    }
    return byName || os.IsValidPath(path);
}

// Stores the path twice: split into folder and name in the root's remote object, and whole in
// remoteDirectory_.
void SingleServerCompareOperation::SetRootFolder(const std::string& path) {
    std::string directory;
    std::string name;
    session_->GetOperatingSystem().SplitPath(path, directory, name);
    auto& remote = static_cast<FileAttributes&>(*CurrentEntry()->root->Remote());
    remote.SetPath(directory);
    remote.SetName(name);
    remoteDirectory_ = path;
}

// Every way out of a combination passes here, so no session stays held: a later Refresh finds
// the operation free and the connection in the cache (dropped instead after a cancel).
void SingleServerCompareOperation::ReleaseCombination(bool park) {
    pending_.clear();
    pendingCursor_ = 0;
    // These point into the combination's pairs and must not outlive it. Clearing the index also
    // drops its name callback.
    current_ = nullptr;
    sizing_ = nullptr;
    index_.Clear();
    if (connection_) {
        // Detached before parking, so that a connection waiting in the cache cannot call this
        // operation.
        connection_->SetSink(nullptr, 0);
        // The connection is closed when parking is not wanted or the cache declines it.
        if (!park || !sessionCache_->ParkConnection(sessionId_, connection_)) {
            connection_.reset();
        }
    }
    // The null session makes the next ProcessNextTask choose a new combination instead of building
    // a root.
    session_ = nullptr;
    sessionId_ = 0;
    sessionPath_.clear();
    localPathText_.clear();
    remotePathText_.clear();
    entryIndex_ = -1;
}

// Ends the current combination but not the compare, which goes on with the next task step. In
// refresh mode there is no next one, so the sink is told at once that the reading is complete.
void SingleServerCompareOperation::EndTask() {
    ReleaseCombination(true);
    if (refreshMode_) {
        refreshMode_ = false;
        step_ = Step::kFinished;  // inert again, as the compare had ended
        sink_->OnRefreshComplete();
        return;
    }
    SetStep(Step::kIdle);
    Helper()->post(CompareHelperWnd::kNextTask, 0, 0);
}

void SingleServerCompareOperation::Finish(int32_t notify) {
    // Makes the end happen once: a finish step still queued when the operation has ended returns
    // here.
    if (!Running()) {
        return;
    }
    step_ = Step::kFinished;
    // Read and cleared before the sink is called, since the sink may start another refresh from
    // its callback.
    const bool refreshing = std::exchange(refreshMode_, false);
    ReleaseCombination(!cancelling_);
    tickTimer_.stop();
    promptTimer_.stop();
    if (notify == 0 || sink_ == nullptr) {
        return;
    }
    // Last: the sink may delete this operation. A refresh cut short ends as a refresh; the
    // compare itself was complete long before.
    if (refreshing) {
        sink_->OnRefreshComplete();
    } else {
        sink_->OnCompareComplete(result_);
    }
}

// Returns 1 when called again while a cancel is in progress, for instance from the sink's
// OnStatus, and 0 otherwise. The sink gets no OnCompareComplete, because Finish is called with 0.
int32_t SingleServerCompareOperation::Cancel() {
    if (session_ == nullptr || !Running()) {
        return 0;
    }
    if (cancelling_) {
        return 1;
    }
    // Finish reads this flag to drop the connection, so it must be set before that call and
    // cleared after it.
    cancelling_ = true;
    result_ = kCompareCancelled;
    sink_->OnStatus("Comparison operation canceled.  Closing connections...");
    // The connection is dropped, not parked. Steps already posted find the operation finished
    // and do nothing.
    Finish(0);
    // Finish(0) returns before notifying the sink, so this object still exists and its members can
    // be used.
    sink_->OnStatus("Comparison operation stopped.");
    cancelling_ = false;
    return 0;
}

void SingleServerCompareOperation::OnTimer(uint32_t id) {
    if (id == kTickTimer && sink_ != nullptr) {
        sink_->OnTick();
    } else if (id == kPromptTimer) {
        AskPostponedType();
    }
}

// Fills an item when the requested direction agrees with the comparison. A pair whose target is
// newer yields nothing for source to target, and equal pairs yield nothing either way. The item
// borrows its objects from the pair tree.
bool SingleServerCompareOperation::MakeTransferItem(ComparisonNode* pair, CompareTransferItem& item,
                                                    int32_t direction) const {
    if (pair == nullptr || pair->entry == nullptr) {
        return false;
    }
    std::string text;
    const uint32_t status = GetComparisonStatus(pair, text);
    const bool forward = direction == kCompareSourceToTarget &&
                         (status == kComparisonSourceOnly || status == kComparisonSourceNewer);
    const bool backward = direction == kCompareTargetToSource &&
                          (status == kComparisonTargetOnly || status == kComparisonTargetNewer);
    if (!forward && !backward) {
        return false;
    }
    const ComparisonEntry& entry = *pair->entry;
    ComparisonNode* parent = pair->parent;
    if (parent == nullptr) {
        return false;  // a root pair is a directory pair, or a file whose parent is not kept
    }
    item = CompareTransferItem();
    // The pair's address serves as id, so it is meaningful as long as the node exists.
    item.itemId = reinterpret_cast<uintptr_t>(pair);
    item.direction = direction;
    if (forward) {
        item.sourceObject = pair->source.get();
        item.sourceSessionId = entry.sourceSessionId;
        // The destination is the parent's object on the opposite side, which exists even when the
        // file itself has no counterpart there.
        item.targetDirectory = parent->target.get();
        item.targetSessionId = entry.targetSessionId;
    } else {
        item.sourceObject = pair->target.get();
        item.sourceSessionId = entry.targetSessionId;
        item.targetDirectory = parent->source.get();
        item.targetSessionId = entry.sourceSessionId;
    }
    if (item.sourceObject == nullptr || item.targetDirectory == nullptr) {
        return false;
    }
    if (entry.root) {
        // What the compare met below its local folder is never followed when written.
        GetFileSystemObjectPath(entry.root->Local().get(), item.localRoot);
    }
    item.transferType = pair->transferType;
    item.defaultType = defaultTransferType_;
    item.rememberedType = rememberedType_;
    item.overwriteMode = overwriteMode_;
    // What is known of the destination is filled in for a server target; a local target has
    // session id 0.
    if (item.targetSessionId != 0) {
        item.target = KnownTargetOf(entry, *pair, forward);
    }
    return true;
}

// Works for pairs with one side missing: the folder flag comes from the source if there is one,
// else from the target. The object pointers remain owned by the pair.
bool SingleServerCompareOperation::GetPairInfo(const ComparisonNode* pair,
                                               ComparePairInfo& info) const {
    if (pair == nullptr || pair->entry == nullptr) {
        return false;
    }
    const ComparisonEntry& entry = *pair->entry;
    LocalFindData data;
    const bool known = pair->source ? entry.GetPairSourceInformation(*pair, data)
                                    : entry.GetPairTargetInformation(*pair, data);
    if (!known) {
        return false;
    }
    info = ComparePairInfo();
    info.directory = (data.attributes & kAttributeDirectory) != 0;
    info.sourceSession = entry.GetSourceSession();
    info.sourceObject = pair->source.get();
    info.sourceSize = pair->sourceSize;
    info.targetSession = entry.GetTargetSession();
    info.targetObject = pair->target.get();
    info.targetSize = pair->targetSize;
    return true;
}

// Stores the new state of a pair and, after a completed transfer, reads its folder again. The
// result tells the caller how far it got: nothing done, state stored, waiting for siblings, or
// reading started.
RefreshResult SingleServerCompareOperation::Refresh(ComparisonNode* pair, int32_t state) {
    // A root folder has no pair above it to read again; a remote source's root, once known to
    // be a file, is read alone.
    const FileAttributes* remote =
        pair != nullptr && pair->entry != nullptr && pair->entry->RemoteSource()
            ? static_cast<const FileAttributes*>(pair->Remote().get())
            : nullptr;
    // BuildRemoteSourceRoot leaves the attributes at 0 until the kind is known, so 0 must not be
    // mistaken for a file.
    const bool alone = remote != nullptr && pair->parent == nullptr && remote->attributes != 0 &&
                       !remote->IsDirectory();
    if (pair == nullptr || pair->entry == nullptr || (pair->parent == nullptr && !alone)) {
        return RefreshResult::kNothing;
    }
    pair->transferState = state;
    if (state != ComparisonNode::kStateTransferredToTarget &&
        state != ComparisonNode::kStateTransferredToSource) {
        return RefreshResult::kStateSet;
    }
    ComparisonNode* folder = alone ? pair : pair->parent;
    // The folder is read once, after its last queued transfer. With three files queued, the first
    // two completions return kSiblingQueued and the third starts the reading.
    for (const auto& sibling : folder->children) {
        if (sibling->transferState == ComparisonNode::kStateQueuedToTarget ||
            sibling->transferState == ComparisonNode::kStateQueuedToSource) {
            return RefreshResult::kSiblingQueued;
        }
    }
    ComparisonEntry* entry = pair->entry;
    Session* session = entry->GetRemoteSession();
    if (Running() || session == nullptr || Helper() == nullptr) {
        // A compare (or another refresh) under way holds the connection and the walk: the state
        // is stored, and nothing is read again.
        return RefreshResult::kStateSet;
    }
    // Restores from the entry what ReleaseCombination cleared when the compare ended, as no
    // combination is chosen in a refresh.
    entryIndex_ = entry->entryIndex;
    taskIndex_ = entry->taskIndex;
    remoteSource_ = entry->RemoteSource();
    session_ = session;
    sessionId_ = entry->RemoteSessionId();
    sessionPath_.clear();
    hostAddress_ = session->GetHostAddress();
    caseSensitive_ = session->GetOperatingSystem().IsCaseSensitive();
    connection_ = sessionCache_->TakeConnection(sessionId_);
    entry->GetRemotePath(folder->Remote().get(), remoteDirectory_);
    currentIsFile_ = false;
    // The walk is given this one folder instead of the root.
    pending_.assign(1, folder);
    pendingCursor_ = 0;
    // Must be set before connecting: a parked connection can complete at once, and ProcessNextTask
    // looks at this flag first. step_ is written directly, since SetStep would not leave
    // kFinished.
    refreshMode_ = true;
    step_ = Step::kIdle;
    ConnectCombination();
    return RefreshResult::kRereading;
}
