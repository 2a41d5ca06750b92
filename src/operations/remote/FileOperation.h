#pragma once
// One multi-item operation on a server over the owner's connection: a recursive delete, a rename,
// a permission change (SITE chmod), a refresh of item attributes, or the creation of a directory.
// It registers itself as the connection's sink, sends one command at a time and goes on in the
// callbacks; exactly one completion reaches the IFileOperationSink for every start that answered
// KMQ_E_PENDING. Connection progress and log lines go on to the owner's sink with its cookie.
//
// A delete walks the tree depth first without recursion (a FileOperationDirectoryList): files and
// links go with DELE, directories are listed, emptied and removed with RMD. Only the caller's
// items can be masks; listed names are always literal, and a listing never leads into a link.
// With directory-tree detection off, directories are entered by name and left by changing back
// to the folder the server named before (PWD), not by CDUP, which a link would mislead. Without
// PWD the way back is the path this run used to get there (or the folder a CWD reply named);
// only the caller's own folder, when nothing names where it was named from, is left with CDUP
// and then removed by its last name. Any other folder without a way back stops the delete.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/operations/remote/IFileOperationSink.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"

class FileAttributes;
class Session;

class FileOperation final : public IConnectionSink {
  public:
    static constexpr uint32_t kDetached = 0xFFFFFFFF;

    // The owner's session and connection slot: a connection made during the operation lands in
    // the owner's slot. Both must outlive this object.
    FileOperation(Session& session, std::unique_ptr<Connection>& connection);
    ~FileOperation();
    FileOperation(const FileOperation&) = delete;
    FileOperation& operator=(const FileOperation&) = delete;

    // Takes the connection's callbacks; forgets the current directory. Returns 0.
    uint32_t Attach(IFileOperationSink* sink, IConnectionSink* forward, uint32_t cookie);
    // Gives the connection back to the forward sink with its cookie.
    void Detach();

    // An empty text makes the current directory unknown.
    void SetCurrentDirectory(std::string_view directory);
    // Empty while unknown.
    const std::string& GetCurrentDirectory() const { return currentDirectory_; }

    // Each answers KMQ_E_PENDING (started: one completion follows), KMQ_E_FAILED while another
    // runs, KMQ_E_BAD_STEP for no items, KMQ_E_INVALID_ITEM for items it refuses (nothing is sent
    // then).
    uint32_t Delete(const std::vector<FileAttributes*>& items);
    // One item only: several would each be renamed onto the same name, losing all but the last.
    uint32_t Rename(const std::vector<FileAttributes*>& items, std::string_view newName);
    // New mode: the bits of `mask` from `bits`, the others from the item's permissions.
    uint32_t ChangePermissions(const std::vector<FileAttributes*>& items, uint32_t bits,
                               uint32_t mask);
    uint32_t RefreshAttributes(const std::vector<FileAttributes*>& items);
    // The first step's result (KMQ_E_PENDING when it started).
    uint32_t MakeDirectory(std::string_view directory, std::string_view name,
                           std::string_view modeText);

    // Why the last run failed, for its report. The operation's own words where it stopped
    // itself (a tree too deep, a name it will not use); else empty.
    const std::string& GetFailureReason() const { return failureReason_; }
    // The server's reply to the command whose failure ended the last run, where a later command
    // (a delete's probe of the item as a folder) replaced it as the connection's last reply;
    // else empty.
    const std::string& GetFailureReply() const { return failureReply_; }
    // The remote path of the item whose failure ended the last run; empty when none was at hand.
    const std::string& GetFailureItem() const { return failureItem_; }

