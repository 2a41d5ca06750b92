// The file operation's frame: attaching, the step dispatch, directory changes, the connection's
// progress and the one completion.

#include "src/operations/remote/FileOperation.h"

#include "platform/ErrorNumbers.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/util/ResultCodes.h"

FileOperation::FileOperation(Session& session, std::unique_ptr<Connection>& connection)
    : session_(session), connection_(connection) {}

FileOperation::~FileOperation() {
    // The caller's items are not ours; the levels hold them only as pointers.
    list_.ResetToTopLevel();
}

// The current directory is forgotten because the connection may have been moved while others used
// it. An empty connection slot is fine here: Connect later passes this object as the sink.
uint32_t FileOperation::Attach(IFileOperationSink* sink, IConnectionSink* forward,
                               uint32_t cookie) {
    if (connection_) {
        connection_->SetSink(this, 0);
    }
    sink_ = sink;
    forward_ = forward;
    cookie_ = cookie;
    ForgetCurrentDirectory();
    return 0;
}

// Completes nothing: a run that ends after this finds no sink, so Complete only clears its state.
void FileOperation::Detach() {
    if (connection_) {
        connection_->SetSink(forward_, cookie_);
    }
    sink_ = nullptr;
    forward_ = nullptr;
    cookie_ = kDetached;
}

void FileOperation::SetCurrentDirectory(std::string_view directory) {
    currentDirectory_.assign(directory);
    currentKnown_ = !directory.empty();
}

void FileOperation::ForgetCurrentDirectory() {
    currentDirectory_.clear();
    currentKnown_ = false;
}

// Read from the session at each use, since a refused PWD can switch the mode in the middle of a
// delete.
bool FileOperation::Relative() const {
    return session_.GetDisableDirectoryTreeDetection();
}

void FileOperation::SetItems(const std::vector<FileAttributes*>& items) {
    list_.ResetToTopLevel();
    levelOneDirectory_.reset();
    topItems_ = items;
    list_.AddCallerItems(items);
    level_ = 0;
    wildcard_ = false;
    probing_ = false;
    item_ = nullptr;
}

// Compares pointers, not names, so a listed entry named like a caller's item is still told apart
// from it.
bool FileOperation::IsCallerItem(const FileSystemObject* item) const {
    for (const FileAttributes* own : topItems_) {
        if (own == item) {
            return true;
        }
    }
    return false;
}

// The order matters: a connection first, then the item's directory, then the step's command, which
// may be sent by name alone and so depends on where the server stands.
uint32_t FileOperation::Execute(bool check) {
    if (!connection_ || !connection_->IsConnected()) {
        if (const uint32_t result = Connect(); result != 0) {
            return result;
        }
    }
    // Reached when a connect status of 0 arrives with no run under way. Run turns this 0 into a
    // Complete that finds no kind and reports nothing.
    if (kind_ == Kind::Idle) {
        return 0;
    }
    // The command itself follows from AfterChangeDirectory with check off, so a path that still
    // compares unequal after the change cannot cause an endless series of changes.
    if (NeedsItemDirectory(check)) {
        ChangeDirectory(Change::ToItemDirectory, itemDirectory_);
        return KMQ_E_PENDING;
    }
    switch (kind_) {
        case Kind::Rename:
            return ExecuteRename();
        case Kind::Delete:
            return ExecuteDelete(check);
        case Kind::Permissions:
            return ExecutePermissions();
        case Kind::Refresh:
            return ExecuteRefresh();
        case Kind::MakeDirectory:
            return ExecuteMakeDirectory();
        default:
            return KMQ_E_BAD_STEP;
    }
}

uint32_t FileOperation::Connect() {
    ForgetCurrentDirectory();
    const uint32_t result = session_.Connect(connection_, this, 0);
    // An immediate result takes the same path as a later callback: would-block waits, progress is
    // forwarded, and the rest completes the run. PENDING is returned in each case so that Run does
    // not complete it a second time.
    if (result != 0) {
        // A later OnConnectStatus(0) runs the step again.
        OnConnectStatus(0, result);
        return KMQ_E_PENDING;
    }
    return connection_ ? 0 : KMQ_E_FAILED;
}

