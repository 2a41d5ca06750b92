/*
 * Carries the bookkeeping shared by the steps of a transfer run: the request, the stage, the
 * timers, the prompts, the record of what was written to the target, and the end of the run. A
 * step that settles one item posts kNextItem to the helper target, while a failure that ends
 * everything sets result_ and calls Finish. Initialize must succeed first, since posts and timers
 * go through helper_. Cancelling climbs a ladder of ever harsher closes, driven by a timer. When
 * the run completes, partial uploads noted along the way are removed before the sink hears the
 * result, and the owner may delete the operation at that moment.
 */
#include "src/operations/transfer/TransferOperation.h"

#include <algorithm>
#include <cstdio>

#include "platform/ErrorNumbers.h"
#include "src/connection/interface/ConnectProgressText.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/interface/SendableName.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/transfer/CutUploadRemoval.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/FormatErrorText.h"
#include "src/util/IApp.h"
#include "src/util/IPrompts.h"
#include "src/util/ResultCodes.h"
#include "src/util/SizeFormat.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {
// Clock ticks are 100 ns long. For 29,000,000 ticks the floating constant gives 2.9 s, while the
// integer one gives 2 whole seconds.
constexpr double kTicksPerSecondF = 1e7;
constexpr int64_t kTicksPerWholeSecond = 10000000;
// The system's "already exists" error, as a connection may pass it through.
constexpr uint32_t kErrorAlreadyExists = 183;
}  // namespace

// There is no default case, so a compiler can warn when a stage is added without a name. The "?"
// covers a value outside the enumerators.
const char* TransferStageName(TransferStage stage) {
    switch (stage) {
        case TransferStage::Idle:
            return "Idle";
        case TransferStage::Listing:
            return "Listing";
        case TransferStage::Opening:
            return "Opening";
        case TransferStage::Data:
            return "Data";
        case TransferStage::Checking:
            return "Checking";
        case TransferStage::Permissions:
            return "Permissions";
    }
    return "?";
}

const char* CloseStepName(CloseLadderStep step) {
    switch (step) {
        case CloseLadderStep::None:
            return "None";
        case CloseLadderStep::Begin:
            return "Begin";
        case CloseLadderStep::SendAbort:
            return "SendAbort";
        case CloseLadderStep::AwaitAbort:
            return "AwaitAbort";
        case CloseLadderStep::AwaitForcedClose:
            return "AwaitForcedClose";
        case CloseLadderStep::Destroyed:
            return "Destroyed";
    }
    return "?";
}

TransferOperation::TransferOperation(TransferEnvironment environment, const platform::Clock& clock)
    : environment_(environment), clock_(clock) {}

TransferOperation::~TransferOperation() = default;

// False means there is no message target. Start, PostNextItem and the timers use helper_ without
// checking it, so the run must not go on then.
bool TransferOperation::Initialize(TransferOperationParameters& params) {
    helper_ = TransferHelperWnd::Create(this);
    return helper_ != nullptr;
}

void TransferOperation::TakeRequest(const TransferOperationParameters& params) {
    request_.mode = params.mode;
    id_ = params.id;
    request_.text = params.text;
}

// A non-null remoteOs says that the source items are remote. Every non-null item must then really
// be a FileAttributes, because the cast below is unchecked.
void TransferOperation::TakeItems(const TransferOperationParameters& params,
                                  OperatingSystem* remoteOs) {
    request_.rememberedType = params.rememberedType;
    // The caller's own mode wins over the stored setting. With neither a mode nor a configuration,
    // request_ keeps the mode it already has.
    if (params.overwriteMode) {
        request_.overwriteForAll = *params.overwriteMode;
    } else if (const GlobalConfiguration* config = environment_.Configuration()) {
        // A stored number outside the modes asks, as no mode would answer it.
        request_.overwriteForAll = OverwriteModeFromNumber(config->overwriteAction.GetValue())
                                       .value_or(OverwriteMode::Ask);
    }
    request_.requestedType = params.transferType;
    defaultType_ = params.defaultType;
    for (FileSystemObject* item : params.items) {
        // A null item is left out of the totals but stays in topItems. TakeItemInformation reports
        // and skips such an item when it is handed one.
        if (item == nullptr) {
            continue;
        }
        LocalFindData data;
        bool plain = false;
        if (remoteOs != nullptr) {
            const auto* remote = static_cast<const FileAttributes*>(item);
            plain = remoteOs->GetItemInformation(*remote, data) && data.attributes != 0 &&
                    remoteOs->IsPlainFile(remote);
        } else {
            plain = GetFileSystemObjectInformation(item, data) && data.attributes != 0 &&
                    FileSystemObjectIsFile(item);
        }
        // Only plain files count here, as a folder's contents are not known yet. Two files of 100
        // and 250 bytes beside one folder add 2 to fileCount_ and 350 to totalBytes_.
        if (plain) {
            ++fileCount_;
            totalBytes_ += static_cast<int64_t>(data.size);
        }
    }
    request_.targetObject = params.targetDirectory;
    request_.topItems = params.items;
}

