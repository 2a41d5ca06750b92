#pragma once
// One node of the remote directory tree cache: a copy of an item's record and, once the
// directory was listed, its children in listing order. A node owns its children.

#include <cstddef>
#include <memory>
#include <vector>

#include "src/connection/remote/files/FileAttributes.h"

class FileSystemCacheNode;
using FileSystemCacheNodes = std::vector<std::unique_ptr<FileSystemCacheNode>>;

class FileSystemCacheNode {
  public:
    explicit FileSystemCacheNode(const FileAttributes& item, FileSystemCacheNode* parent = nullptr);
    // Frees the subtree without recursion, so a very deep tree cannot exhaust the stack.
    ~FileSystemCacheNode();
    FileSystemCacheNode(const FileSystemCacheNode&) = delete;
    FileSystemCacheNode& operator=(const FileSystemCacheNode&) = delete;

    // A new child holding a copy of the item, appended.
    FileSystemCacheNode* AddChild(const FileAttributes& item);
    // Replaces this node's children (freeing them) with the source's, and takes its flags and use
    // count; the source keeps no children. False, nothing changed, when this node is the source
    // or lies inside it (the tree would own itself).
    bool MoveChildren(FileSystemCacheNode& source);
    // Detaches all children, in order; they no longer have a parent.
    FileSystemCacheNodes TakeChildren();

    int AddRef() { return ++useCount_; }
    int Release() { return --useCount_; }
    int GetUseCount() const { return useCount_; }
    int GetFlags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }

    const FileAttributes& GetAttributes() const { return item_; }
    // Copies the item when one is given.
    void SetAttributes(const FileAttributes* item);

    FileSystemCacheNode* GetParent() const { return parent_; }
    size_t GetChildCount() const { return children_.size(); }
    // None outside the range.
    FileSystemCacheNode* GetChild(size_t index) const;

  private:
    FileSystemCacheNodes children_;
    FileSystemCacheNode* parent_ = nullptr;  // not owned; none for a root or a detached node
    int flags_ = 0;
    int useCount_ = 0;
    FileAttributes item_;
};
