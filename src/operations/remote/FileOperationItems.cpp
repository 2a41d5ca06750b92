// The single-level kinds: rename, permission change, refresh of attributes, make directory.

#include "platform/ErrorNumbers.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/remote/FileOperation.h"
#include "src/util/ResultCodes.h"

// Fills itemDirectory_ and itemName_ from item_ for RenameNext and RefreshNext, which both turn
// false into KMQ_E_INVALID_ITEM. A directory entry that is not a subdirectory is refused before
// either field is touched.
bool FileOperation::TakeNamedItem() {
    if (item_->IsDirectory() && !item_->IsSubdirectory()) {
        return false;
    }
    if (Relative()) {
        itemDirectory_.clear();
        itemName_ = item_->GetName();
    } else {
        session_.GetOperatingSystem().GetDisplayPathParts(*item_, itemDirectory_, itemName_);
    }
    // When Relative() holds the folder was just cleared, so it becomes currentDirectory_ here, as
    // it does for an item whose path names no folder.
    if (itemDirectory_.empty()) {
        itemDirectory_ = currentDirectory_;
    }
    return true;
}

// ---- Rename ----

uint32_t FileOperation::Rename(const std::vector<FileAttributes*>& items,
                               std::string_view newName) {
    if (kind_ != Kind::Idle) {
        return KMQ_E_FAILED;
    }
    if (items.empty()) {
        return KMQ_E_BAD_STEP;
    }
    // One new name can serve only one item, so a longer list is refused before any state changes.
    if (items.size() > 1) {
        return KMQ_E_INVALID_ITEM;
    }
    SetItems(items);
    newName_.assign(newName);
    BeginRun(Kind::Rename);
    // The loop may already have ended the run through Complete, yet the caller still gets
    // KMQ_E_PENDING: the outcome is reported by the completion, not by this return value.
    RenameLoop();
    return KMQ_E_PENDING;
}

void FileOperation::RenameLoop() {
    for (;;) {
        const uint32_t result = RenameNext();
        if (result == 0) {
            continue;
        }
        // KMQ_E_NO_MORE_ITEMS arrives here too, so Complete also receives the ordinary end of the
        // list, not just errors.
        if (result != KMQ_E_PENDING) {
            Complete(result);
        }
        return;
    }
}

uint32_t FileOperation::RenameNext() {
    FileSystemObject* next = nullptr;
    if (list_.NextItem(0, next) == kListEnd) {
        return KMQ_E_NO_MORE_ITEMS;
    }
    if (next == nullptr || next->GetType() != kFileAttributesType) {
        return KMQ_E_FAILED;
    }
    item_ = static_cast<FileAttributes*>(next);
    if (!item_->IsRegularFile() && !item_->IsSubdirectory()) {
        return KMQ_E_INVALID_ITEM;
    }
    if (!TakeNamedItem()) {
        return KMQ_E_INVALID_ITEM;
    }
    // VMS names a directory NAME.DIR.
    if (session_.GetOperatingSystemType() == kSystemVms && item_->IsSubdirectory() &&
        newName_.find(".DIR") == std::string::npos) {
        // "LOGS" becomes "LOGS.DIR", while "LOGS.DIR;1" already contains the suffix and stays as
        // it is.
        newName_ += ".DIR";
    }
    return Execute(true);
}

void FileOperation::OnRename(uint32_t, uint32_t code) {
    if (code == platform::kWouldBlock || kind_ != Kind::Rename) {
        return;
    }
    if (code == 0) {
        // Success goes back to the list rather than completing here; the run ends when RenameNext
        // finds no further item.
        RenameLoop();
    } else {
        Complete(code);
    }
}

// ---- Permissions ----

uint32_t FileOperation::ChangePermissions(const std::vector<FileAttributes*>& items, uint32_t bits,
                                          uint32_t mask) {
    if (kind_ != Kind::Idle) {
        return KMQ_E_FAILED;
    }
    if (items.empty()) {
        return KMQ_E_BAD_STEP;
    }
    SetItems(items);
    permissionBits_ = bits;
    permissionMask_ = mask;
    BeginRun(Kind::Permissions);
    PermissionsLoop();
    return KMQ_E_PENDING;
}

// No loop is needed as in RenameLoop, because PermissionsNext passes over unchanged items itself.
void FileOperation::PermissionsLoop() {
    const uint32_t result = PermissionsNext();
    if (result != KMQ_E_PENDING) {
        Complete(result);
    }
}