// Built from the request as it stands now, so an overwrite answer given "for all" during the run
// goes back to the caller. Sessions and connections are not filled in here.
TransferOperationParameters TransferOperation::ReturnedParameters() const {
    TransferOperationParameters params(request_.topItems, request_.targetObject);
    params.id = id_;
    params.transferType = request_.requestedType;
    params.rememberedType = request_.rememberedType;
    params.defaultType = defaultType_;
    params.overwriteMode = request_.overwriteForAll;
    params.mode = request_.mode;
    params.text = request_.text;
    return params;
}

// Resets the clocks and the ladder but starts no item. The timer's result is ignored because
// ArmCloseLadder has other ways to climb if it cannot be had.
void TransferOperation::Start() {
    startTime_ = NowTicks();
    activeTime_ = 0;
    segmentStart_ = 0;
    timing_ = false;
    fileNumber_ = 1;
    SetCloseStep(CloseLadderStep::None);
    aborting_ = false;
    SetStage(TransferStage::Idle);
    StartTickTimer();
}

void TransferOperation::TraceChange(const char* what, const char* from, const char* to) const {
    if (trace_) {
        trace_(std::string(what) + ": " + from + " -> " + to);
    }
}

void TransferOperation::SetStage(TransferStage to) {
    if (to != stage_) {
        TraceChange("stage", TransferStageName(stage_), TransferStageName(to));
    }
    stage_ = to;
}

// The time and wait are stored even when the step stays the same, so setting a step again restarts
// its wait. Only a real change is traced.
void TransferOperation::SetCloseStep(CloseLadderStep to, int64_t since, int64_t wait) {
    if (to != closeStep_) {
        TraceChange("close step", CloseStepName(closeStep_), CloseStepName(to));
    }
    closeStep_ = to;
    stepTime_ = since;
    stepWait_ = wait;
}

// The division drops the fraction: 2.9 s counts as 2. A test such as "seconds <= 2" therefore
// holds until three full seconds have passed.
int64_t TransferOperation::CloseStepSeconds() const {
    return (NowTicks() - stepTime_) / kTicksPerWholeSecond;
}

// True only when the login is complete and the caller may take its next step. False means either
// that the answer is still to come or that the run has ended through Finish, so the caller must
// simply return.
bool TransferOperation::ConnectStatusLoggedIn(uint32_t code, const char* connectedText,
                                              const std::string& host) {
    lastActivity_ = NowTicks();
    if (finished_) {
        return false;
    }
    // Progress texts are looked up before the switch, so a code that has one is shown and never
    // reaches the cases below.
    const char* status = code == KMQ_E_CONNECTED && connectedText != nullptr
                             ? connectedText
                             : ConnectProgressText(code);
    if (status != nullptr) {
        sink_->OnStatus(status);
        return false;
    }
    switch (code) {
        case 0:
            return true;
        case platform::kWouldBlock:
        case KMQ_E_LOGGING_IN:
            return false;
        case KMQ_E_CONNECTING: {
            const std::string text = "Establishing a connection to " + host + " ...";
            sink_->OnStatus(text.c_str());
            return false;
        }
        case kTransferCancelled:
            result_ = kTransferCancelled;
            Finish();
            return false;
        default:
            sink_->OnStatus("Connection failed.");
            // This code skips the report, but the run still fails, which is why result_ is set
            // again after the condition.
            if (code != KMQ_E_CONNECT_REPORTED) {
                Fail("Connect failed!", kTopicWarning);
            }
            result_ = kTransferFailed;
            Finish();
            return false;
    }
}

// The cookie is passed to Log as the side the lines belong to. Nothing is written unless a
// configuration exists and has the transfer log switched on.
void TransferOperation::OnLog(uint32_t cookie, const MessageString* messages, int32_t count) {
    const GlobalConfiguration* config = environment_.Configuration();
    if (config == nullptr || config->enableTransferLog.GetValue() == 0 || messages == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        Log(static_cast<int32_t>(cookie), messages[i].text, messages[i].kind, messages[i].length);
    }
}

