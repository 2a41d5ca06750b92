// The recursive delete: depth first over a stack of listed levels, files and links by DELE,
// each directory by RMD once its listing has been emptied.

#include "YUtils/Wildcards.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/interface/SendableName.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/remote/listings/ListedName.h"
#include "src/connection/session/Session.h"
#include "src/operations/remote/FileOperation.h"
#include "src/operations/remote/RemoteItemChecks.h"
#include "src/operations/transfer/walk/FolderWayBack.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"
#include "src/util/ResultCodes.h"

uint32_t FileOperation::Delete(const std::vector<FileAttributes*>& items) {
    if (kind_ != Kind::Idle) {
        return KMQ_E_FAILED;
    }
    if (items.empty()) {
        return KMQ_E_BAD_STEP;
    }
    for (const FileAttributes* item : items) {
        if (item == nullptr || !DeleteItemProblem(*item, Relative()).empty()) {
            return KMQ_E_INVALID_ITEM;
        }
    }
    SetItems(items);
    itemDirectory_.clear();
    itemName_.clear();
    leaveByCdup_ = false;
    BeginRun(Kind::Delete);
    step_ = Step::None;
    if (!session_.GetServerDirectory().empty()) {
        DeleteLoop();
    } else {
        step_ = Step::LearnServerDirectory;
        Run(false);
    }
    return KMQ_E_PENDING;
}

void FileOperation::DeleteLoop() {
    for (;;) {
        const uint32_t result = DeleteNext();
        if (result == 0) {
            continue;
        }
        if (result != KMQ_E_PENDING) {
            Complete(result);
        }
        return;
    }
}

uint32_t FileOperation::ExecuteDelete(bool check) {
    Connection& c = *connection_;
    switch (step_) {
        case Step::DeleteFile: {
            const uint32_t result = c.DeleteFile(itemName_);
            if (result != platform::kWouldBlock) {
                OnDeleteFile(0, result);
            }
            return KMQ_E_PENDING;
        }
        case Step::ListDirectory: {
            if (Relative() && check && !wildcard_) {
                // Entered by name; the way back is the folder the server names now, or CDUP
                // from a server that names none.
                if (!currentKnown_ && !leaveByCdup_) {
                    AskCurrentDirectory(Question::Parent);
                    return KMQ_E_PENDING;
                }
                // The way back up is a path named before going in, never CDUP where one can be
                // named: a server that follows a link into its target takes CDUP to the target's
                // parent, out of the tree.
                parentDirectory_ = currentKnown_ ? currentDirectory_ : std::string();
                if (parentDirectory_.empty() && level_ > 0) {
                    return StopWithoutWayBack();
                }
                ChangeDirectory(Change::IntoItem, itemName_);
                return KMQ_E_PENDING;
            }
            if (!wildcard_ && !PushDirectory()) {
                return StopWithoutWayBack();
            }
            const uint32_t result = c.OpenDirectory(ListFlags(), {});
            if (result != platform::kWouldBlock) {
                OnOpenDirectory(0, result);
            }
            return KMQ_E_PENDING;
        }
        case Step::RemoveDirectory: {
            if (Relative() && check) {
                ChangeDirectory(Change::BackToParent, parentDirectory_);
                return KMQ_E_PENDING;
            }
            const uint32_t result =
                c.RemoveDirectory(itemName_.empty() ? itemDirectory_ : itemName_);
            if (result != platform::kWouldBlock) {
                OnRemoveDirectory(0, result);
            }
            return KMQ_E_PENDING;
        }
        case Step::LearnServerDirectory:
            AskCurrentDirectory(Question::ServerDirectory);
            return KMQ_E_PENDING;
        default:
            return KMQ_E_BAD_STEP;
    }
}

uint32_t FileOperation::StopWithoutWayBack() {
    StopBecause("Cannot delete '" + ListedNameForLog(itemName_) + "'" + NoWayBackText() +
                "; the delete stops.");
    return KMQ_E_OPERATION_FAILED;
}