bool FileOperation::NeedsItemDirectory(bool check) const {
    return !Relative() && check && !itemDirectory_.empty() &&
           (!currentKnown_ ||
            session_.GetOperatingSystem().ComparePaths(itemDirectory_, currentDirectory_) != 0);
}

uint32_t FileOperation::ExecuteRename() {
    if (itemName_.empty() || newName_.empty()) {
        return KMQ_E_INVALID_ITEM;
    }
    const uint32_t result = connection_->Rename(itemName_, newName_);
    // Anything but would-block is the final answer, so it goes straight to the callback that would
    // have brought it. That callback may end the run and the sink may then destroy this object, so
    // only a constant is returned afterwards. The other Execute methods follow the same pattern.
    if (result != platform::kWouldBlock) {
        OnRename(0, result);
    }
    return KMQ_E_PENDING;
}

uint32_t FileOperation::ExecutePermissions() {
    const uint32_t result = connection_->SetPermissionsOctal(itemName_, itemMode_);
    if (result != platform::kWouldBlock) {
        OnSetPermissionsOctal(0, result, nullptr);
    }
    return KMQ_E_PENDING;
}

// Tells a directory from a file by trying to enter it. For an item "notes", a successful change
// marks it as a directory and moves on; a refused one sets the step to ListItem, and the second
// pass asks for its attributes.
uint32_t FileOperation::ExecuteRefresh() {
    if (step_ == Step::ChangeIntoItem) {
        ChangeDirectory(Change::IntoItem, itemName_);
        return KMQ_E_PENDING;
    }
    if (step_ != Step::ListItem) {
        return KMQ_E_BAD_STEP;
    }
    const uint32_t flags =
        static_cast<uint32_t>(session_.GetListOptions(kListOptionAll | kListOptionLong)) |
        kAttributesUnsupported | kListOptionFollow;
    const uint32_t result = connection_->GetAttributes(itemName_, nullptr, flags);
    if (result != platform::kWouldBlock) {
        OnGetAttributes(0, result, nullptr);
    }
    return KMQ_E_PENDING;
}

uint32_t FileOperation::ExecuteMakeDirectory() {
    if (step_ == Step::MakeDirectory) {
        const uint32_t result = connection_->CreateDirectory(itemName_);
        if (result != platform::kWouldBlock) {
            OnCreateDirectory(0, result);
        }
        return KMQ_E_PENDING;
    }
    if (step_ != Step::SetDirectoryPermissions) {
        return KMQ_E_BAD_STEP;
    }
    // With no mode to send, or a session that does not support it, the step counts as done: the
    // callback gets a 0 as if the server had agreed.
    if (!session_.SupportsChmodText() || modeText_.empty()) {
        OnSetPermissions(0, 0);
        return KMQ_E_PENDING;
    }
    const uint32_t result = connection_->SetPermissions(itemName_, 0, modeText_.c_str());
    if (result != platform::kWouldBlock) {
        OnSetPermissions(0, result);
    }
    return KMQ_E_PENDING;
}

// A result other than PENDING means no callback will come, so the run has to end here. Even 0 ends
// it as failed, because no command was started.
void FileOperation::Run(bool check) {
    const uint32_t result = Execute(check);
    if (result != KMQ_E_PENDING) {
        Complete(result == 0 ? KMQ_E_FAILED : result);
    }
}

void FileOperation::ChangeDirectory(Change change, const std::string& path) {
    // Set before the command goes out, since the answer may be handled inside this very call.
    change_ = change;
    // An empty path means CDUP only on the way back to a parent; for the other changes it is
    // passed on as it is.
    const uint32_t result = change == Change::BackToParent && path.empty()
                                ? connection_->ChangeToParentDirectory()
                                : connection_->ChangeDirectory(path);
    if (result != platform::kWouldBlock) {
        OnChangeDirectory(0, result);
    }
}

void FileOperation::AskCurrentDirectory(Question why) {
    question_ = why;
    const uint32_t result = connection_->GetCurrentDirectory();
    // An immediate answer carries no path, so even a 0 here is handled like a server that names no
    // folder.
    if (result != platform::kWouldBlock) {
        OnGetCurrentDirectory(0, result, nullptr);
    }
}