// One call climbs at most as far as the waits allow, so it has to be called repeatedly. The
// elapsed seconds are read once, before the switch, and belong to the step that was current on
// entry.
void TransferOperation::ClimbCloseLadder() {
    const int64_t seconds = CloseStepSeconds();
    switch (closeStep_) {
        case CloseLadderStep::Begin:
            // The wait is 0 and control falls through, so the abort normally goes out in this same
            // call instead of one tick later.
            SetCloseStep(CloseLadderStep::SendAbort, lastActivity_, 0);
            [[fallthrough]];
        case CloseLadderStep::SendAbort:
            if (seconds < stepWait_) {
                return;
            }
            // The step changes before the abort is sent, so anything called back from inside it
            // already finds AwaitAbort.
            SetCloseStep(CloseLadderStep::AwaitAbort, NowTicks(), 2);
            CloseLadderAbort();
            return;
        case CloseLadderStep::AwaitAbort:
            // With a wait of 2 and whole seconds, the force comes once 3 s have passed. The next
            // step waits for 1 in the same way, which makes 2 s more, so a dead connection is
            // dropped 5 s or more after the abort.
            if (seconds <= stepWait_) {
                return;
            }
            sink_->OnStatus("Graceful closure failed.  Forcing connection closure...");
            CloseLadderForce();
            SetCloseStep(CloseLadderStep::AwaitForcedClose, NowTicks(), 1);
            return;
        case CloseLadderStep::AwaitForcedClose:
            if (seconds <= stepWait_) {
                return;
            }
            sink_->OnStatus("Forceful closure failed.  Destroying remote connection...");
            CloseLadderDrop();
            SetCloseStep(CloseLadderStep::Destroyed);
            [[fallthrough]];
        // With no ladder begun, or with the connection already dropped, nothing is left to wait
        // for and the run ends as cancelled.
        case CloseLadderStep::None:
        case CloseLadderStep::Destroyed:
            EndCancelled();
            return;
    }
}

void TransferOperation::EndCancelled() {
    result_ = kTransferCancelled;
    Finish();
}

bool TransferOperation::StartTickTimer() {
    return tickTimer_.start(helper_.get(), kTickMs);
}

// Three means are tried in turn: the tick timer, a timer of the ladder's own, and a posted
// kCloseStep if no timer can be had. The tick calls CloseStep only while aborting_ is set, and
// that flag is not set here.
void TransferOperation::ArmCloseLadder() {
    SetCloseStep(CloseLadderStep::Begin);
    // The later steps are armed first: the step that follows may end the run, and the owner
    // may delete this operation when told.
    if (!StartTickTimer() && !closeTimer_.start(helper_.get(), kTickMs)) {
        helper_->post(TransferHelperWnd::kCloseStep, 0, 0);
    }
}

void TransferOperation::StartPromptTimer() {
    promptTimer_.start(helper_.get(), kTickMs);
}

void TransferOperation::StopTimers() {
    tickTimer_.stop();
    closeTimer_.stop();
    promptTimer_.stop();
}

int32_t TransferOperation::OnTimer(uint32_t timerId) {
    if (timerId == kTickTimer) {
        // The listing's count is shown once per tick, not per entry.
        if (stage_ == TransferStage::Listing && listedEntries_ != reportedEntries_) {
            // Remembering the count shown keeps an unchanged listing from sending the same status
            // at every tick.
            reportedEntries_ = listedEntries_;
            const std::string count =
                std::to_string(listedEntries_) + " directory entries retrieved.";
            sink_->OnStatus(count.c_str());
        }
        sink_->OnTick();
        // The close step comes last because it may end the run, and the owner may then delete this
        // operation. No member may be touched after it.
        if (aborting_) {
            CloseStep();
        }
    } else if (timerId == kCloseTimer) {
        CloseStep();
    } else if (timerId == kPromptTimer) {
        AskPostponedPrompt();
    }
    return 0;
}

// Answers are dropped when the run is over, when the real answer is still to come, when the stage
// has moved on, or when the code is really the loss of the connection. What remains is read,
// treated as empty, or skipped.
void TransferOperation::OnOpenDirectory(uint32_t cookie, uint32_t code) {
    lastActivity_ = NowTicks();
    if (finished_ || code == platform::kWouldBlock || Stage() != TransferStage::Listing ||
        (code != 0 && FailureIsTheLoss(code))) {
        return;
    }
    if (code == 0) {
        ReadListing();
    } else if (code == KMQ_E_FTP_REPLY(550)) {
        // A 550 is handled like a listing that closed normally without entries, so the folder
        // itself does not count as failed.
        OnCloseDirectory(cookie, 0);
    } else {
        // The directory is closed and the stage reset before the next item is posted, so that item
        // does not start in the Listing stage.
        CloseDirectory();
        SetStage(TransferStage::Idle);
        Fail("Failed to open the directory.\n\nThe directory will not be transferred.",
             kTopicWarning);
        PostNextItem(0);
    }
}

// Turns the verdict on the two file records into the next step. Every branch starts something or
// moves on to another item, so the caller has nothing to do afterwards.
void TransferOperation::DecideOnRecords(int32_t side, OverwriteMode overwrite, bool reconnectResume,
                                        const FileRecord& target, const FileRecord& source) {
    switch (DecideWithRecords(overwrite, reconnectResume, target, source)) {
        case RecordsDecision::OpenFromStart:
            OpenBothEnds(0);
            return;
        case RecordsDecision::Skip:
            Log(side, "Skipping file transfer: target exists", kLogStatus, -1);
            SkipFile();
            return;
        case RecordsDecision::SkipNotOlder:
            Log(side, "Skipping file transfer: target is not older than the source.", kLogStatus,
                -1);
            PostNextItem(0);
            return;
        case RecordsDecision::SkipTimeUnknown:
            Log(side, kUnknownTimeText, kLogStatus, -1);
            PostNextItem(0);
            return;
        // The records alone do not settle it, so the choice waits until the sizes have been asked
        // for.
        case RecordsDecision::AskSize:
            AskSizes();
            return;
    }
}

