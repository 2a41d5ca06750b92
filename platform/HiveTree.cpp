/*
 * Holds the keys and values of a hive in memory and finds them by name without regard to ASCII
 * case. HiveTree walks a path from the root, one KeyNode per name, and each node owns its children
 * and its list of values. The value index, the cached child order and the kept lines sit in
 * extras_, which is made on first need. The index and the order are derived from values_ and
 * children_, so a method that changes those must also update or invalidate them.
 */
#include "platform/HiveTree.h"

#include <algorithm>
#include <atomic>

namespace platform::hive {
namespace {

// ASCII letters only, independent of the locale; the bytes of a multi-byte UTF-8 character pass
// unchanged, so accented letters stay case-sensitive.
char foldByte(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Ids start at 1 and count up across all trees, so a key removed and made again under the same
// name gets a new id.
uint64_t nextKeyId() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

}  // namespace

std::string foldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = foldByte(c);
    }
    return folded;
}

// Gives the order of the folded names without building them. Folding to upper case decides where
// '_' (0x5F) goes: "ab" sorts before "a_", because 'B' is 0x42. On a common prefix the shorter
// name comes first.
bool FoldedLess::operator()(std::string_view a, std::string_view b) const {
    // Bytes compare unsigned, as std::string's own order does.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(foldByte(a[i]));
        const auto y = static_cast<unsigned char>(foldByte(b[i]));
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// Must fold exactly as FoldedEqual does, since names that compare equal need equal hashes for the
// value index to find them.
std::size_t FoldedHash::operator()(std::string_view name) const {
    // FNV-1a over the folded bytes.
    uint64_t hash = 14695981039346656037ULL;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(foldByte(c));
        hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

// Folding never changes a length, so names of different sizes cannot be equal.
bool FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldByte(a[i]) != foldByte(b[i])) {
            return false;
        }
    }
    return true;
}

// The backslash is refused because it separates names in a path; a forward slash is an ordinary
// character.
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