uint32_t FileOperation::DeleteNext() {
    if (level_ < 0) {
        return KMQ_E_FAILED;
    }
    wildcard_ = false;
    probing_ = false;
    FileSystemObject* next = nullptr;
    if (list_.NextItem(level_, next) == kListEnd) {
        if (level_ == 0) {
            itemName_.clear();
            step_ = Step::None;
            if (!unsendableSkip_.empty()) {
                failureReason_ = unsendableSkip_;
                return KMQ_E_OPERATION_FAILED;
            }
            return KMQ_E_NO_MORE_ITEMS;
        }
        return LeaveDirectory();
    }
    if (next == nullptr || next->GetType() != kFileAttributesType) {
        return KMQ_E_FAILED;
    }
    item_ = static_cast<FileAttributes*>(next);
    LocalFindData data;
    if (!session_.GetOperatingSystem().GetItemInformation(*item_, data)) {
        return KMQ_E_FAILED;
    }
    const bool callers = level_ == 0 && IsCallerItem(item_);
    if (!callers && ClassifyListedName(item_->GetName()) == ListedNameKind::FolderLink) {
        return 0;
    }
    if (const std::string unsendable = UnsendableNameText(item_->GetName()); !unsendable.empty()) {
        // Every command ends at a line break: the name is skipped, and the run ends failed.
        const std::string text = "Skipping delete: " + unsendable;
        const MessageString record = MessageOf(text, kMessageWarning);
        OnLog(0, &record, 1);
        if (unsendableSkip_.empty()) {
            unsendableSkip_ = text;
        }
        return 0;
    }
    if ((data.attributes & kAttributeLink) != 0) {
        // DELE removes the link, never what it points to.
        return DeleteAsFile();
    }
    if (data.attributes == 0) {
        if (callers && IsMaskName(item_, item_->GetName())) {
            return DeleteMask();
        }
        probing_ = true;
        probeError_ = 0;
        return DeleteAsFile();
    }
    if ((data.attributes & kAttributeDirectory) != 0) {
        return EnterDirectory();
    }
    return DeleteAsFile();
}

std::string FileOperation::FolderReached(const std::string& from, const std::string& name) {
    std::string reply;
    connection_->GetLastReplyText(reply);
    return ::FolderReached(session_.GetOperatingSystem(), reply, from, name);
}

std::string FileOperation::RelativeName() const {
    // A caller's item split before the run lost its tree detection keeps its folder in the name;
    // the name alone would pick a namesake in whatever folder the connection is in.
    std::string full;
    if (item_->GetPath().empty() || !session_.GetOperatingSystem().GetFullPath(*item_, full)) {
        return item_->GetName();
    }
    return full;
}

void FileOperation::ItemParts(std::string& directory, std::string& name) const {
    if (Relative()) {
        directory.clear();
        name = RelativeName();
        return;
    }
    AbsoluteItemParts(directory, name);
}

void FileOperation::AbsoluteItemParts(std::string& directory, std::string& name) const {
    const OperatingSystem& os = session_.GetOperatingSystem();
    os.GetDisplayPathParts(*item_, directory, name);
    // A relative folder (or none) is taken from the login folder, never from wherever an
    // earlier item left the connection.
    const std::string& base = session_.GetServerDirectory();
    if (directory.empty()) {
        directory = base;
    } else if (os.IsRelativePath(directory)) {
        std::string absolute;
        if (os.MakeAbsolutePath(directory, base, absolute)) {
            directory = std::move(absolute);
        }
    }
}

uint32_t FileOperation::DeleteAsFile() {
    ItemParts(itemDirectory_, itemName_);
    step_ = Step::DeleteFile;
    return Execute(true);
}

uint32_t FileOperation::DeleteMask() {
    wildcard_ = true;
    ItemParts(itemDirectory_, itemName_);
    if (Relative() && (itemName_ != item_->GetName() || itemName_.find('/') != std::string::npos)) {
        // Moving by name, the mask can only be matched in the folder the connection is in.
        StopBecause(
            "Cannot delete '" + itemName_ +
            "': without directory-tree detection a mask must name files of the current folder.");
        return KMQ_E_INVALID_ITEM;
    }
    step_ = Step::ListDirectory;
    // The mask's matches join the level its own item is on.
    maskListBase_ = list_.GetLevelItems(level_).size();
    return Execute(true);
}

uint32_t FileOperation::EnterDirectory() {
    if (level_ >= kMaxTreeDepth) {
        // A server's directory links can make a tree without end; the walk stops going down.
        std::string path;
        session_.GetOperatingSystem().GetFullPath(*item_, path);
        StopBecause("Cannot delete '" + ListedNameForLog(path) +
                    "': the folder tree is deeper than " + std::to_string(kMaxTreeDepth) +
                    " levels.");
        return KMQ_E_OPERATION_FAILED;
    }
    if (Relative()) {
        itemDirectory_.clear();
        itemName_ = RelativeName();
    } else {
        const OperatingSystem& os = session_.GetOperatingSystem();
        std::string full;
        os.GetFullPath(*item_, full);
        std::string absolute;
        itemDirectory_ =
            os.MakeAbsolutePath(full, session_.GetServerDirectory(), absolute) ? absolute : full;
        itemName_.clear();
    }
    step_ = Step::ListDirectory;
    return Execute(true);
}