// The source is only read, so the last three arguments matter for the target alone. With an
// existing target and a mode other than Always, offset 0 gives kFileExisting and offset 4096 adds
// kFileResume. In all other cases the target gets a plain upload.
uint32_t TransferOperation::FileOpenFlags(bool source, bool ascii, bool targetExists,
                                          OverwriteMode overwrite, int64_t offset) {
    uint32_t flags = ascii ? kFileASCII : kFileBinary;
    if (source) {
        return flags | kFileRead;
    }
    flags |= kFileUpload;
    if (targetExists && overwrite != OverwriteMode::Always) {
        flags |= offset == 0 ? kFileExisting : (kFileResume | kFileExisting);
    }
    return flags;
}

// The times and their precision stay 0 when the listing supplies none, while the size is always
// filled in.
FileRecord TransferOperation::ListedRecord(const FileAttributes& attributes) {
    FileRecord record{true, static_cast<int64_t>(attributes.size), 0, 0, 0};
    LocalFindData data;
    if (attributes.GetFindData(data)) {
        record.creationTime = data.creationTime;
        record.lastAccessTime = data.lastAccessTime;
        record.lastWriteTime = data.lastWriteTime;
        record.lastWritePrecision = data.lastWritePrecision;
    }
    return record;
}

// On false the run has already been finished, so the caller must return at once. This only tests
// the count; reconnectsThisFile_ is not raised here.
bool TransferOperation::MayReconnect(bool insideFolderEnteredByName) {
    int32_t attempts = 0;
    if (GlobalConfiguration* config = environment_.Configuration()) {
        attempts = config->retryAttempts.GetValue();
    }
    // At least one reconnect is allowed, even with a setting of 0 or no configuration. With a
    // setting of 3, counts 0, 1 and 2 pass and 3 ends the run.
    if (reconnectsThisFile_ >= std::max(attempts, 1)) {
        result_ = kTransferFailed;
        Finish();
        return false;
    }
    if (insideFolderEnteredByName) {
        // A new login starts outside the folders entered by name; the walk cannot find its way
        // back, and files would land in the wrong folder.
        Fail("The connection was lost inside a folder entered by name.\n\nTerminating transfer.",
             kTopicCritical);
        Finish();
        return false;
    }
    return true;
}

// Drops the previous file's record without noting a partial copy. A cut upload must go through
// TargetGivenUp first, or CompleteRun will not know to remove it.
void TransferOperation::NewFile() {
    reconnectsThisFile_ = 0;
    restartFailed_ = false;
    record_ = TargetRecord{};
    recordBeforeWrite_ = TargetRecord{};
    targetDirectory_.clear();
    targetName_.clear();
}

// LocalTargetOpened and RemoteTargetTaken build the target's record from these two values, so they
// must be noted before the target is opened.
void TransferOperation::NoteFileSource(int64_t offset, const SourceVersion& version) {
    openingOffset_ = offset;
    openingSource_ = version;
}

// While nothing has been written there is no partial copy that must match the source, so any
// version will do.
bool TransferOperation::SourceUnchanged(const SourceVersion& now) const {
    return !record_.written || SameSourceSince(record_.source, now);
}

// Works on a copy, so asking changes nothing. The larger position counts: a record of 4096 with
// 10000 written by now is judged as 10000. A non-empty target name marks a remote target.
int64_t TransferOperation::ResumeOffsetNow(int64_t sizeNow) const {
    TargetRecord record = record_;
    record.writtenUpTo = std::max(record.writtenUpTo, WrittenUpToNow());
    return ResumeOffsetAfterLoss(record, !targetName_.empty(), sizeNow);
}

// A local open needs no server reply, so the write counts as acknowledged at once and
// TargetWriteNotTaken has nothing to undo.
void TransferOperation::LocalTargetOpened() {
    recordBeforeWrite_ = record_;
    writeUnanswered_ = false;
    record_ = WriteTaken(record_, KnownTarget{}, openingOffset_, openingSource_, true);
}

void TransferOperation::RemoteTargetTaken(const std::string& directory, const std::string& name,
                                          const KnownTarget& heldNow, bool acknowledged) {
    targetDirectory_ = directory;
    targetName_ = name;
    // The old record is saved before it is replaced. If the server then refuses the write,
    // TargetWriteNotTaken puts it back, and what an earlier attempt wrote stays known.
    recordBeforeWrite_ = record_;
    writeUnanswered_ = !acknowledged;
    record_ = WriteTaken(record_, heldNow, openingOffset_, openingSource_, acknowledged);
}

void TransferOperation::TargetWriteAcknowledged() {
    record_.acknowledged = true;
    writeUnanswered_ = false;
}

// Rolls back only while the write is unanswered. After an acknowledgement, or on a second call,
// the record stays as it is.
void TransferOperation::TargetWriteNotTaken() {
    if (writeUnanswered_) {
        record_ = recordBeforeWrite_;
    }
    writeUnanswered_ = false;
}