// An empty path is valid and means the root, but an empty name inside a path is not: "a\", "\a"
// and "a\\b" all fail. For "a\b", end is 1 and yields "a", then start is 2 and the rest yields
// "b". On failure out is empty. The views point into the text behind path.
bool splitKeyPath(std::string_view path, std::vector<std::string_view>& out) {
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
        out.push_back(name);
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// After a failure names is empty, so out is emptied as well.
bool splitKeyPath(std::string_view path, std::vector<std::string>& out) {
    std::vector<std::string_view> names;
    const bool valid = splitKeyPath(path, names);
    out.assign(names.begin(), names.end());
    return valid;
}

KeyNode::KeyNode(std::string name) : name_(std::move(name)), id_(nextKeyId()) {}

KeyNode* KeyNode::child(std::string_view name) {
    auto it = children_.find(name);
    return it == children_.end() ? nullptr : it->second.get();
}

const KeyNode* KeyNode::child(std::string_view name) const {
    auto it = children_.find(name);
    return it == children_.end() ? nullptr : it->second.get();
}

// lower_bound finds the first child not ordered before name; if name is not ordered before that
// child either, the two are equal and the child keeps its first spelling. Otherwise the position
// serves as the insertion hint. The map key is folded, while the node keeps the name as given.
KeyNode& KeyNode::ensureChild(std::string_view name) {
    auto it = children_.lower_bound(name);
    if (it == children_.end() || FoldedLess()(name, it->first)) {
        it = children_.emplace_hint(it, foldName(name),
                                    std::make_unique<KeyNode>(std::string(name)));
        if (extras_) {
            extras_->childOrderValid = false;
        }
    }
    return *it->second;
}

// Destroys the child with everything below it, so pointers into that subtree end here.
bool KeyNode::removeChild(std::string_view name) {
    auto it = children_.find(name);
    if (it == children_.end()) {
        return false;
    }
    children_.erase(it);
    // The cached order holds plain pointers and would still hand out the erased child.
    if (extras_) {
        extras_->childOrderValid = false;
    }
    return true;
}

// Callable from const methods, so a const call such as childAt may allocate and write to the node.
KeyNode::Extras& KeyNode::extras() const {
    if (!extras_) {
        extras_ = std::make_unique<Extras>();
    }
    return *extras_;
}

// Returns a shared empty list so that merely asking does not allocate extras_.
const std::vector<KeptLine>& KeyNode::keptLines() const {
    static const std::vector<KeptLine> kNone;
    return extras_ ? extras_->kept : kNone;
}

// Children are numbered in folded name order. The pointer list is built once and reused until a
// child is added or removed, so stepping through the indexes does not walk the map each time.
const KeyNode* KeyNode::childAt(std::size_t index) const {
    if (index >= children_.size()) {
        return nullptr;
    }
    Extras& cache = extras();
    if (!cache.childOrderValid) {
        cache.childOrder.clear();
        cache.childOrder.reserve(children_.size());
        for (const auto& entry : children_) {
            cache.childOrder.push_back(entry.second.get());
        }
        cache.childOrderValid = true;
    }
    return cache.childOrder[index];
}

// Small keys are scanned; once there is an index, it maps a folded name to its position in
// values_.
std::size_t KeyNode::findValue(std::string_view name) const {
    if (indexed()) {
        auto it = extras_->valueIndex.find(name);
        return it == extras_->valueIndex.end() ? kNoValue : it->second;
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (FoldedEqual()(values_[i].first, name)) {
            return i;
        }
    }
    return kNoValue;
}

// Points into values_, so it must not be held across a later setValue or deleteValue on this key.
const RegValue* KeyNode::value(std::string_view name) const {
    const std::size_t index = findValue(name);
    return index == kNoValue ? nullptr : &values_[index].second;
}

// Returns true only when something changed: setting the same type and bytes again gives false.
bool KeyNode::setValue(std::string_view name, RegValue value) {
    const std::size_t index = findValue(name);
    if (index == kNoValue) {
        values_.emplace_back(std::string(name), std::move(value));
        // An existing index only needs the new last position; passing kUnindexedValues builds one
        // for all values.
        if (indexed()) {
            extras_->valueIndex.emplace(foldName(name), values_.size() - 1);
        } else if (values_.size() > kUnindexedValues) {
            reindexValues();
        }
        return true;
    }
    RegValue& current = values_[index].second;
    if (current.type == value.type && current.data == value.data) {
        return false;
    }
    current = std::move(value);
    return true;
}

bool KeyNode::deleteValue(std::string_view name) {
    const std::size_t index = findValue(name);
    if (index == kNoValue) {
        return false;
    }
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
    // Values behind the erased one moved down a place, so their indexed positions are stale.
    reindexValues();
    return true;
}

void KeyNode::reindexValues() {
    if (values_.size() <= kUnindexedValues) {
        // An index left over from a larger key is emptied, since its positions no longer hold.
        if (extras_) {
            extras_->valueIndex.clear();
        }
        return;
    }
    auto& index = extras().valueIndex;
    index.clear();
    for (std::size_t i = 0; i < values_.size(); ++i) {
        index.emplace(foldName(values_[i].first), i);
    }
}

// An empty path gives the root; a missing name gives null, and nothing is created on the way.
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

// Creates whatever is missing along the path. Names are not checked here, so callers validate them
// first, as splitKeyPath does.
KeyNode& HiveTree::ensure(const std::vector<std::string>& path) {
    KeyNode* node = root_.get();
    for (const std::string& name : path) {
        node = &node->ensureChild(name);
    }
    return *node;
}

// For {"a", "b"} this finds "a" and removes "b" from it. The root has no parent to be removed
// from, so an empty path is refused.
bool HiveTree::remove(const std::vector<std::string>& path) {
    if (path.empty()) {
        return false;
    }
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    KeyNode* parent = find(parentPath);
    return parent != nullptr && parent->removeChild(path.back());
}

}  // namespace platform::hive
