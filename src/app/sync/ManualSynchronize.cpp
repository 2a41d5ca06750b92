#include "src/app/sync/ManualSynchronize.h"

#include <cstdio>
#include <string>

#include "src/app/OperationLogLines.h"
#include "src/connection/session/URL.h"
#include "src/operations/compare/ComparisonStatus.h"
#include "src/operations/compare/SingleServerCompareOperation.h"
#include "src/operations/queue/TransferQueue.h"
#include "src/store/SynchronizeProfile.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/URLPasswordMask.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

// Classification bits of a compared pair.
constexpr uint32_t kSourceOnly = 2;
constexpr uint32_t kTargetOnly = 4;
constexpr uint32_t kSourceNewer = 8;
constexpr uint32_t kTargetNewer = 16;

TransferQueueItem QueueItemOf(const CompareTransferItem& made) {
    TransferQueueItem item;
    item.itemId = made.itemId;
    item.direction = made.direction;
    item.sourceSessionId = made.sourceSessionId;
    item.sourceObject = made.sourceObject;
    item.targetSessionId = made.targetSessionId;
    item.targetDirectory = made.targetDirectory;
    item.localRoot = made.localRoot;
    item.transferType = made.transferType;
    item.defaultType = made.defaultType;
    item.rememberedType = made.rememberedType;
    item.overwriteMode = made.overwriteMode;
    item.knownTarget = made.target;
    return item;
}

}  // namespace

int32_t SynchronizeCopyDirection(int32_t direction, uint32_t status) {
    const bool toTarget = status == kSourceOnly || status == kSourceNewer;
    const bool toSource = status == kTargetOnly || status == kTargetNewer;
    // Identical (1) and unclassified (0) pairs match neither: they are never copied.
    switch (direction) {
        case SynchronizeTask::kUpload:
            return toTarget ? kQueueSourceToTarget : 0;
        case SynchronizeTask::kDownload:
            return toSource ? kQueueTargetToSource : 0;
        case SynchronizeTask::kBothWays:
            return toTarget ? kQueueSourceToTarget : toSource ? kQueueTargetToSource : 0;
        default:
            return 0;
    }
}

ManualSynchronize::ManualSynchronize(IManualOperationSink& sink, IApp* app, uint32_t number)
    : sink_(sink), app_(app), number_(number), cache_(ids_, "", app) {}

ManualSynchronize::~ManualSynchronize() {
    queue_.reset();
    compare_.reset();
}

bool ManualSynchronize::Start(const SynchronizeProfile& profile) {
    if (profile.tasks.empty()) {
        return false;
    }
    const SynchronizeTask& task = profile.tasks.front();
    const std::string target = task.targets.empty() ? std::string() : task.targets[0].sessionPath;
    std::string_view named = target;
    while (!named.empty() && named.front() == '/') {
        named.remove_prefix(1);
    }
    if (IsURL(named)) {
        // It would only be looked up as a folder of that name, and echoed with its password.
        const std::string text = "A session path is not a URL: " + MaskURLPassword(named) +
                                 ".  /QuickSync takes a session stored in the session "
                                 "database (/S \"/Folder/Session\").";
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(text)});
        return false;
    }
    direction_ = profile.tasks.front().type;
    compare_ = std::make_unique<SingleServerCompareOperation>(&cache_, TransferEnvironment(app_));
    if (!compare_->SetProfile(profile)) {
        return false;
    }
    queue_ = std::make_unique<TransferQueue>(cache_, TransferEnvironment(app_));
    if (!queue_->CreateHelperWindow()) {
        return false;
    }
    compare_->SetSink(this);
    queue_->SetSink(this);
    char number[16];
    std::snprintf(number, sizeof number, "%05lu", static_cast<unsigned long>(number_));
    sink_.OnOperationMessage(FormatLogPrefix(number_) + ": Session " + number +
                             " established for synchronize with " + MaskURLPassword(target));
    return true;
}

void ManualSynchronize::StartCompare() {
    stage_ = Stage::Comparing;
    compare_->Start();
}

bool ManualSynchronize::Abort() {
    if (stage_ == Stage::Comparing) {
        // The compare stops at once and reports nothing more; the run ends here.
        compare_->Cancel();
        Complete(KMQ_E_CANCELLED);
        return true;
    }
    if (stage_ == Stage::Copying) {
        // The running copy is aborted as a manual transfer is; the queue then completes.
        queue_->Cancel();
        return true;
    }
    return false;
}

void ManualSynchronize::OnLog(const MessageString* records, int32_t count, int32_t) {
    if (records == nullptr || count <= 0) {
        return;
    }
    // A server may echo a secret it was sent (a password in its 530 reply).
    SecretList secrets;
    cache_.AddSecrets(secrets);
    sink_.OnOperationMessage(FormatLogLines(records, count, number_, secrets));
}

void ManualSynchronize::LogText(const std::string& text) {
    const MessageString record = MessageOf(text, 4);
    OnLog(&record, 1, 2);
}

void ManualSynchronize::OnPairCompared(ComparisonNode* pair) {
    if (stage_ != Stage::Comparing) {
        return;
    }
    std::string text;
    const int32_t way = SynchronizeCopyDirection(direction_, GetComparisonStatus(pair, text));
    if (way == 0) {
        return;
    }
    CompareTransferItem made;
    if (compare_->MakeTransferItem(pair, made, way)) {
        queue_->AddItem(QueueItemOf(made));
        ++queued_;
    }
}

void ManualSynchronize::OnCompareComplete(uint32_t result) {
    if (stage_ != Stage::Comparing) {
        return;
    }
    // Pairs skipped by a compare that went to its end (a file facing a folder, a folder that
    // could not be listed) keep nothing else from being copied; the run still ends with the
    // failure. A compare cut short copies nothing.
    if (result != 0 && !compare_->ReachedEnd()) {
        Complete(result);
        return;
    }
    compareResult_ = result;
    LogText(queued_ != 0  ? std::to_string(queued_) + " item(s) to transfer."
            : result == 0 ? std::string("Nothing to transfer: both sides are in step.")
                          : std::string("Nothing else to transfer: the entries reported were "
                                        "skipped."));
    stage_ = Stage::Copying;
    if (!queue_->Start()) {
        Complete(KMQ_E_OPERATION_FAILED);
    }
}

void ManualSynchronize::OnQueueComplete(uint32_t result) {
    if (stage_ == Stage::Copying) {
        Complete(result != 0 ? result : compareResult_);
    }
}

void ManualSynchronize::Complete(uint32_t result) {
    if (stage_ == Stage::Complete) {
        return;
    }
    stage_ = Stage::Complete;
    // The application destroys this object later, from its loop.
    sink_.OnOperationComplete(result);
}