// A path the server's system accepts as valid is taken as the new current directory without
// asking; otherwise PWD has to name it. The waiting step then runs with check off, as the change
// was just made.
void FileOperation::AfterChangeDirectory() {
    if (Relative()) {
        ForgetCurrentDirectory();
    } else if (session_.GetOperatingSystem().IsValidPath(itemDirectory_)) {
        SetCurrentDirectory(itemDirectory_);
    } else {
        AskCurrentDirectory(Question::AfterChange);
        return;
    }
    Run(false);
}

void FileOperation::OnChangeDirectory(uint32_t, uint32_t code) {
    // These codes are not the answer yet, so change_ is kept for the one that is.
    if (code == platform::kWouldBlock || code == KMQ_E_LOGGING_IN || kind_ == Kind::Idle) {
        return;
    }
    const Change change = change_;
    // Cleared before the handlers run, because they may start another change and set it anew.
    change_ = Change::None;
    if (code == 0) {
        DirectoryChanged(change);
    } else {
        DirectoryChangeRefused(change, code);
    }
}

void FileOperation::DirectoryChanged(Change change) {
    switch (change) {
        case Change::ToItemDirectory:
            AfterChangeDirectory();
            return;
        case Change::IntoItem:
            // Without PWD the folder is known only by the path this run took to it.
            SetCurrentDirectory(kind_ == Kind::Delete && leaveByCdup_
                                    ? FolderReached(parentDirectory_, itemName_)
                                    : std::string());
            // Being able to enter the item proves it a directory; its other attribute bits stay.
            // The current directory was made unknown just above, so outside relative mode a
            // checked step for the next item changes directory again.
            if (kind_ == Kind::Refresh) {
                item_->attributes |= kAttributeDirectory;
                RefreshLoop();
                return;
            }
            Run(false);
            return;
        case Change::BackToParent:
            // After a CDUP parentDirectory_ is empty, which leaves the current directory unknown.
            SetCurrentDirectory(parentDirectory_);
            Run(false);
            return;
        case Change::None:
            return;
    }
}

void FileOperation::DirectoryChangeRefused(Change change, uint32_t code) {
    ForgetCurrentDirectory();
    if (code == KMQ_E_CANCELLED) {
        Complete(code);
        return;
    }
    // A refused change into the item is an expected outcome of a refresh, while a refused change
    // to the folder holding it makes the item invalid. The listing runs with check off because a
    // failed CWD leaves the server where it was, in that folder.
    if (kind_ == Kind::Refresh) {
        if (change == Change::IntoItem) {
            // Not a directory: list the item alone.
            step_ = Step::ListItem;
            Run(false);
        } else {
            Complete(KMQ_E_INVALID_ITEM);
        }
        return;
    }
    if (kind_ == Kind::Delete && probing_ && probeError_ != 0) {
        // Neither a file nor a directory that can be entered: the DELE's answer says more. A
        // change refused before the DELE went (its folder is missing) is the failure itself.
        failureReply_ = probeReply_;
        Complete(probeError_);
        return;
    }
    Complete(code);
}

void FileOperation::OnGetCurrentDirectory(uint32_t, uint32_t code, const char* path) {
    if (code == platform::kWouldBlock || code == KMQ_E_LOGGING_IN ||
        code == KMQ_E_CURRENT_DIRECTORY || question_ == Question::None || kind_ == Kind::Idle) {
        return;
    }
    const Question why = question_;
    // Cleared first, since going on may send another PWD with a question of its own.
    question_ = Question::None;
    if (code == 0 && path != nullptr) {
        SetCurrentDirectory(path);
        if (why == Question::ServerDirectory) {
            session_.SetServerDirectory(path);
            DeleteLoop();
        } else {
            // After a change the item's directory has just been entered, so only the Parent
            // question runs the step with check on.
            Run(why == Question::Parent);
        }
        return;
    }
    if (code == KMQ_E_CANCELLED) {
        Complete(code);
        return;
    }
    switch (why) {
        case Question::ServerDirectory:
            // No directory to build full paths on: names are used relative to where we are.
            session_.SetDisableDirectoryTreeDetection(true, false);
            leaveByCdup_ = true;
            DeleteLoop();
            return;
        case Question::AfterChange:
            // The change succeeded but has no name from the server, so the path that was asked for
            // stands in for it.
            SetCurrentDirectory(itemDirectory_);
            Run(false);
            return;
        case Question::Parent:
            // The server names no folder: the way back out is CDUP.
            leaveByCdup_ = true;
            Run(true);
            return;
        case Question::None:
            return;
    }
}