void TransferOperation::TargetWhole() {
    record_.whole = true;
    // An earlier attempt at the same path may have been noted as cut. Without this, CompleteRun
    // would have the now complete file removed.
    std::erase_if(cutTargets_, [this](const CutTarget& cut) {
        return cut.directory == targetDirectory_ && cut.name == targetName_;
    });
}

void TransferOperation::TargetGivenUp() {
    // Only a remote copy that was begun and not completed is noted, since local targets leave
    // targetName_ empty. The record is cleared below, so a second call adds nothing.
    if (record_.written && !record_.whole && !targetName_.empty()) {
        record_.writtenUpTo = std::max(record_.writtenUpTo, WrittenUpToNow());
        cutTargets_.push_back(CutTarget{targetDirectory_, targetName_, record_});
    }
    record_ = TargetRecord{};
    recordBeforeWrite_ = TargetRecord{};
    writeUnanswered_ = false;
}

// The stage is set first because OnGetSize may run inside this call. A code known at once is
// handed over with sizes of 0, so immediate and later answers meet in the same handler.
void TransferOperation::CheckStoredSize(Connection& target, int32_t side, const std::string& name) {
    SetStage(TransferStage::Checking);
    const uint32_t code = target.GetSize(name, 0, kFileBinary);
    if (code != platform::kWouldBlock) {
        OnGetSize(static_cast<uint32_t>(side), code, 0, 0);
    }
}

void TransferOperation::StoredSizeAnswered(uint32_t code, int64_t stored, int64_t sourceSize,
                                           int64_t offset, const std::string& targetPath) {
    SetStage(TransferStage::Idle);
    const std::string sizes = std::to_string(stored) + " of " + std::to_string(sourceSize) +
                              " bytes of '" + targetPath + "'";
    switch (StoredUploadVerdict(code, stored, sourceSize, offset)) {
        case StoredUpload::Whole:
            FileWhole();
            return;
        case StoredUpload::Cut:
            // The server holds less than was sent, so the bytes cannot count as delivered.
            // CompleteRun also reads this flag to tell whether the removal has commands to send.
            record_.allSent = false;
            ResumeCutFile("File transfer ended early: the server holds " + sizes + ".");
            return;
        case StoredUpload::RestartFailed:
            record_.allSent = false;
            // Noted before the file is resumed, so the new attempt already knows that this server
            // did not honour the restart position.
            NoteRestartFailed();
            ResumeCutFile("The server did not resume where it was asked to: it holds " + sizes +
                          ".  The file is sent again from its start.");
            return;
    }
}

// The failure is provisional: LossMended takes it back if the reconnect succeeds. The furthest
// written position is kept now, and it never moves backwards.
void TransferOperation::NoteLoss() {
    result_ = kTransferFailed;
    if (record_.written) {
        record_.writtenUpTo = std::max(record_.writtenUpTo, WrittenUpToNow());
    }
}

void TransferOperation::LossMended() {
    // Goes back to the result as it was when this item was posted, not to success. If item 2
    // failed and the loss during item 3 is mended, the run still counts as failed.
    result_ = resultBeforeItem_;
    lastErrorText_.clear();
}

// The server's own words come first. The fixed texts serve only when there is no connection or its
// last reply is empty.
std::string TransferOperation::RefusalReply(uint32_t code, Connection* connection) {
    std::string text;
    if (connection != nullptr) {
        connection->GetLastReplyText(text);
    }
    if (text.empty()) {
        text = code == KMQ_E_FTP_REPLY(550) ? "Permission denied."
                                            : "Server error could not be determined.";
    }
    return text;
}

void TransferOperation::FailFileRefused(const std::string& remotePath, const std::string& reply) {
    // In a tree, the reply alone does not say which file it refused.
    Fail("File could not be opened by server.\n\n" + remotePath + "\n\n" + reply +
             "\n\nThe file will not be transferred.",
         kTopicWarning);
}

// Reports and marks the run as failed, but neither posts nor finishes. The caller must follow with
// PostNextItem to skip the item or with Finish to stop.
void TransferOperation::Fail(const std::string& text, int32_t topic) {
    ReportCode(topic, KMQ_E_TEXT, {std::string_view(text)});
    result_ = kTransferFailed;
}

// An empty result means that nobody answered and the run has already ended as cancelled, so the
// caller must return without touching the file.
std::optional<OverwriteMode> TransferOperation::AskOverwrite(uint32_t choices, bool resumePossible,
                                                             bool inLevel,
                                                             const std::string& targetName,
                                                             const std::string& targetPath) {
    IPrompts* prompts = environment_.Prompts();
    // One lone file has no others for an answer to cover, so the prompt is told whether several
    // are possible: more than one top item, or an item inside a folder.
    const bool several = inLevel || request_.topItems.size() > 1;
    int action = 0;
    bool forAll = false;
    if (prompts == nullptr ||
        prompts->ConfirmOverwrite(action, choices, forAll, several, targetName) != 1) {
        EndUnanswered("Whether to overwrite '" + targetPath + "'");
        return std::nullopt;
    }
    const OverwriteMode overwrite = OverwriteFromAnswer(action, resumePossible);
    if (forAll) {
        request_.overwriteForAll = overwrite;
    }
    return overwrite;
}

