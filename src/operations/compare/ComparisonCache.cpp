#include "src/operations/compare/ComparisonCache.h"

#include <new>

#include "src/connection/remote/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/connection/session/SessionCache.h"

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

bool ComparisonEntry::GetSideInformation(const ComparisonNode& pair, bool source,
                                         LocalFindData& data) const {
    const FileSystemObject* object = source ? pair.source.get() : pair.target.get();
    if (object == nullptr) {
        return false;
    }
    if ((source ? sourceSessionId : targetSessionId) != 0) {
        Session* session = source ? GetSourceSession() : GetTargetSession();
        if (session == nullptr || object->GetType() != kFileAttributesType) {
            return false;
        }
        return session->GetOperatingSystem().GetItemInformation(
            static_cast<const FileAttributes&>(*object), data);
    }
    data = LocalFindData();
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

ComparisonNode::ComparisonNode(ComparisonEntry* entryIn, ComparisonNode* parentIn,
                               std::unique_ptr<FileSystemObject> sourceIn,
                               std::unique_ptr<FileSystemObject> targetIn)
    : entry(entryIn), parent(parentIn), source(std::move(sourceIn)), target(std::move(targetIn)) {}

ComparisonNode::~ComparisonNode() {
    // Children go before this pair's own side objects.
    children.clear();
}

ComparisonNode* ComparisonNode::AddChild(ComparisonEntry* entryIn, ComparisonNode* parentIn,
                                         std::unique_ptr<FileSystemObject> sourceIn,
                                         std::unique_ptr<FileSystemObject> targetIn) {
    std::unique_ptr<ComparisonNode> child(new (std::nothrow) ComparisonNode(
        entryIn, parentIn, std::move(sourceIn), std::move(targetIn)));
    if (!child) {
        return nullptr;
    }
    children.push_back(std::move(child));
    return children.back().get();
}

void ComparisonNode::RecordLocal(const LocalFindData& data) {
    localAttributes = data.attributes;
    localLastWriteTime = data.lastWriteTime;
    localSize = data.size;
}

int32_t ComparisonCache::AddEntry(int32_t taskIndex) {
    std::unique_ptr<ComparisonEntry> entry(new (std::nothrow) ComparisonEntry());
    if (!entry) {
        return -1;
    }
    entry->root.reset(new (std::nothrow) ComparisonNode());
    if (!entry->root) {
        return -1;
    }
    entry->taskIndex = taskIndex;
    entry->entryIndex = static_cast<int32_t>(entries_.size());
    entries_.push_back(std::move(entry));
    return entries_.back()->entryIndex;
}

ComparisonEntry* ComparisonCache::GetEntry(int32_t index) const {
    return index >= 0 && index < GetEntryCount() ? entries_[static_cast<size_t>(index)].get()
                                                 : nullptr;
}
