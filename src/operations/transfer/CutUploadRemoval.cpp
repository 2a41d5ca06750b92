/*
 * Works through a list of partial uploads one at a time, as a state machine driven by connection
 * callbacks. Each request sets step_ first; an answer other than kWouldBlock is handed straight to
 * the callback that would otherwise receive it later, so both cases share one path. A callback
 * that does not match step_ is ignored. next_ marks the current target and moves on once its fate
 * is settled or its folder or deletion has been answered. Every route ends in Finish, which runs
 * the done callback.
 */
#include "src/operations/transfer/CutUploadRemoval.h"

#include "platform/ErrorNumbers.h"
#include "src/connection/interface/ConnectProgressText.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/session/Session.h"
#include "src/operations/transfer/TransferOperation.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

CutUploadRemoval::CutUploadRemoval(Session& session, std::unique_ptr<Connection> connection,
                                   uint32_t cookie, LogLine log, ProtocolLines protocol,
                                   std::function<void()> done)
    : session_(session),
      connection_(std::move(connection)),
      cookie_(cookie),
      log_(std::move(log)),
      protocol_(std::move(protocol)),
      done_(std::move(done)) {}

// The connection is a member and is destroyed after this body, so it is detached first and cannot
// call back into a removal that is half gone.
CutUploadRemoval::~CutUploadRemoval() {
    if (connection_) {
        connection_->SetSink(nullptr, 0);
    }
}

std::unique_ptr<Connection> CutUploadRemoval::TakeConnection() {
    if (connection_) {
        connection_->SetSink(nullptr, 0);
    }
    // The move leaves connection_ null, so the destructor has nothing to detach and a second call
    // returns null.
    return std::move(connection_);
}

// The joined path is for messages only; the commands send the directory and the name separately.
std::string CutUploadRemoval::Shown(const CutTarget& target) const {
    std::string path = target.directory;
    session_.GetOperatingSystem().AppendPath(path, target.name, false);
    return path;
}

void CutUploadRemoval::Start(std::vector<CutTarget> targets) {
    const OperatingSystem& os = session_.GetOperatingSystem();
    for (CutTarget& target : targets) {
        // A target refused here is reported but never queued, so no command is sent for it.
        if (session_.GetDisableDirectoryTreeDetection() || target.name.empty() ||
            !os.IsValidPath(target.directory)) {
            Failed(target, "its folder is not known by a full path");
            continue;
        }
        if (target.record.allSent) {
            // No cut: the server took every byte with success; only its check was cut short.
            const std::string text = "The upload '" + Shown(target) +
                                     "' was sent whole and the server took it, but the size it "
                                     "stored could not be checked.";
            ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(text)});
            continue;
        }
        targets_.push_back(std::move(target));
    }
    if (targets_.empty()) {
        Finish();
        return;
    }
    // A connection that is still logged in skips the login, but its events must be directed here
    // before the first command.
    if (connection_ && connection_->IsConnected()) {
        connection_->SetSink(this, cookie_);
        Connected();
        return;
    }
    // The cut took the connection with it: one login more, for the removal alone.
    step_ = Step::Connecting;
    const uint32_t code = session_.Connect(connection_, this, cookie_);
    // Connect may fail or succeed at once; that result takes the same route as a later status
    // event. step_ is already Connecting, as OnConnectStatus requires.
    if (code != KMQ_E_CONNECTING && code != platform::kWouldBlock) {
        OnConnectStatus(cookie_, code);
    }
}

void CutUploadRemoval::OnConnectStatus(uint32_t, uint32_t code) {
    // Progress codes arrive on the way to a login and decide nothing. What passes this filter is
    // either 0, meaning connected, or a final failure.
    if (step_ != Step::Connecting || code == platform::kWouldBlock || code == KMQ_E_CONNECTING ||
        code == KMQ_E_LOGGING_IN || ConnectProgressText(code) != nullptr) {
        return;
    }
    if (code == 0) {
        Connected();
        return;
    }
    GiveUp("the server cannot be reached");
}

void CutUploadRemoval::Connected() {
    step_ = Step::Idle;
    Next();
}

void CutUploadRemoval::OnDisconnect(uint32_t, uint32_t) {
    // Before Start and after the end there is no request to lose. In any other step the pending
    // answer will not come, so the remaining targets are given up.
    if (step_ == Step::Done || step_ == Step::Idle) {
        return;
    }
    GiveUp("the connection was lost");
}

void CutUploadRemoval::Next() {
    if (step_ == Step::Done) {
        return;
    }
    // Also reached after the last target, when next_ equals the number of targets.
    if (next_ >= targets_.size()) {
        Finish();
        return;
    }
    // Set before the request, because OnChangeDirectory drops an answer that finds another step.
    step_ = Step::Entering;
    const uint32_t code = connection_->ChangeDirectory(targets_[next_].directory);
    if (code != platform::kWouldBlock) {
        OnChangeDirectory(cookie_, code);
    }
}

