/*
 * Holds compared pairs as trees under entries and answers questions about either side of them. A
 * side's session id decides the route: 0 reads the local object, any other id finds the session in
 * the session cache and asks its operating system. The named getters only pick a side and end in
 * GetItemInformation, GetItemPath or GetSideInformation. A pair's Local and Remote choose their
 * side by the entry's RemoteSource, as the entry's own getters do.
 */
#include "src/operations/compare/ComparisonCache.h"

#include <new>

#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/connection/session/SessionCache.h"
#include "src/operations/local/LocalFileObjects.h"

// The session is looked up by id on each call instead of being held, so callers must expect null:
// a local side or an entry without a session cache has none.
Session* ComparisonEntry::GetSourceSession() const {
    return sourceSessionId != 0 && sessionCache != nullptr
               ? sessionCache->FindSession(sourceSessionId)
               : nullptr;
}

Session* ComparisonEntry::GetTargetSession() const {
    return targetSessionId != 0 && sessionCache != nullptr
               ? sessionCache->FindSession(targetSessionId)
               : nullptr;
}

Session* ComparisonEntry::GetRemoteSession() const {
    return RemoteSource() ? GetSourceSession() : GetTargetSession();
}

namespace {
// A remote side's item, or null when it is none.
const FileAttributes* RemoteItem(const FileSystemObject* object) {
    // The type is checked before the cast, so an object of another kind gives null instead of
    // being read as a remote record.
    return object != nullptr && object->GetType() == kFileAttributesType
               ? static_cast<const FileAttributes*>(object)
               : nullptr;
}
}  // namespace

bool ComparisonEntry::GetItemInformation(bool source, const FileSystemObject* object,
                                         LocalFindData& data) const {
    if (object == nullptr) {
        return false;
    }
    // The id is tested, not the session pointer: a remote side whose session cannot be found must
    // fail, not be read as a local file.
    if ((source ? sourceSessionId : targetSessionId) == 0) {
        return GetFileSystemObjectInformation(object, data);
    }
    Session* session = source ? GetSourceSession() : GetTargetSession();
    const FileAttributes* item = RemoteItem(object);
    return session != nullptr && item != nullptr &&
           session->GetOperatingSystem().GetItemInformation(*item, data);
}

bool ComparisonEntry::GetItemPath(bool source, const FileSystemObject* object,
                                  std::string& path) const {
    // Cleared first, so a missing object leaves an empty path and not the one from an earlier
    // call.
    path.clear();
    if (object == nullptr) {
        return false;
    }
    if ((source ? sourceSessionId : targetSessionId) == 0) {
        GetFileSystemObjectPath(object, path);
        return true;
    }
    Session* session = source ? GetSourceSession() : GetTargetSession();
    const FileAttributes* item = RemoteItem(object);
    return session != nullptr && item != nullptr &&
           session->GetOperatingSystem().GetFullPath(*item, path);
}

bool ComparisonEntry::GetSourceInformation(const FileSystemObject* object,
                                           LocalFindData& data) const {
    return GetItemInformation(true, object, data);
}

bool ComparisonEntry::GetTargetInformation(const FileSystemObject* object,
                                           LocalFindData& data) const {
    return GetItemInformation(false, object, data);
}

bool ComparisonEntry::GetSourcePath(const FileSystemObject* object, std::string& path) const {
    return GetItemPath(true, object, path);
}

bool ComparisonEntry::GetTargetPath(const FileSystemObject* object, std::string& path) const {
    return GetItemPath(false, object, path);
}

bool ComparisonEntry::GetLocalInformation(const FileSystemObject* object,
                                          LocalFindData& data) const {
    // The local side is the opposite of the remote one: with a remote source this passes false,
    // and the target's session id is tested. The object must come from that same side.
    return GetItemInformation(!RemoteSource(), object, data);
}

bool ComparisonEntry::GetLocalPath(const FileSystemObject* object, std::string& path) const {
    return GetItemPath(!RemoteSource(), object, path);
}

bool ComparisonEntry::GetRemotePath(const FileSystemObject* object, std::string& path) const {
    return GetItemPath(RemoteSource(), object, path);
}