// Each false return has already posted the next item. The caller must only return, as a second
// post would skip an item.
bool TransferOperation::TakeItemInformation(FileSystemObject* item, OperatingSystem* remoteOs,
                                            bool relative, LocalFindData& info) {
    if (item == nullptr) {
        Fail("Internal error: invalid source item specified.  It will be skipped.", kTopicWarning);
        PostNextItem(0);
        return false;
    }
    const bool known = remoteOs != nullptr
                           ? remoteOs->GetItemInformation(*static_cast<FileAttributes*>(item), info)
                           : GetFileSystemObjectInformation(item, info);
    if (!known) {
        Fail("Failed to retrieve information on the source item.  It will be skipped.",
             kTopicWarning);
        PostNextItem(0);
        return false;
    }
    if (const std::string unsendable = UnsendableNameText(info.fileName); !unsendable.empty()) {
        // No reply of the server is to blame.
        LogFailure(kSideSource, "Skipping transfer: " + unsendable, kLogStatus);
        // LogFailure does not touch result_, so it is set here, and before the post, because
        // PostNextItem keeps a copy of it.
        result_ = kTransferFailed;
        PostNextItem(0);
        return false;
    }
    if (remoteOs != nullptr && IsUnresolvedLink(info.attributes)) {
        std::string path = info.fileName;
        if (!relative) {
            remoteOs->GetFullPath(*static_cast<FileAttributes*>(item), path);
        }
        LogFailure(kSideSource, "Skipping transfer: unresolved link '" + path + "'.", kLogStatus);
        result_ = kTransferFailed;
        PostNextItem(0);
        return false;
    }
    return true;
}

// True means that the question is put off and the caller must leave its step; ReplayPrompt takes
// it up later. Only one pending kind is held, so a second would replace the first.
bool TransferOperation::PostponePrompt(PendingPrompt kind) {
    if (!environment_.PromptsPostponed()) {
        return false;
    }
    pendingPrompt_ = kind;
    StartPromptTimer();
    sink_->OnWaitForPrompt(1);
    return true;
}

void TransferOperation::AskPostponedPrompt() {
    if (finished_ || aborting_ || pendingPrompt_ == PendingPrompt::None) {
        StopPromptTimer();
        return;
    }
    if (environment_.PromptsPostponed()) {
        sink_->OnWaitForPrompt(1);
        return;
    }
    StopPromptTimer();
    sink_->OnWaitForPrompt(0);
    const PendingPrompt kind = pendingPrompt_;
    // Cleared before the replay, since the replayed step may postpone its prompt again and set
    // this anew. Clearing it afterwards would lose that question.
    pendingPrompt_ = PendingPrompt::None;
    ReplayPrompt(kind);
}

void TransferOperation::EndUnanswered(const std::string& question) {
    environment_.TellUnanswered(question);
    result_ = kTransferCancelled;
    Finish();
}

// False has two meanings, a prompt put off until later or a run ended for want of an answer. In
// both cases the caller must stop here.
bool TransferOperation::SettleTransferType(int32_t& transferType, const std::string& sourceName) {
    if (const int32_t settled = SettledTransferType(transferType, request_.rememberedType)) {
        transferType = settled;
        return true;
    }
    if (PostponePrompt(PendingPrompt::TransferType)) {
        return false;
    }
    if (!AskTransferType(environment_.Prompts(), sourceName, transferType,
                         request_.rememberedType)) {
        EndUnanswered(TransferTypeQuestion(sourceName));
        return false;
    }
    return true;
}

void TransferOperation::DirectoryNotMade(uint32_t code, const std::string& directory,
                                         Connection* connection) {
    result_ = kTransferFailed;
    // The folder and the server's own words for the refusal of its MKD.
    std::string reply;
    if (connection != nullptr) {
        connection->GetLastReplyText(reply);
    }
    const std::string what = "\n\n" + directory + "\n\n" + (reply.empty() ? "" : reply + "\n\n");
    // These two codes concern this one folder, so only it is skipped. Any other failure ends the
    // whole run.
    if (code == KMQ_E_FTP_REPLY(550) || code == kErrorAlreadyExists) {
        Fail("Permission to create the destination directory was denied by the FTP server." + what +
                 "The directory will not be transferred.",
             kTopicWarning);
        PostNextItem(0);
    } else {
        FailRun("Failed to create the destination directory." + what +
                    "The transfer must be terminated.",
                kTopicWarning);
    }
}

void TransferOperation::FailRun(const std::string& text, int32_t topic) {
    Fail(text, topic);
    Finish();
}