void CutUploadRemoval::OnChangeDirectory(uint32_t, uint32_t code) {
    if (step_ != Step::Entering || code == platform::kWouldBlock) {
        return;
    }
    const CutTarget& target = targets_[next_];
    if (code != 0) {
        // A refused folder costs only this target; the ones after it are still tried.
        Failed(target, Refusal("the server refused its folder"));
        ++next_;
        step_ = Step::Idle;
        Next();
        return;
    }
    // When the record alone decides, no size is requested, and the verdict is given a failed size
    // result with 0 bytes in its place.
    if (!CutUploadNeedsSize(target.record)) {
        Settle(FateOfCutUpload(target.record, KMQ_E_FAILED, 0));
        return;
    }
    step_ = Step::Sizing;
    const uint32_t answer = connection_->GetSize(target.name, 0, kFileBinary);
    // An answer given at once carries no size here, so 0 is passed for both halves together with
    // the code.
    if (answer != platform::kWouldBlock) {
        OnGetSize(cookie_, answer, 0, 0);
    }
}

void CutUploadRemoval::OnGetSize(uint32_t, uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) {
    if (step_ != Step::Sizing || code == platform::kWouldBlock) {
        return;
    }
    const CutTarget& target = targets_[next_];
    // The halves are joined as unsigned 64-bit before the cast, so the shift loses no bits: high 1
    // and low 5 give 4294967301.
    const auto size = static_cast<int64_t>((uint64_t{sizeHigh} << 32) | sizeLow);
    Settle(FateOfCutUpload(target.record, code, size));
}

// Acts on the verdict for targets_[next_]. Only Remove sends a command and leaves next_ for
// OnDeleteFile to advance; Keep warns, and any other fate passes silently to the next target.
void CutUploadRemoval::Settle(const CutUploadVerdict& verdict) {
    const CutTarget& target = targets_[next_];
    if (verdict.fate == CutUploadFate::Remove) {
        // log_ is called without a check, so the constructor must be given a callable; protocol_,
        // by contrast, may be empty.
        log_("'" + Shown(target) +
                 "' is incomplete: removing it from the server, so that a later run sends it "
                 "again.",
             kMessageWarning);
        step_ = Step::Deleting;
        const uint32_t answer = connection_->DeleteFile(target.name);
        if (answer != platform::kWouldBlock) {
            OnDeleteFile(cookie_, answer);
        }
        return;
    }
    if (verdict.fate == CutUploadFate::Keep) {
        const std::string text =
            "The incomplete upload '" + Shown(target) + "' was left on the server (" + verdict.why +
            "): it may be a file the upload never wrote.  If it is a partial copy, remove it by "
            "hand: a later run would take it for the newer copy.";
        ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(text)});
    }
    ++next_;
    step_ = Step::Idle;
    Next();
}

void CutUploadRemoval::OnDeleteFile(uint32_t, uint32_t code) {
    if (step_ != Step::Deleting || code == platform::kWouldBlock) {
        return;
    }
    // next_ moves on here, but the reference stays valid because targets_ is not changed once
    // Start has filled it.
    const CutTarget& target = targets_[next_++];
    if (code != 0) {
        // The reply text must be read before Next sends another command, or it could belong to a
        // different request.
        Failed(target, Refusal("the server refused it"));
    }
    step_ = Step::Idle;
    Next();
}

std::string CutUploadRemoval::Refusal(const char* otherwise) {
    std::string reply;
    if (connection_) {
        connection_->GetLastReplyText(reply);
    }
    return reply.empty() ? std::string(otherwise) : reply;
}

void CutUploadRemoval::GiveUp(const std::string& why) {
    // Starts at the current target, so those already settled are not reported again: with three
    // targets and next_ at 1, the second and third are reported.
    for (; next_ < targets_.size(); ++next_) {
        Failed(targets_[next_], why);
    }
    Finish();
}

// Only reports; the caller decides whether next_ moves on.
void CutUploadRemoval::Failed(const CutTarget& target, const std::string& why) {
    const std::string text = "The incomplete upload '" + Shown(target) +
                             "' could not be removed from the server (" + why +
                             ").  Remove it by hand: a later run would take it for the newer "
                             "copy.";
    ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(text)});
}

void CutUploadRemoval::OnLog(uint32_t, const MessageString* messages, int32_t count) {
    // Calling an empty std::function would throw, so lines are dropped when no receiver was given.
    if (protocol_ && messages != nullptr) {
        protocol_(messages, count);
    }
}

void CutUploadRemoval::Finish() {
    // This check keeps done_ to a single run. Done is set before the call, so late answers and a
    // repeated Finish find nothing left to do.
    if (step_ == Step::Done) {
        return;
    }
    step_ = Step::Done;
    if (done_) {
        done_();  // last: the owner may go on from here
    }
}