    // ---- IConnectionSink ----
    void OnConnectStatus(uint32_t cookie, uint32_t code) override;
    void OnDisconnect(uint32_t cookie, uint32_t code) override;
    void OnOpenDirectory(uint32_t cookie, uint32_t code) override;
    void OnReadDirectory(uint32_t cookie, uint32_t code) override;
    void OnCloseDirectory(uint32_t cookie, uint32_t code) override;
    void OnCreateDirectory(uint32_t cookie, uint32_t code) override;
    void OnChangeDirectory(uint32_t cookie, uint32_t code) override;
    void OnGetCurrentDirectory(uint32_t cookie, uint32_t code, const char* path) override;
    void OnRemoveDirectory(uint32_t cookie, uint32_t code) override;
    void OnOpenFile(uint32_t, uint32_t) override {}
    void OnRead(uint32_t, uint32_t) override {}
    void OnWrite(uint32_t, uint32_t) override {}
    void OnCloseFile(uint32_t, uint32_t) override {}
    void OnDeleteFile(uint32_t cookie, uint32_t code) override;
    void OnRename(uint32_t cookie, uint32_t code) override;
    void OnGetAttributes(uint32_t cookie, uint32_t code, FileAttributes* attributes) override;
    void OnGetSize(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void OnSetPermissions(uint32_t cookie, uint32_t code) override;
    void OnAbort(uint32_t, uint32_t) override {}
    void OnNoop(uint32_t, uint32_t) override {}
    void OnRawReply(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnForcedClose(uint32_t) override {}
    void OnSetPermissionsOctal(uint32_t cookie, uint32_t code, const ReplyLines* lines) override;
    void OnLog(uint32_t cookie, const MessageString* messages, int32_t count) override;
    void OnDataConnectionAddress(uint32_t, uint32_t, const sockaddr_in*) override {}

  private:
    enum class Kind { Idle, Rename, Delete, Permissions, Refresh, MakeDirectory };
    enum class Step {
        None,
        DeleteFile,
        MakeDirectory,
        RemoveDirectory,
        LearnServerDirectory,
        ListDirectory,
        ChangeIntoItem,
        ListItem,
        SetDirectoryPermissions,
    };
    // The directory change under way, so its answer goes where it belongs.
    enum class Change { None, ToItemDirectory, IntoItem, BackToParent };
    // Why a PWD was sent.
    enum class Question { None, ServerDirectory, AfterChange, Parent };

    bool Relative() const;
    void SetItems(const std::vector<FileAttributes*>& items);
    bool IsCallerItem(const FileSystemObject* item) const;
    void ForgetCurrentDirectory();
    // Sends the current step's command, first changing to the item's directory when `check` is
    // set and it is not the current one. KMQ_E_PENDING when a callback follows.
    uint32_t Execute(bool check);
    // Connects through the session: 0 when connected now, KMQ_E_PENDING when the answer follows.
    uint32_t Connect();
    bool NeedsItemDirectory(bool check) const;
    uint32_t ExecuteRename();
    uint32_t ExecuteDelete(bool check);
    uint32_t ExecutePermissions();
    uint32_t ExecuteRefresh();
    uint32_t ExecuteMakeDirectory();
    // Execute, ending the operation when nothing follows.
    void Run(bool check);
    void ChangeDirectory(Change change, const std::string& path);
    void AskCurrentDirectory(Question why);
    void AfterChangeDirectory();
    // The answer to a CWD, by the change it was for.
    void DirectoryChanged(Change change);
    void DirectoryChangeRefused(Change change, uint32_t code);
    // Ends the operation: the kind's completion, the last thing this object does.
    void Complete(uint32_t result);

    // Delete.
    void DeleteLoop();
    uint32_t DeleteNext();
    uint32_t DeleteAsFile();
    uint32_t DeleteMask();
    uint32_t EnterDirectory();
    uint32_t LeaveDirectory();
    // False when the folder just entered has no way back out that can be named.
    bool PushDirectory();
    // Where a folder's way back out cannot be named: the delete stops with a message.
    uint32_t StopWithoutWayBack();
    // The folder of the current item, absolute where the server's directory allows.
    void ItemParts(std::string& directory, std::string& name) const;
    // The same as a full path names it, in relative mode too (for the user, not for a command).
    void AbsoluteItemParts(std::string& directory, std::string& name) const;
    // The current item's name as a relative-mode command takes it.
    std::string RelativeName() const;
    // Where the change just made by `name` from the folder `from` led: the folder its reply
    // names, else the path of the two; empty when neither tells.
    std::string FolderReached(const std::string& from, const std::string& name);
    uint32_t ListFlags() const;
    void ReadListing();
    // Whether a listed entry is one the delete's mask takes; an entry of unknown kind becomes a
    // file.
    bool MaskTakes(FileAttributes& entry) const;
    // Logs why the run stops, and keeps it as the failure's reason.
    void StopBecause(const std::string& text);
    // A new run: nothing of the last one's failure is left.
    void BeginRun(Kind kind);

    // Rename, permissions, refresh.
    void RenameLoop();
    uint32_t RenameNext();
    void PermissionsLoop();
    uint32_t PermissionsNext();
    void RefreshLoop();
    uint32_t RefreshNext();
    // Directory text and name as rename and refresh take them; false for a directory that is no
    // subdirectory ("", "." or "..").
    bool TakeNamedItem();

    Session& session_;
    std::unique_ptr<Connection>& connection_;
    IFileOperationSink* sink_ = nullptr;
    IConnectionSink* forward_ = nullptr;
    uint32_t cookie_ = kDetached;

    Kind kind_ = Kind::Idle;
    Step step_ = Step::None;
    Change change_ = Change::None;
    Question question_ = Question::None;
    std::string currentDirectory_;
    bool currentKnown_ = false;

    FileOperationDirectoryList list_;
    std::vector<FileAttributes*> topItems_;
    std::string itemDirectory_;
    std::string itemName_;  // for a mask: the mask
    std::string newName_;
    int32_t level_ = 0;
    // Entries on level_ before a mask's listing: as many after it, and nothing matched.
    size_t maskListBase_ = 0;
    FileAttributes* item_ = nullptr;
    bool wildcard_ = false;
    // Why the first name a delete skipped could not be sent (empty when none was): the run goes
    // on and ends failed with it.
    std::string unsendableSkip_;
    // An item of unknown kind is tried with DELE first; when that fails, as a directory.
    bool probing_ = false;
    uint32_t probeError_ = 0;
    std::string probeReply_;
    std::string failureReason_;
    std::string failureReply_;
    std::string failureItem_;
    // Level 1's directory: a copy of the caller's item, owned here.
    std::unique_ptr<FileAttributes> levelOneDirectory_;
    // With tree detection off: the folder the server named before a directory was entered, and
    // the one to change back to before its RMD; empty when the way back is CDUP.
    std::string parentDirectory_;
    // The server refuses PWD: folders entered by name are left by the path this run took to
    // them, or with CDUP where it took none.
    bool leaveByCdup_ = false;

    uint32_t permissionBits_ = 0;
    uint32_t permissionMask_ = 0;
    uint32_t itemMode_ = 0;
    std::string modeText_;
};