bool FileOperation::PushDirectory() {
    FileSystemObject* directory = item_;
    if (level_ == 0) {
        // The caller's item may be named relative to the login folder: the level keeps where
        // it really is.
        levelOneDirectory_ = std::make_unique<FileAttributes>(*item_);
        levelOneDirectory_->attributes = kAttributeDirectory;
        const OperatingSystem& os = session_.GetOperatingSystem();
        std::string parent;
        std::string name;
        if (!Relative()) {
            os.SplitPath(itemDirectory_, parent, name);
            levelOneDirectory_->SetPath(parent);
            levelOneDirectory_->SetName(name);
        } else if (leaveByCdup_ && parentDirectory_.empty() && currentKnown_) {
            // Without PWD, the folder it was entered from is known only from where the change
            // led: a path that ends in the name given names the folder the name was taken
            // from, and the folder is removed from there by that name (the next items are
            // named from there too). Else a path whose last element is the name's names the
            // folder's parent, from which it is removed by its last name.
            std::string given;
            os.SplitPath(levelOneDirectory_->GetName(), parent, given);
            const std::string from = FolderNamedFrom(os, currentDirectory_, itemName_);
            os.SplitPath(currentDirectory_, parent, name);
            if (!from.empty()) {
                parentDirectory_ = from;
                levelOneDirectory_->SetName(itemName_);
            } else if (!name.empty() && !parent.empty() &&
                       os.ComparePaths(
                           name, given.empty() ? levelOneDirectory_->GetName() : given) == 0) {
                parentDirectory_ = parent;
                levelOneDirectory_->SetName(name);
            }
        }
        if (Relative() && leaveByCdup_ && parentDirectory_.empty() && !IsCallerItem(item_)) {
            // A folder a mask took, entered from a folder nobody named: CDUP is the only way
            // back, and from a link's target it leads elsewhere.
            levelOneDirectory_.reset();
            return false;
        }
        directory = levelOneDirectory_.get();
    }
    int32_t index = 0;
    if (list_.PushLevel(directory, Relative() ? parentDirectory_ : itemDirectory_, index) == 0) {
        level_ = index;
    }
    return true;
}

uint32_t FileOperation::LeaveDirectory() {
    const FileSystemObject* object = list_.GetLevelDirectory(level_);
    const std::string* saved = list_.GetLevelPath(level_);
    if (object == nullptr || object->GetType() != kFileAttributesType || saved == nullptr) {
        return KMQ_E_FAILED;
    }
    const auto* directory = static_cast<const FileAttributes*>(object);
    itemDirectory_ = Relative() ? std::string() : directory->GetPath();
    itemName_ = directory->GetName();
    parentDirectory_ = *saved;
    if (Relative() && parentDirectory_.empty()) {
        // CDUP leaves the folder for the one right above it, whatever path led in.
        std::string folder;
        std::string last;
        session_.GetOperatingSystem().SplitPath(itemName_, folder, last);
        if (!last.empty()) {
            itemName_ = last;
        }
    }
    list_.PopLevel(level_);
    --level_;
    if (level_ == 0) {
        levelOneDirectory_.reset();
    }
    item_ = nullptr;
    step_ = Step::RemoveDirectory;
    return Execute(true);
}

uint32_t FileOperation::ListFlags() const {
    // Never "L": a listing that follows links shows a link to a directory as the directory,
    // and the delete would go through it.
    if (session_.GetOperatingSystemType() != kSystemUnix) {
        return 0;
    }
    return static_cast<uint32_t>(session_.GetListOptions(kListOptionAll | kListOptionLong));
}

void FileOperation::OnOpenDirectory(uint32_t, uint32_t code) {
    if (code == platform::kWouldBlock || kind_ != Kind::Delete) {
        return;
    }
    probing_ = false;
    if (code == 0) {
        OnReadDirectory(0, 0);
    } else if (code == KMQ_E_FTP_REPLY(550)) {
        OnCloseDirectory(0, KMQ_E_FTP_REPLY(550));
    } else {
        connection_->CloseDirectory();
        Complete(code);
    }
}