void TransferOperation::FailWalkFull(const FileOperationDirectoryList& list) {
    Fail("Stopped: " + WalkBudgetText(list) + ".\nTerminating transfer.", kTopicCritical);
    // Must follow Fail, which sets kTransferFailed and would overwrite the more exact code.
    result_ = KMQ_E_OUTOFMEMORY;
    Finish();
}

// On success, level is moved to the new entry. On false the level is unchanged and the next item
// has already been posted.
bool TransferOperation::EnterDirectoryLevel(
    FileOperationDirectoryList& list, int32_t& level, FileSystemObject* item,
    const std::string& name, int32_t side, const std::string& sourcePath,
    const std::function<void(std::string&, const std::string&)>& appendName) {
    if (level >= kMaxTreeDepth) {
        result_ = kTransferFailed;
        LogFailure(side, "Skipping transfer: directory tree too deep at '" + sourcePath + "'.",
                   kLogStatus);
        PostNextItem(0);
        return false;
    }
    std::string relative;
    if (const std::string* current = list.GetLevelPath(level)) {
        // The parent's path is copied, so the name appended below does not alter the level the
        // walk returns to. The caller supplies the joining rule, as the sides may separate names
        // differently.
        relative = *current;
    }
    appendName(relative, name);
    int32_t index = 0;
    list.PushLevel(item, relative, index);
    level = index;
    return true;
}

// Writes the text to the log and to the report but leaves result_ alone; callers that count it as
// a failure set that themselves.
void TransferOperation::LogFailure(int32_t side, const std::string& text, int32_t kind) {
    Log(side, text.c_str(), kind, -1);
    ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(text)});
}

// Does not move the run on; the caller decides what follows.
void TransferOperation::FailFolderNotEntered(int32_t side, const std::string& folder,
                                             Connection* connection) {
    std::string reply;
    if (connection != nullptr) {
        connection->GetLastReplyText(reply);
    }
    result_ = kTransferFailed;
    LogFailure(side,
               "Skipping transfer: the remote folder '" + folder + "' could not be entered" +
                   (reply.empty() ? std::string(".") : ": " + reply),
               kLogStatus);
}

void TransferOperation::PostNextItem(int32_t retry) {
    // This is the state LossMended returns to. A failure of the item just left must be in result_
    // before this call, or a later mended loss would wipe it out.
    resultBeforeItem_ = result_;
    helper_->post(TransferHelperWnd::kNextItem, 0, retry);
}

int64_t TransferOperation::NowTicks() const {
    return static_cast<int64_t>(clock_.fileTimeNow());
}

// The parameters are taken by value because they may have to outlive this call while the removal
// runs. The sink is told either here at once or later by CutUploadsRemoved.
void TransferOperation::CompleteRun(TransferOperationParameters params, uint32_t result) {
    TargetGivenUp();
    if (cutTargets_.empty() || params.targetSession == nullptr || !helper_) {
        sink_->OnTransferComplete(&params, result);
        return;
    }
    // An upload whose bytes were all sent does not by itself make it necessary to drop a
    // connection that still owes a size answer.
    const bool commandsDue = std::any_of(cutTargets_.begin(), cutTargets_.end(),
                                         [](const CutTarget& cut) { return !cut.record.allSent; });
    if (Stage() == TransferStage::Checking && commandsDue && params.targetConnection) {
        // Stopped while the stored size is asked: that answer is still to come, and the removal
        // would take it for the answer to its own first command. It logs in anew.
        params.targetConnection->Disconnect(true);
    }
    heldResult_ = result;
    // The removal works on the session held in these parameters, so they must stay in place until
    // it is gone.
    heldParams_ = std::make_unique<TransferOperationParameters>(std::move(params));
    auto log = [this](const std::string& text, int32_t kind) {
        Log(kSideTarget, text.c_str(), kind, -1);
    };
    auto protocol = [this](const MessageString* lines, int32_t count) {
        OnLog(kSideTarget, lines, count);
    };
    // Posted: the removal may end inside its own calls, and the owner may delete this operation
    // when it hears the result.
    auto done = [this] { helper_->post(TransferHelperWnd::kCutUploadsRemoved, 0, 0); };
    removal_ = std::make_unique<CutUploadRemoval>(
        *heldParams_->targetSession, std::move(heldParams_->targetConnection), kSideTarget,
        std::move(log), std::move(protocol), std::move(done));
    removal_->Start(std::move(cutTargets_));
}

void TransferOperation::CutUploadsRemoved() {
    // A message that comes again, or without a removal under way, finds nothing held and does
    // nothing.
    if (!removal_ || !heldParams_) {
        return;
    }
    heldParams_->targetConnection = removal_->TakeConnection();
    removal_.reset();
    // A local owner keeps the parameters alive through the call even if this operation is deleted
    // inside it.
    std::unique_ptr<TransferOperationParameters> params = std::move(heldParams_);
    // The owner may delete this operation inside the call: nothing is touched after it.
    sink_->OnTransferComplete(params.get(), heldResult_);
}

// A running segment must be paused first, because its start is overwritten here and its time would
// not be added.
void TransferOperation::ResumeTiming() {
    segmentStart_ = NowTicks();
    timing_ = true;
}

