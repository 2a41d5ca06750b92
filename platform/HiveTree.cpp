#include "platform/HiveTree.h"

#include <atomic>

namespace platform::hive {
namespace {

uint64_t nextKeyId() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

}  // namespace

std::string foldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folded;
}

bool isValidKeyName(std::string_view name) {
    if (name.empty() || name.size() > kMaxKeyNameLength) {
        return false;
    }
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            return false;
        }
    }
    return true;
}

bool splitKeyPath(std::string_view path, std::vector<std::string>& out) {
    out.clear();
    if (path.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        std::string_view name = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!isValidKeyName(name) || out.size() >= kMaxKeyDepth) {
            out.clear();
            return false;
        }
        out.emplace_back(name);
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

KeyNode::KeyNode(std::string name) : name_(std::move(name)), id_(nextKeyId()) {}

KeyNode* KeyNode::child(std::string_view name) {
    auto it = children_.find(foldName(name));
    return it == children_.end() ? nullptr : it->second.get();
}

const KeyNode* KeyNode::child(std::string_view name) const {
    auto it = children_.find(foldName(name));
    return it == children_.end() ? nullptr : it->second.get();
}

KeyNode& KeyNode::ensureChild(std::string_view name) {
    auto [it, inserted] = children_.try_emplace(foldName(name));
    if (inserted) {
        it->second = std::make_unique<KeyNode>(std::string(name));
        childOrderValid_ = false;
    }
    return *it->second;
}

bool KeyNode::removeChild(std::string_view name) {
    if (children_.erase(foldName(name)) == 0) {
        return false;
    }
    childOrderValid_ = false;
    return true;
}

const KeyNode* KeyNode::childAt(std::size_t index) const {
    if (!childOrderValid_) {
        childOrder_.clear();
        childOrder_.reserve(children_.size());
        for (const auto& entry : children_) {
            childOrder_.push_back(entry.second.get());
        }
        childOrderValid_ = true;
    }
    return index < childOrder_.size() ? childOrder_[index] : nullptr;
}

const RegValue* KeyNode::value(std::string_view name) const {
    auto it = valueIndex_.find(foldName(name));
    return it == valueIndex_.end() ? nullptr : &values_[it->second].second;
}

bool KeyNode::setValue(std::string_view name, const RegValue& value) {
    auto [it, inserted] = valueIndex_.try_emplace(foldName(name), values_.size());
    if (inserted) {
        values_.emplace_back(std::string(name), value);
        return true;
    }
    RegValue& current = values_[it->second].second;
    if (current.type == value.type && current.data == value.data) {
        return false;
    }
    current = value;
    return true;
}

bool KeyNode::deleteValue(std::string_view name) {
    auto it = valueIndex_.find(foldName(name));
    if (it == valueIndex_.end()) {
        return false;
    }
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindexValues();
    return true;
}

void KeyNode::reindexValues() {
    valueIndex_.clear();
    for (std::size_t i = 0; i < values_.size(); ++i) {
        valueIndex_.emplace(foldName(values_[i].first), i);
    }
}

KeyNode* HiveTree::find(const std::vector<std::string>& path) {
    KeyNode* node = root_.get();
    for (const std::string& name : path) {
        node = node->child(name);
        if (node == nullptr) {
            return nullptr;
        }
    }
    return node;
}

const KeyNode* HiveTree::find(const std::vector<std::string>& path) const {
    const KeyNode* node = root_.get();
    for (const std::string& name : path) {
        node = node->child(name);
        if (node == nullptr) {
            return nullptr;
        }
    }
    return node;
}

KeyNode& HiveTree::ensure(const std::vector<std::string>& path) {
    KeyNode* node = root_.get();
    for (const std::string& name : path) {
        node = &node->ensureChild(name);
    }
    return *node;
}

bool HiveTree::remove(const std::vector<std::string>& path) {
    if (path.empty()) {
        return false;
    }
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    KeyNode* parent = find(parentPath);
    return parent != nullptr && parent->removeChild(path.back());
}

}  // namespace platform::hive