bool ComparisonEntry::GetSideInformation(const ComparisonNode& pair, bool source,
                                         LocalFindData& data) const {
    const FileSystemObject* object = source ? pair.source.get() : pair.target.get();
    if (object == nullptr) {
        return false;
    }
    // Only a remote side is asked afresh through its session.
    if ((source ? sourceSessionId : targetSessionId) != 0) {
        return GetItemInformation(source, object, data);
    }
    // A local side answers what was recorded when the pair was made, even if the file changed.
    data = LocalFindData();
    // These three fields are all that RecordLocal keeps; the rest of the data stays at the
    // defaults from the reset above.
    data.attributes = pair.localAttributes;
    data.lastWriteTime = pair.localLastWriteTime;
    data.size = pair.localSize;
    return true;
}

bool ComparisonEntry::GetPairSourceInformation(const ComparisonNode& pair,
                                               LocalFindData& data) const {
    return GetSideInformation(pair, true, data);
}

bool ComparisonEntry::GetPairTargetInformation(const ComparisonNode& pair,
                                               LocalFindData& data) const {
    return GetSideInformation(pair, false, data);
}

// Takes over both side objects; the entry and parent are only pointed to and must outlive the
// node.
ComparisonNode::ComparisonNode(ComparisonEntry* entryIn, ComparisonNode* parentIn,
                               std::unique_ptr<FileSystemObject> sourceIn,
                               std::unique_ptr<FileSystemObject> targetIn)
    : entry(entryIn), parent(parentIn), source(std::move(sourceIn)), target(std::move(targetIn)) {}

ComparisonNode::~ComparisonNode() {
    // Children go before this pair's own side objects.
    children.clear();
}

// The child is stored under this node, but its parent link is whatever the caller passes. The two
// agree only when parentIn is this node.
ComparisonNode* ComparisonNode::AddChild(ComparisonEntry* entryIn, ComparisonNode* parentIn,
                                         std::unique_ptr<FileSystemObject> sourceIn,
                                         std::unique_ptr<FileSystemObject> targetIn) {
    std::unique_ptr<ComparisonNode> child(new (std::nothrow) ComparisonNode(
        entryIn, parentIn, std::move(sourceIn), std::move(targetIn)));
    // Both side objects came in by value, so they are freed with the call when no child could be
    // made.
    if (!child) {
        return nullptr;
    }
    children.push_back(std::move(child));
    return children.back().get();
}

// Must run before GetSideInformation is asked about a local side, which is answered from these
// fields and not from the disk.
void ComparisonNode::RecordLocal(const LocalFindData& data) {
    localAttributes = data.attributes;
    localLastWriteTime = data.lastWriteTime;
    localSize = data.size;
}

namespace {
// A pair without an entry counts as having its local side in source.
bool RemoteIsSource(const ComparisonEntry* entry) {
    return entry != nullptr && entry->RemoteSource();
}
}  // namespace

// Gives the owning pointer itself, so a caller can replace or take the object. With a remote
// source that is target, otherwise source.
std::unique_ptr<FileSystemObject>& ComparisonNode::Local() {
    return RemoteIsSource(entry) ? target : source;
}

std::unique_ptr<FileSystemObject>& ComparisonNode::Remote() {
    return RemoteIsSource(entry) ? source : target;
}

// The const forms lend a plain pointer, null when the pair has nothing on that side.
const FileSystemObject* ComparisonNode::Local() const {
    return (RemoteIsSource(entry) ? target : source).get();
}

const FileSystemObject* ComparisonNode::Remote() const {
    return (RemoteIsSource(entry) ? source : target).get();
}

// A reference, so a size found later can be stored straight into the field of the remote side.
int64_t& ComparisonNode::RemoteSize() {
    return RemoteIsSource(entry) ? sourceSize : targetSize;
}

int32_t ComparisonCache::AddEntry(int32_t taskIndex) {
    std::unique_ptr<ComparisonEntry> entry(new (std::nothrow) ComparisonEntry());
    if (!entry) {
        return -1;
    }
    entry->root.reset(new (std::nothrow) ComparisonNode());
    // The entry joins the list only after its root exists; a failure here frees the entry and
    // leaves the list unchanged.
    if (!entry->root) {
        return -1;
    }
    entry->taskIndex = taskIndex;
    // Taken before the append, so it equals the entry's position: with two entries present the new
    // one gets 2, and GetEntry(2) finds it.
    entry->entryIndex = static_cast<int32_t>(entries_.size());
    entries_.push_back(std::move(entry));
    return entries_.back()->entryIndex;
}

ComparisonEntry* ComparisonCache::GetEntry(int32_t index) const {
    // The sign is checked before the cast to size_t, so the -1 of a failed AddEntry gives null
    // here.
    return index >= 0 && index < GetEntryCount() ? entries_[static_cast<size_t>(index)].get()
                                                 : nullptr;
}
