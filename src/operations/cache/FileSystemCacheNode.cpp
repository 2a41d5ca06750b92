/*
 * Keeps a tree in which ownership runs down through children_ and parent_ points back up without
 * owning. Whatever moves children must also rewrite their parent_: AddChild and MoveChildren point
 * it at the new owner, TakeChildren clears it.
 */
#include "src/operations/cache/FileSystemCacheNode.h"

#include <utility>

FileSystemCacheNode::FileSystemCacheNode(const FileAttributes& item, FileSystemCacheNode* parent)
    : parent_(parent), item_(item) {}

FileSystemCacheNode::~FileSystemCacheNode() {
    FileSystemCacheNodes pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<FileSystemCacheNode> node = std::move(pending.back());
        pending.pop_back();
        // Grandchildren move to the pending list before their node dies at the end of the pass, so
        // its own destructor finds nothing to descend into.
        for (auto& child : node->children_) {
            pending.push_back(std::move(child));
        }
        node->children_.clear();
    }
}

FileSystemCacheNode* FileSystemCacheNode::AddChild(const FileAttributes& item) {
    children_.push_back(std::make_unique<FileSystemCacheNode>(item, this));
    return children_.back().get();
}

bool FileSystemCacheNode::MoveChildren(FileSystemCacheNode& source) {
    // Walks from this node up to its root; meeting the source means it is this node or an
    // ancestor.
    for (const FileSystemCacheNode* node = this; node != nullptr; node = node->parent_) {
        if (node == &source) {
            return false;
        }
    }
    // Everything is read from the source before our old children go: the source may be one of
    // them, or lie below one.
    FileSystemCacheNodes moved = source.TakeChildren();
    flags_ = source.flags_;
    useCount_ = source.useCount_;
    for (auto& child : moved) {
        child->parent_ = this;
    }
    // The old children are freed on return, once the new ones are in place. A source among them
    // dies too, so the caller must not use it afterwards.
    FileSystemCacheNodes old = std::exchange(children_, std::move(moved));
    return true;
}

FileSystemCacheNodes FileSystemCacheNode::TakeChildren() {
    FileSystemCacheNodes taken = std::exchange(children_, {});
    for (auto& child : taken) {
        child->parent_ = nullptr;
    }
    return taken;
}

void FileSystemCacheNode::SetAttributes(const FileAttributes* item) {
    if (item != nullptr) {
        item_ = *item;
    }
}

FileSystemCacheNode* FileSystemCacheNode::GetChild(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}
