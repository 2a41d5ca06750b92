/*
 * Deletes a list of partial uploads from the server one after another, then tells the owner
 * through the done callback. Start sorts out the targets that cannot be named for certain and
 * queues the rest; Next issues a delete, and OnDeleteComplete moves on to the following one. A
 * failed delete is reported and does not stop the run. `next_` is the item in progress, and it
 * advances once its outcome is known.
 */
#include "src/operations/queue/CutUploadRemoval.h"

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/remote/FileOperation.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

CutUploadRemoval::CutUploadRemoval(Session& session, std::unique_ptr<Connection> connection,
                                   LogLine log, std::function<void()> done)
    : session_(session),
      connection_(std::move(connection)),
      log_(std::move(log)),
      done_(std::move(done)) {}

// The operation and the connection both hold a plain pointer to this object as their sink, so both
// are cleared before it goes.
CutUploadRemoval::~CutUploadRemoval() {
    if (operation_) {
        operation_->Detach();
    }
    if (connection_) {
        connection_->SetSink(nullptr, 0);
    }
}

std::unique_ptr<Connection> CutUploadRemoval::TakeConnection() {
    if (connection_) {
        connection_->SetSink(nullptr, 0);
    }
    return std::move(connection_);
}

// "/a" and "f" give "/a/f", "/" gives "/f", and an empty path gives the bare name.
std::string CutUploadRemoval::Shown(const FileAttributes& item) {
    std::string path = item.GetPath();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + item.GetName();
}

void CutUploadRemoval::Start(const std::vector<CutTarget>& targets) {
    const OperatingSystem& os = session_.GetOperatingSystem();
    for (const CutTarget& target : targets) {
        auto item = std::make_unique<FileAttributes>();
        item->SetPath(target.directory);
        item->SetName(target.name);
        item->attributes = kAttributeFile;
        item->literalName = true;
        if (session_.GetDisableDirectoryTreeDetection() || target.name.empty() ||
            !os.IsValidPath(target.directory)) {
            // A refused target is reported at once and never queued. When none is left, Next
            // finishes at once and the done callback runs inside Start.
            Failed(*item, "its folder is not known by a full path");
            continue;
        }
        items_.push_back(std::move(item));
    }
    // The operation works on `connection_` itself, not on a copy, so TakeConnection finds there
    // what the operation left.
    operation_ = std::make_unique<FileOperation>(session_, connection_);
    operation_->Attach(this, this, 0);
    Next();
}

void CutUploadRemoval::Next() {
    while (next_ < items_.size() && !finished_) {
        FileAttributes& item = *items_[next_];
        log_("'" + Shown(item) +
                 "' is incomplete: removing it from the server, so that a later run sends it "
                 "again.",
             kMessageWarning);
        // Delete may call OnDeleteComplete before it returns. The flag makes that call just record
        // the outcome, and this loop goes on; otherwise each inline completion would nest another
        // Next on the stack.
        deleting_ = true;
        completedInline_ = false;
        const uint32_t started = operation_->Delete({&item});
        deleting_ = false;
        // A delete that did not start has no completion to wait for, so the item is passed over
        // here.
        if (started != KMQ_E_PENDING) {
            Failed(item, "it could not be named to the server");
            ++next_;
            continue;
        }
        if (!completedInline_) {
            return;  // OnDeleteComplete goes on
        }
    }
    Finish();
}

void CutUploadRemoval::OnDeleteComplete(uint32_t result) {
    if (next_ >= items_.size()) {
        return;
    }
    // For a delete, "no more items" is the success result; anything else counts as a failure,
    // explained by the server's last reply when there is one.
    if (result != KMQ_E_NO_MORE_ITEMS) {
        std::string reply;
        if (connection_) {
            connection_->GetLastReplyText(reply);
        }
        Failed(*items_[next_], reply.empty() ? std::string("the server refused it") : reply);
    }
    ++next_;
    if (deleting_) {
        completedInline_ = true;
        return;
    }
    Next();
}

// Reports only; the caller advances `next_`.
void CutUploadRemoval::Failed(const FileAttributes& item, const std::string& why) {
    const std::string text = "The incomplete upload '" + Shown(item) +
                             "' could not be removed from the server (" + why +
                             ").  Remove it by hand: a later synchronize would take it for the "
                             "newer copy.";
    ReportCode(kTopicWarning, KMQ_E_TEXT, {std::string_view(text)});
}

void CutUploadRemoval::OnLog(uint32_t, const MessageString* messages, int32_t count) {
    for (int32_t i = 0; messages != nullptr && i < count; ++i) {
        const MessageString& m = messages[i];
        if (m.text != nullptr) {
            // A negative length marks a NUL-terminated text; otherwise exactly that many
            // characters are taken.
            log_(m.length < 0 ? std::string(m.text)
                              : std::string(m.text, static_cast<size_t>(m.length)),
                 m.kind);
        }
    }
}

void CutUploadRemoval::Finish() {
    if (finished_) {
        return;
    }
    // Set before the callback, so that a second call returns early and done_ runs once. The
    // operation is detached but not destroyed, since this may be running inside its own completion
    // call.
    finished_ = true;
    if (operation_) {
        operation_->Detach();
    }
    if (done_) {
        done_();  // last: the owner may go on from here
    }
}