void TransferOperation::PauseTiming() {
    // Two segments of 3 s and 2 s with a break between them add up to 5 s. Pausing twice adds
    // nothing the second time.
    if (timing_) {
        activeTime_ += NowTicks() - segmentStart_;
    }
    timing_ = false;
}

// The file's bytes move into the total and are zeroed, so they are not counted twice.
// LogTransferSummary reads fileBytes_ and must therefore run before this.
void TransferOperation::FileCompleted() {
    ++fileNumber_;
    doneBytes_ += fileBytes_;
    fileBytes_ = 0;
}

// The result is in days and includes pauses: 43,200 seconds after the start it is 0.5.
double TransferOperation::GetElapsedTime() const {
    return static_cast<double>(NowTicks() - startTime_) / kTicksPerSecondF / 86400.0;
}

double TransferOperation::GetActiveSeconds() const {
    int64_t ticks = activeTime_;
    if (timing_) {
        ticks += NowTicks() - segmentStart_;
    }
    return static_cast<double>(ticks) / kTicksPerSecondF;
}

double TransferOperation::GetRate() const {
    const double seconds = GetActiveSeconds();
    // Bytes per second of active time. Before any time has been counted the rate is 0, which
    // avoids a division by zero.
    return seconds > 0 ? static_cast<double>(movedBytes_) / seconds : 0.0;
}

std::string TransferOperation::FormatLogLine(const char* prefix, const char* text,
                                             int32_t length) const {
    char head[64];
    // The low 32 bits of the sink's address serve as a tag that helps tell apart the lines of
    // operations running side by side.
    std::snprintf(head, sizeof head, "%s(%08X): ", prefix,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(sink_)));
    std::string line(head);
    // A negative length means that the text ends at its null character; otherwise exactly that
    // many bytes are taken.
    line.append(text, length < 0 ? std::char_traits<char>::length(text) : size_t(length));
    return line;
}

std::string TransferOperation::ConnectionLossText(uint32_t code, Connection* connection) {
    std::string text;
    // Where this side closed it, the reason says more than the code (a flood is no time-out).
    if (connection != nullptr) {
        connection->GetCloseReason(text);
    }
    if (!text.empty()) {
        return "Connection terminated abnormally (" + ResultCodeHex(code) + ").\n\n" + text;
    }
    // These two codes say only that the connection is gone, so the server's last words are tried
    // instead of an error text.
    if (code != 0 && code != KMQ_E_NOT_CONNECTED) {
        FormatErrorText(code, text);
    } else if (connection != nullptr) {
        // A server that says why it closes (421) is quoted; any other last reply belongs to an
        // earlier step, not to the close.
        connection->GetLastReplyText(text);
        // Tests whether the reply begins with 421; the same digits further on do not count.
        if (text.rfind("421", 0) != 0) {
            text = "The server closed the connection.";
        }
    }
    if (text.empty()) {
        text = "<no information available>";
    }
    return "Connection terminated abnormally (" + ResultCodeHex(code) + ").\n\n" + text;
}

void TransferOperation::LogConnectionLoss(int32_t side, uint32_t code, Connection* connection) {
    lastErrorText_ = ConnectionLossText(code, connection);
    // A log record is one line: the report's paragraph break becomes a blank.
    std::string line = lastErrorText_;
    // Each pair of line breaks becomes one blank, and the search goes on from there. Single breaks
    // are left alone, and lastErrorText_ keeps its paragraphs.
    for (size_t at = line.find("\n\n"); at != std::string::npos; at = line.find("\n\n", at)) {
        line.replace(at, 2, " ");
    }
    Log(side, line.c_str(), kLogWarning, -1);
}

void TransferOperation::LogTransferSummary(int32_t side) {
    // Measured from the start of the current segment, so time before a pause is not included.
    const double t = static_cast<double>(NowTicks() - segmentStart_) / kTicksPerSecondF;
    char rate[64] = "";
    // 2,097,152 bytes in 4 s give 512.00 KB/s. When no time has passed the rate is left out of the
    // line.
    if (t > 0) {
        std::snprintf(rate, sizeof rate, " (%.2f KB/s)",
                      static_cast<double>(fileBytes_) / t / 1024.0);
    }
    int32_t style = 0;
    if (const GlobalConfiguration* config = environment_.Configuration()) {
        style = config->transferViewNumberStyle.GetValue();
    }
    std::string bytesText;
    std::string sizeText;
    FormatFileSize(fileBytes_, bytesText, style, " bytes");
    FormatFileSize(fileSize_, sizeText, style, " bytes");
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", t);
    std::string line = bytesText;
    // The full size is named only when it differs from the bytes moved, as after a resumed or cut
    // transfer.
    if (fileBytes_ != fileSize_) {
        line += " (of " + sizeText + ")";
    }
    line += std::string(" transferred in ") + seconds + " seconds" + rate + ".";
    Log(side, line.c_str(), kLogStatus, -1);
}