uint32_t FileOperation::PermissionsNext() {
    for (;;) {
        FileSystemObject* next = nullptr;
        if (list_.NextItem(0, next) == kListEnd) {
            return KMQ_E_NO_MORE_ITEMS;
        }
        if (next == nullptr || next->GetType() != kFileAttributesType) {
            return KMQ_E_FAILED;
        }
        item_ = static_cast<FileAttributes*>(next);
        // The mask picks the bits to change and the rest keep the item's value. With bits 0020 and
        // mask 0020, an item at 0644 gets 0020 | 0644 = 0664; one already at 0664 comes out equal
        // and is skipped without a command.
        const uint32_t mode =
            (permissionBits_ & permissionMask_) | (item_->permissions & ~permissionMask_);
        if (mode == item_->permissions) {
            continue;
        }
        // Checked after the comparison, so such an entry fails the run only if its mode would
        // really change.
        if (item_->IsDirectory() && !item_->IsSubdirectory()) {
            return KMQ_E_INVALID_ITEM;
        }
        itemName_ = item_->GetName();
        itemMode_ = mode;
        if (Relative()) {
            // Unlike TakeNamedItem, this leaves the folder empty instead of falling back to
            // currentDirectory_.
            itemDirectory_.clear();
        } else {
            itemDirectory_ = item_->GetPath().empty() ? currentDirectory_ : item_->GetPath();
        }
        return Execute(true);
    }
}

void FileOperation::OnSetPermissionsOctal(uint32_t, uint32_t code, const ReplyLines*) {
    if (code == platform::kWouldBlock || kind_ == Kind::Idle) {
        return;
    }
    // A result that arrives during a run of another kind ends that run as failed; only an idle
    // operation ignores it.
    if (kind_ != Kind::Permissions) {
        Complete(KMQ_E_FAILED);
    } else if (code == 0) {
        PermissionsLoop();
    } else {
        // The first refusal ends the run: items already changed keep their new mode and later ones
        // are not tried.
        Complete(code);
    }
}

// ---- Refresh ----

uint32_t FileOperation::RefreshAttributes(const std::vector<FileAttributes*>& items) {
    if (kind_ != Kind::Idle) {
        return KMQ_E_FAILED;
    }
    if (items.empty()) {
        return KMQ_E_BAD_STEP;
    }
    SetItems(items);
    BeginRun(Kind::Refresh);
    RefreshLoop();
    return KMQ_E_PENDING;
}

void FileOperation::RefreshLoop() {
    const uint32_t result = RefreshNext();
    if (result != KMQ_E_PENDING) {
        Complete(result);
    }
}

uint32_t FileOperation::RefreshNext() {
    FileSystemObject* next = nullptr;
    if (list_.NextItem(0, next) == kListEnd) {
        return KMQ_E_NO_MORE_ITEMS;
    }
    if (next == nullptr || next->GetType() != kFileAttributesType) {
        return KMQ_E_FAILED;
    }
    item_ = static_cast<FileAttributes*>(next);
    if (!TakeNamedItem()) {
        return KMQ_E_INVALID_ITEM;
    }
    // The step chosen here decides who may answer: OnGetAttributes drops results unless step_ is
    // ListItem.
    step_ = session_.CanListSingleItem() ? Step::ListItem : Step::ChangeIntoItem;
    return Execute(true);
}

void FileOperation::OnGetAttributes(uint32_t, uint32_t code, FileAttributes* attributes) {
    if (code == platform::kWouldBlock || kind_ != Kind::Refresh || step_ != Step::ListItem) {
        return;
    }
    if (code == 0 && attributes != nullptr) {
        // The listing's facts, under the caller's name and path.
        const std::string name = item_->GetName();
        // Name and path are copied out first because the assignment below overwrites the whole
        // object, including both.
        const std::string path = item_->GetPath();
        *item_ = *attributes;
        item_->SetName(name);
        item_->SetPath(path);
    } else {
        // A failed lookup does not stop the refresh. The item is marked as a file, with its other
        // attribute bits kept, and the loop moves on.
        item_->attributes |= kAttributeFile;
    }
    RefreshLoop();
}

// ---- Make directory ----

uint32_t FileOperation::MakeDirectory(std::string_view directory, std::string_view name,
                                      std::string_view modeText) {
    if (kind_ != Kind::Idle) {
        return KMQ_E_FAILED;
    }
    // This kind works from the given strings alone, so the item list is emptied.
    SetItems({});
    itemDirectory_.assign(directory);
    itemName_.assign(name);
    modeText_.assign(modeText);
    BeginRun(Kind::MakeDirectory);
    step_ = Step::MakeDirectory;
    const uint32_t result = Execute(true);
    if (result != KMQ_E_PENDING) {
        // Nothing started, so no completion follows.
        kind_ = Kind::Idle;
        step_ = Step::None;
    }
    return result;
}

void FileOperation::OnCreateDirectory(uint32_t, uint32_t code) {
    if (code == platform::kWouldBlock || kind_ != Kind::MakeDirectory) {
        return;
    }
    if (code != 0) {
        Complete(code);
        return;
    }
    // The step must be set before running on, since OnSetPermissions ignores a result under any
    // other step.
    step_ = Step::SetDirectoryPermissions;
    Run(true);
}

void FileOperation::OnSetPermissions(uint32_t, uint32_t code) {
    if (code == platform::kWouldBlock || kind_ != Kind::MakeDirectory ||
        step_ != Step::SetDirectoryPermissions) {
        return;
    }
    // The directory already exists by now, so any error is replaced by a code of its own that
    // tells this apart from a failed creation.
    Complete(code == 0 ? 0 : KMQ_E_PERMISSIONS_FAILED);
}