void FileOperation::OnConnectStatus(uint32_t, uint32_t code) {
    if (code == 0) {
        // A new connection does not start in the item's directory, so the step runs with check on.
        Run(true);
        return;
    }
    if (code == platform::kWouldBlock) {
        return;
    }
    // Progress only: the run waits on. The range test relies on the codes from KMQ_E_CONNECTED to
    // KMQ_E_UMASK_SET being consecutive progress codes; a failure code numbered between them would
    // leave the run waiting.
    if (code == KMQ_E_RESOLVING || code == KMQ_E_CONNECTING ||
        (code >= KMQ_E_CONNECTED && code <= KMQ_E_UMASK_SET)) {
        if (forward_ != nullptr) {
            forward_->OnConnectStatus(cookie_, code);
        }
        return;
    }
    Complete(code);
}

void FileOperation::OnDisconnect(uint32_t, uint32_t code) {
    ForgetCurrentDirectory();
    // A disconnect cannot end a run as a success, so a code of 0 becomes KMQ_E_FAILED.
    Complete(code == 0 ? KMQ_E_FAILED : code);
}

void FileOperation::OnLog(uint32_t, const MessageString* messages, int32_t count) {
    if (forward_ != nullptr) {
        // The connection knows this object by cookie 0; the owner expects its own cookie.
        forward_->OnLog(cookie_, messages, count);
    }
}

// Only records and logs the reason; ending the run is left to the caller.
void FileOperation::StopBecause(const std::string& text) {
    failureReason_ = text;
    const MessageString record = MessageOf(text, kMessageWarning);
    OnLog(0, &record, 1);
}

// The failure texts are cleared here and not in Complete, so the owner can still read them during
// and after the completion.
void FileOperation::BeginRun(Kind kind) {
    kind_ = kind;
    failureReason_.clear();
    failureReply_.clear();
    unsendableSkip_.clear();
    failureItem_.clear();
}

void FileOperation::Complete(uint32_t result) {
    // Must come before the reset below, which drops the item the path is built from. Running out
    // of items and a cancel are not the fault of one item, so they name none.
    if (item_ != nullptr && result != 0 && result != KMQ_E_NO_MORE_ITEMS &&
        result != KMQ_E_CANCELLED) {
        // Of several items, or in a tree, the reply alone does not say which one failed.
        std::string directory;
        std::string name;
        AbsoluteItemParts(directory, name);
        failureItem_ = directory;
        if (!name.empty() &&
            session_.GetOperatingSystem().AppendPath(failureItem_, name, false) < 0) {
            failureItem_ = name;
        }
    }
    // The kind is copied and the object made idle before the sink is called, so the sink can start
    // a new run from inside the completion.
    const Kind kind = kind_;
    kind_ = Kind::Idle;
    step_ = Step::None;
    change_ = Change::None;
    question_ = Question::None;
    wildcard_ = false;
    probing_ = false;
    item_ = nullptr;
    // Listed entries go now; the caller's items stay the caller's.
    list_.ResetToTopLevel();
    levelOneDirectory_.reset();
    level_ = 0;
    // Moved to a local because the refresh completion hands the items over after the members are
    // reset, and they must outlast a sink that destroys this object or starts another run.
    const std::vector<FileAttributes*> items = std::move(topItems_);
    topItems_.clear();
    if (sink_ == nullptr || kind == Kind::Idle) {
        return;
    }
    // The sink may destroy this object inside the call: nothing follows it.
    switch (kind) {
        case Kind::Rename:
            sink_->OnRenameComplete(result);
            return;
        case Kind::Delete:
            sink_->OnDeleteComplete(result);
            return;
        case Kind::Permissions:
            sink_->OnSetPermissionsComplete(result);
            return;
        case Kind::Refresh:
            sink_->OnRefreshComplete(result, items);
            return;
        case Kind::MakeDirectory:
            sink_->OnMakeDirectoryComplete(result);
            return;
        case Kind::Idle:
            return;
    }
}
