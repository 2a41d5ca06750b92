// The sizes step: once a directory pair's listing is read, SIZE for every file on both sides, one
// after the other, in the type the file would move in; then the pairs are reported. When a line of
// the listing could not be read, a local file it did not show is asked for too (in binary, where
// only a missing file gets 550), since its line may be the unread one; so is a local file whose
// name starts with '.' when the listing was asked without "a", which vsftpd and pure-ftpd need
// to show such names.

#include "platform/ErrorNumbers.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/compare/ComparisonStatus.h"
#include "src/operations/compare/SingleServerCompareOperation.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/transfer/TransferOperation.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"

bool SingleServerCompareOperation::ListingHidesDotNames(std::string_view name) const {
    return session_ != nullptr &&
           ListingMayHide(session_->GetOperatingSystem().GetSystemType(), listingFlags_, name);
}

bool SingleServerCompareOperation::ListingMayNotShow(std::string_view name) const {
    return listingUnread_ || ListingHidesDotNames(name);
}

// A file on the local side only, which the server's listing may have hidden.
bool SingleServerCompareOperation::MayBeUnlisted(const ComparisonNode& child) const {
    return child.Local() != nullptr && child.Remote() == nullptr &&
           (child.localAttributes & kAttributeDirectory) == 0 &&
           ListingMayNotShow(LocalObjectName(child.Local()));
}

namespace {
// A file on both sides that may be copied; a pair that is never copied (a file and a folder, a
// local link a copy would write through) is not asked about.
bool Sizable(const ComparisonNode* pair) {
    return pair->Local() != nullptr && pair->Remote() != nullptr && !IsKindConflict(pair) &&
           !LocalLinkBarsPair(pair) && !SourceIsUnresolvedLink(pair) &&
           !static_cast<const FileAttributes&>(*pair->Remote()).IsDirectory();
}
}  // namespace

ComparisonNode* SingleServerCompareOperation::NextPairToSize() {
    if (currentIsFile_) {
        // A file pair is sized once, itself.
        return sizeCursor_++ == 0 && Sizable(current_) ? current_ : nullptr;
    }
    while (sizeCursor_ < current_->children.size()) {
        ComparisonNode* child = current_->children[sizeCursor_++].get();
        if (MayBeUnlisted(*child) || Sizable(child)) {
            return child;
        }
    }
    return nullptr;
}

void SingleServerCompareOperation::RetrieveNextSize(int32_t retry) {
    if (!Running() || session_ == nullptr || current_ == nullptr) {
        return;
    }
    if (retry == 0 || sizing_ == nullptr) {
        sizing_ = NextPairToSize();
    }
    if (sizing_ == nullptr) {
        ReportChildren();
        PostNextPair();
        return;
    }
    if (!sizing_->Remote()) {
        sink_->OnStatus("Retrieving size of file ...");
        SetStep(Step::kSizing);
        const uint32_t code = connection_->GetSize(
            std::string(LocalObjectName(sizing_->Local().get())), 0, kFileBinary);
        if (code != platform::kWouldBlock) {
            OnGetSize(RemoteSide(), code, 0, 0);
        }
        return;
    }
    const std::string& name = static_cast<const FileAttributes&>(*sizing_->Remote()).GetName();
    // The session takes both types, so none is forced: each file's own decides.
    int32_t type = CompareTransferType(environment_, name, rememberedType_, defaultTransferType_);
    if (type == 0) {
        if (environment_.PromptsPostponed()) {
            // Asked once prompts are allowed again; the pair stays the one being sized.
            promptTimer_.start(Helper(), kTickMs);
            sink_->OnWaitForPrompt(1);
            return;
        }
        type = kTransferTypeBinary;  // preselected
        if (!AskTransferType(environment_.Prompts(), name, type, rememberedType_)) {
            environment_.TellUnanswered(TransferTypeQuestion(name));
            result_ = kCompareCancelled;
            Finish(1);
            return;
        }
    }
    sizing_->transferType = type;
    sink_->OnStatus("Retrieving size of file ...");
    SetStep(Step::kSizing);
    const uint32_t flags = type == kTransferTypeASCII ? kFileASCII : kFileBinary;
    if (const uint32_t code = connection_->GetSize(name, 0, flags); code != platform::kWouldBlock) {
        OnGetSize(RemoteSide(), code, 0, 0);
    }
}

void SingleServerCompareOperation::AskPostponedType() {
    if (!Running()) {
        promptTimer_.stop();
        return;
    }
    if (environment_.PromptsPostponed()) {
        sink_->OnWaitForPrompt(1);
        return;
    }
    promptTimer_.stop();
    sink_->OnWaitForPrompt(0);
    RetrieveNextSize(1);
}

void SingleServerCompareOperation::OnGetSize(uint32_t, uint32_t code, uint32_t sizeLow,
                                             uint32_t sizeHigh) {
    if (step_ != Step::kSizing || code == platform::kWouldBlock) {
        return;
    }
    SetStep(Step::kIdle);
    if (sizing_ != nullptr && !sizing_->Remote()) {
        // Only a 550 in binary says the file is missing; a refused SIZE leaves it unknown.
        sizing_->unlistedRemote =
            TargetPresenceOf(KMQ_E_FAILED, code, false) != TargetPresence::Absent;
    } else if (code == 0 && sizing_ != nullptr) {
        sizing_->RemoteSize() = static_cast<int64_t>((uint64_t{sizeHigh} << 32) | sizeLow);
    }
    // A refused SIZE leaves the listed size in force.
    Helper()->post(CompareHelperWnd::kNextSize, 0, 0);
}
