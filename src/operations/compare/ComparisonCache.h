#pragma once
// The pairs a compare builds: one ComparisonEntry per task/source/target combination, each with
// a tree of ComparisonNode pairs that join the source-side item with the target-side item of
// the same name. The cache owns the entries, an entry its root pair, a pair its children and
// its two side objects. Pairs live as long as the cache, because the transfer items made from
// them point at them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/remote/files/FileSystemObject.h"

class ComparisonNode;
class Session;
class SessionCache;

class ComparisonEntry {
  public:
    SessionCache* sessionCache = nullptr;
    uint32_t sourceSessionId = 0;  // 0: the source is local
    uint32_t targetSessionId = 0;  // 0: the target is local
    int32_t taskType = -1;
    int32_t taskIndex = 0;
    int32_t entryIndex = 0;
    bool hasMask = false;
    std::string mask;
    std::string sourcePath;
    std::string targetPath;
    std::unique_ptr<ComparisonNode> root;

    // The session of a remote side, or null for a local side.
    Session* GetSourceSession() const;
    Session* GetTargetSession() const;
    // The side on the server is the source when the source's session is set, else the target.
    bool RemoteSource() const { return sourceSessionId != 0; }
    uint32_t RemoteSessionId() const { return RemoteSource() ? sourceSessionId : targetSessionId; }
    Session* GetRemoteSession() const;
    // The same questions for the local and the remote side, whichever of source and target each
    // is.
    bool GetLocalInformation(const FileSystemObject* object, LocalFindData& data) const;
    bool GetLocalPath(const FileSystemObject* object, std::string& path) const;
    bool GetRemotePath(const FileSystemObject* object, std::string& path) const;
    // The information of an item of that side as it is now: a remote item's through its
    // session's system model, a local item's from the disk.
    bool GetSourceInformation(const FileSystemObject* object, LocalFindData& data) const;
    bool GetTargetInformation(const FileSystemObject* object, LocalFindData& data) const;
    // The item's full path on its side; false for a remote item whose session is gone.
    bool GetSourcePath(const FileSystemObject* object, std::string& path) const;
    bool GetTargetPath(const FileSystemObject* object, std::string& path) const;
    // The information of a side of the pair: a remote side through its session's system model,
    // a local side from what the pair recorded when it was made.
    bool GetPairSourceInformation(const ComparisonNode& pair, LocalFindData& data) const;
    bool GetPairTargetInformation(const ComparisonNode& pair, LocalFindData& data) const;

  private:
    bool GetSideInformation(const ComparisonNode& pair, bool source, LocalFindData& data) const;
    bool GetItemInformation(bool source, const FileSystemObject* object, LocalFindData& data) const;
    bool GetItemPath(bool source, const FileSystemObject* object, std::string& path) const;
};

class ComparisonNode {
  public:
    // Transfer states, set by the users of a pair.
    static constexpr int32_t kStateNew = -1;
    static constexpr int32_t kStateReported = 0;
    static constexpr int32_t kStateCanceled = 1;
    static constexpr int32_t kStateFailed = 2;
    static constexpr int32_t kStateQueuedToTarget = 3;  // queued source to target
    static constexpr int32_t kStateQueuedToSource = 4;  // queued target to source
    static constexpr int32_t kStateTransferredToTarget = 5;
    static constexpr int32_t kStateTransferredToSource = 6;

    ComparisonNode(ComparisonEntry* entry, ComparisonNode* parent,
                   std::unique_ptr<FileSystemObject> source,
                   std::unique_ptr<FileSystemObject> target);
    ComparisonNode() = default;
    ~ComparisonNode();
    ComparisonNode(const ComparisonNode&) = delete;
    ComparisonNode& operator=(const ComparisonNode&) = delete;

    std::size_t GetChildCount() const { return children.size(); }
    ComparisonNode* GetChild(std::size_t index) const { return children[index].get(); }
    ComparisonNode* AddChild(ComparisonEntry* entry, ComparisonNode* parent,
                             std::unique_ptr<FileSystemObject> source,
                             std::unique_ptr<FileSystemObject> target);
    // Caches what the local side's item says now, so later answers do not change with the disk.
    void RecordLocal(const LocalFindData& data);
    // The side on this machine and the side on the server: which of source and target each is,
    // the entry says (without an entry the source counts as local).
    std::unique_ptr<FileSystemObject>& Local();
    std::unique_ptr<FileSystemObject>& Remote();
    const FileSystemObject* Local() const;
    const FileSystemObject* Remote() const;
    // What SIZE told of the remote side's file.
    int64_t& RemoteSize();

    ComparisonEntry* entry = nullptr;
    ComparisonNode* parent = nullptr;
    std::unique_ptr<FileSystemObject> source;
    std::unique_ptr<FileSystemObject> target;
    int32_t transferType = -1;  // 0 directories, 1 ASCII, 2 binary once decided
    // What SIZE told of a remote side's file, in the pair's type; 0 when it told nothing.
    int64_t sourceSize = 0;
    int64_t targetSize = 0;
    int32_t transferState = kStateNew;
    uint32_t localAttributes = 0;
    // The local side is a symbolic link; looked at only where the task may copy onto that side.
    bool localLink = false;
    // A file the server's listing did not show, though the server has it or may have it: a line
    // of that listing could not be read, or it was asked without "a" and the name starts with
    // '.', and SIZE did not call the file missing (a folder: the server let the compare enter it).
    bool unlistedRemote = false;
    // A local folder that a listing not read whole, or one that hid dot names, did not show: the
    // server is asked for it before it counts as missing there.
    bool remoteUnsure = false;
    uint64_t localLastWriteTime = 0;
    uint64_t localSize = 0;
    std::vector<std::unique_ptr<ComparisonNode>> children;
};

class ComparisonCache {
  public:
    ComparisonCache() = default;
    virtual ~ComparisonCache() = default;
    ComparisonCache(const ComparisonCache&) = delete;
    ComparisonCache& operator=(const ComparisonCache&) = delete;

    // A new entry with an empty root pair; its index, or -1 when it cannot be made.
    int32_t AddEntry(int32_t taskIndex);
    ComparisonEntry* GetEntry(int32_t index) const;
    int32_t GetEntryCount() const { return static_cast<int32_t>(entries_.size()); }

  private:
    std::vector<std::unique_ptr<ComparisonEntry>> entries_;
};