void FileOperation::OnReadDirectory(uint32_t, uint32_t code) {
    if (kind_ != Kind::Delete) {
        return;
    }
    if (code != 0) {
        connection_->CloseDirectory();
        Complete(code);
        return;
    }
    ReadListing();
}

void FileOperation::ReadListing() {
    for (;;) {
        FileAttributes entry;
        const uint32_t code = connection_->ReadDirectory(entry);
        if (code == platform::kWouldBlock || code == kListEnd) {
            return;
        }
        if (code == KMQ_E_LINE_SKIPPED) {
            continue;
        }
        if (code != 0) {
            connection_->CloseDirectory();
            Complete(KMQ_E_FAILED);
            return;
        }
        const ListedNameKind nameKind = ClassifyListedName(entry.GetName());
        if (nameKind == ListedNameKind::FolderLink) {
            continue;
        }
        if (nameKind != ListedNameKind::Plain) {
            // A listed name is one entry of this folder; anything else would reach elsewhere.
            StopBecause("The server listed the name '" + ListedNameForLog(entry.GetName()) +
                        "', which is no single entry of a folder; the delete stops.");
            connection_->CloseDirectory();
            Complete(KMQ_E_INVALID_ITEM);
            return;
        }
        if (wildcard_ && !MaskTakes(entry)) {
            continue;
        }
        auto kept = std::make_unique<FileAttributes>(std::move(entry));
        kept->SetPath(Relative() ? std::string_view() : std::string_view(itemDirectory_));
        int32_t index = 0;
        if (const uint32_t added = list_.AddItem(level_, std::move(kept), index); added != 0) {
            connection_->CloseDirectory();
            if (added == kListFull) {
                std::string path;
                session_.GetOperatingSystem().GetFullPath(*item_, path);
                StopBecause("Cannot delete '" + ListedNameForLog(path) +
                            "': " + WalkBudgetText(list_) + ".");
                Complete(KMQ_E_OUTOFMEMORY);
                return;
            }
            Complete(KMQ_E_FAILED);
            return;
        }
    }
}

// A mask takes every entry that matches: a folder goes with its tree, a link alone; an entry of
// unknown kind is only ever tried with DELE.
bool FileOperation::MaskTakes(FileAttributes& entry) const {
    if (!MatchFileName(itemName_, entry.GetName(),
                       session_.GetOperatingSystem().IsCaseSensitive())) {
        return false;
    }
    if (entry.attributes == 0) {
        entry.attributes = kAttributeFile;
    }
    return true;
}

void FileOperation::OnCloseDirectory(uint32_t, uint32_t code) {
    if (code == platform::kWouldBlock || kind_ != Kind::Delete) {
        return;
    }
    connection_->CloseDirectory();
    if (code == 0 || code == KMQ_E_FTP_REPLY(550)) {
        if (code == 0 && wildcard_ && list_.GetLevelItems(level_).size() == maskListBase_) {
            // Nothing to delete is no failure, but the user hears why nothing went.
            const std::string text = ListingEndText(0, &itemName_);
            const MessageString record = MessageOf(text, kMessageStatus);
            OnLog(0, &record, 1);
        }
        DeleteLoop();
    } else {
        Complete(code);
    }
}

void FileOperation::OnDeleteFile(uint32_t, uint32_t code) {
    if (code == platform::kWouldBlock || kind_ != Kind::Delete) {
        return;
    }
    if (code == 0) {
        DeleteLoop();
        return;
    }
    // Only a server's refusal tells the item is no file; a DELE that the lost connection left
    // unanswered fails as it is.
    if (probing_ && code != KMQ_E_CANCELLED && connection_->IsConnected()) {
        // Not a file (or not one we may delete): perhaps a directory.
        probeError_ = code;
        connection_->GetLastReplyText(probeReply_);
        const uint32_t result = EnterDirectory();
        if (result != KMQ_E_PENDING) {
            Complete(result);
        }
        return;
    }
    Complete(code);
}

void FileOperation::OnRemoveDirectory(uint32_t, uint32_t code) {
    if (code == platform::kWouldBlock || kind_ != Kind::Delete) {
        return;
    }
    if (code == 0) {
        DeleteLoop();
    } else if (!unsendableSkip_.empty() && connection_->IsConnected() && code != KMQ_E_CANCELLED) {
        // The folder still holds the name that could not be sent: that is the failure.
        failureReason_ = unsendableSkip_;
        Complete(KMQ_E_OPERATION_FAILED);
    } else {
        Complete(code);
    }
}
