/*
 * Implements registry key handles on top of hive trees held in memory. An operation on a key takes
 * the registry lock, resolves the handle to its node and then reads or changes the tree; real
 * changes are also entered in the hive's journal. A handle keeps its path, the id of its key and a
 * cached node, and the shared generation number tells when that node must be looked up again. A
 * null hive marks a key that can be read but not written. The helpers, bind() and resolve() take
 * no lock themselves and count on the caller holding it.
 */
#include "platform/Registry.h"

#include <utility>

#include "platform/RegistryHives.h"
#include "platform/TimeZoneTable.h"

namespace platform {
namespace {

using hive::Hive;
using hive::KeyNode;
using hive::RegistryHives;

// The key a handle or a path names, found while the registry lock is held.
struct KeyRef {
    Hive* hive = nullptr;  // nullptr: a read-only table
    KeyNode* node = nullptr;
    std::string path;  // the names as stored, joined by '\'
};

using Names = std::vector<std::string_view>;

// The separator goes only between names, so a root key keeps the empty path, and "Software"
// followed by "App" gives "Software\App".
void appendName(std::string& path, std::string_view name) {
    if (!path.empty()) {
        path += '\\';
    }
    path += name;
}

// The names of a path as stored, for the journal.
std::vector<std::string> storedNames(const std::string& path) {
    std::vector<std::string> names;
    hive::splitKeyPath(path, names);
    return names;
}

// Joins a handle's path and a relative one into a list counted from the root. The names are views,
// so both strings must stay unchanged while the list is in use. The depth limit applies to the
// sum, as two paths that are each short enough can be too deep together.
uint32_t splitRelative(const std::string& base, std::string_view relative, Names& names) {
    Names tail;
    if (!hive::splitKeyPath(base, names) || !hive::splitKeyPath(relative, tail) ||
        names.size() + tail.size() > hive::kMaxKeyDepth) {
        return kRegInvalidParam;
    }
    names.insert(names.end(), tail.begin(), tail.end());
    return kRegOk;
}

// Builds the path from the nodes' own names, not from the caller's spelling. With no names the
// start node itself is the result. After a miss ref.path holds the part walked so far, so ref
// counts only when the result is kRegOk.
uint32_t walk(KeyNode* node, const Names& names, KeyRef& ref) {
    for (std::string_view name : names) {
        node = node->child(name);
        if (node == nullptr) {
            return kRegNotFound;
        }
        appendName(ref.path, node->name());
    }
    ref.node = node;
    return kRegOk;
}

// Tries the classes root, then the time-zone table, then the hive's own tree. Only the last sets
// ref.hive, and that is how callers learn whether the key can be written.
uint32_t findKey(RegRoot root, const Names& names, KeyRef& ref) {
    ref = {};
    if (root == RegRoot::ClassesRoot) {
        // Served as the machine hive's classes, so it cannot be written here.
        return walk(&RegistryHives::instance().classesRoot(), names, ref);
    }
    Hive* hive = RegistryHives::instance().hive(root);
    if (root == RegRoot::LocalMachine) {
        // The time-zone table is served without a hive, so it cannot be written.
        const std::vector<std::string> owned(names.begin(), names.end());
        std::vector<std::string> stored;
        // The table is asked before the tree, so its answer wins over a hive key of the same path.
        // NotFound ends the search as well; only NotTable goes on to the tree.
        switch (findTimeZoneTableKey(hive->tree, owned, ref.node, stored)) {
            case TableLookup::Found:
                for (const std::string& name : stored) {
                    appendName(ref.path, name);
                }
                return kRegOk;
            case TableLookup::NotFound:
                ref.node = nullptr;
                return kRegNotFound;
            case TableLookup::NotTable:
                break;
        }
    }
    const uint32_t result = walk(&hive->tree.root(), names, ref);
    if (result == kRegOk) {
        ref.hive = hive;
    }
    return result;
}

// Finds the key, creating what is missing; a created key goes into the journal.
uint32_t createKey(RegRoot root, const Names& names, KeyRef& ref) {
    ref = {};
    auto& hives = RegistryHives::instance();
    Hive* hive = hives.hive(root);
    // A root without a hive has nowhere to store a new key.
    if (hive == nullptr) {
        return kRegAccessDenied;
    }
    KeyNode* node = &hive->tree.root();
    bool created = false;
    for (std::string_view name : names) {
        KeyNode* child = node->child(name);
        if (child == nullptr) {
            child = &node->ensureChild(name);
            created = true;
        }
        node = child;
        appendName(ref.path, node->name());
    }
    // One journal entry with the full path covers all levels made: if only "A" exists, creating
    // "A\B\C" makes B and C and records "A\B\C" once. keysChanged() runs before the caller binds
    // its handle, so the handle starts with the generation that counts this change.
    if (created) {
        hive->journal.createKey(storedNames(ref.path));
        hives.keysChanged();
    }
    ref.hive = hive;
    ref.node = node;
    return kRegOk;
}

// A missing key gives kRegNotFound even when write access was asked for; kRegAccessDenied means
// the key exists but has no hive.
uint32_t openKey(RegRoot root, const Names& names, bool writable, KeyRef& ref) {
    uint32_t result = findKey(root, names, ref);
    if (result == kRegOk && writable && ref.hive == nullptr) {
        return kRegAccessDenied;
    }
    return result;
}

}  // namespace

RegistryKey::RegistryKey(RegistryKey&& other) noexcept {
    *this = std::move(other);
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        root_ = other.root_;
        path_ = std::move(other.path_);
        writable_ = other.writable_;
        open_ = other.open_;
        keyId_ = other.keyId_;
        // The source loses its cached node, so it can no longer reach the key without a new
        // lookup.
        node_ = std::exchange(other.node_, nullptr);
        hive_ = std::exchange(other.hive_, nullptr);
        generation_ = other.generation_;
    }
    return *this;
}

// Stores the node together with the generation it was found in; resolve() trusts the pointer only
// while that number still holds. The lock must not be released between finding the node and this
// call, or the node could be removed before the generation is read.
void RegistryKey::bind(RegRoot root, std::string path, bool writable, KeyNode* node, Hive* hive) {
    root_ = root;
    path_ = std::move(path);
    writable_ = writable;
    open_ = true;
    keyId_ = node->id();
    node_ = node;
    hive_ = hive;
    generation_ = RegistryHives::instance().generation();
}

// A handle still names its key when the path leads to the very key it was opened on. While no
// key was made or removed since the handle last found it, that is the key found then.
uint32_t RegistryKey::resolve(KeyNode*& node, Hive*& hive) const {
    if (!open_) {
        return kRegInvalidHandle;
    }
    auto& hives = RegistryHives::instance();
    // The old node is not touched when the generation differs, as its key may have been removed.
    // The path is searched again and the id compared, so a different key now standing at the same
    // path gives kRegInvalidHandle instead of being used by mistake.
    if (node_ == nullptr || generation_ != hives.generation()) {
        Names names;
        KeyRef ref;
        if (!hive::splitKeyPath(path_, names) || findKey(root_, names, ref) != kRegOk ||
            ref.node->id() != keyId_) {
            // Forces a new search on the next call even if the generation stays the same.
            node_ = nullptr;
            return kRegInvalidHandle;
        }
        // The cache is updated in a const method, so even plain reads through a handle need the
        // registry lock.
        node_ = ref.node;
        hive_ = ref.hive;
        generation_ = hives.generation();
    }
    node = node_;
    hive = hive_;
    return kRegOk;
}

uint32_t RegistryKey::open(RegRoot root, std::string_view subKey, bool writable, RegistryKey& out) {
    // Cleared first, so a failed open leaves no earlier key in out.
    out = RegistryKey();
    auto guard = RegistryHives::instance().lock();
    Names names;
    if (!hive::splitKeyPath(subKey, names)) {
        return kRegInvalidParam;
    }
    KeyRef ref;
    uint32_t result = openKey(root, names, writable, ref);
    if (result == kRegOk) {
        out.bind(root, std::move(ref.path), writable, ref.node, ref.hive);
    }
    return result;
}

// Opens the key when it already exists, and binds the handle as writable in either case.
uint32_t RegistryKey::create(RegRoot root, std::string_view subKey, RegistryKey& out) {
    out = RegistryKey();
    auto guard = RegistryHives::instance().lock();
    Names names;
    if (!hive::splitKeyPath(subKey, names)) {
        return kRegInvalidParam;
    }
    KeyRef ref;
    uint32_t result = createKey(root, names, ref);
    if (result == kRegOk) {
        out.bind(root, std::move(ref.path), true, ref.node, ref.hive);
    }
    return result;
}

// Works on a local handle because names holds views into path_, which must not change before the
// search is done. On failure the unbound local still replaces out, so out loses its former key.
// Each step runs only if the one before succeeded, which keeps the first error as the result.
uint32_t RegistryKey::openSubKey(std::string_view name, bool writable, RegistryKey& out) const {
    RegistryKey opened;
    auto guard = RegistryHives::instance().lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    KeyRef ref;
    Names names;
    uint32_t result = resolve(node, hive);
    if (result == kRegOk) {
        result = splitRelative(path_, name, names);
    }
    if (result == kRegOk) {
        // Searches from the root with the joined path, not from the node, so the classes root and
        // the time-zone table are recognised just as in open().
        result = openKey(root_, names, writable, ref);
    }
    if (result == kRegOk) {
        opened.bind(root_, std::move(ref.path), writable, ref.node, ref.hive);
    }
    out = std::move(opened);  // last, as out may be this very handle
    return result;
}

uint32_t RegistryKey::createSubKey(std::string_view name, RegistryKey& out) const {
    RegistryKey created;
    auto guard = RegistryHives::instance().lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    KeyRef ref;
    Names names;
    uint32_t result = resolve(node, hive);
    // The parent handle itself must be writable; being able to read a key is not enough to create
    // below it.
    if (result == kRegOk && (!writable_ || hive == nullptr)) {
        result = kRegAccessDenied;
    }
    if (result == kRegOk) {
        result = splitRelative(path_, name, names);
    }
    if (result == kRegOk) {
        result = createKey(root_, names, ref);
    }
    if (result == kRegOk) {
        created.bind(root_, std::move(ref.path), true, ref.node, ref.hive);
    }
    out = std::move(created);
    return result;
}

uint32_t RegistryKey::queryValue(std::string_view name, RegValue& out) const {
    auto guard = RegistryHives::instance().lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    uint32_t result = resolve(node, hive);
    if (result != kRegOk) {
        return result;
    }
    const RegValue* value = node->value(name);
    if (value == nullptr) {
        return kRegNotFound;
    }
    // Copied while the lock is held, as another thread could change or delete the stored value
    // afterwards. On an error out keeps what it had.
    out = *value;
    return kRegOk;
}

uint32_t RegistryKey::setValue(std::string_view name, const RegValue& value) {
    auto guard = RegistryHives::instance().lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    uint32_t result = resolve(node, hive);
    if (result != kRegOk) {
        return result;
    }
    // Both tests and the length check below come before the tree is touched, so a refused call
    // changes neither the tree nor the journal.
    if (!writable_ || hive == nullptr) {
        return kRegAccessDenied;
    }
    if (name.size() > hive::kMaxValueNameLength) {
        return kRegInvalidParam;
    }
    // Setting what is already there is no change, so it is not written back over another
    // process's newer value.
    if (node->setValue(name, value)) {
        hive->journal.setValue(storedNames(path_), std::string(name), value);
    }
    return kRegOk;
}

uint32_t RegistryKey::deleteValue(std::string_view name) {
    auto guard = RegistryHives::instance().lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    uint32_t result = resolve(node, hive);
    if (result != kRegOk) {
        return result;
    }
    if (!writable_ || hive == nullptr) {
        return kRegAccessDenied;
    }
    // A value that was not there is reported and leaves no journal entry.
    if (!node->deleteValue(name)) {
        return kRegNotFound;
    }
    hive->journal.deleteValue(storedNames(path_), std::string(name));
    return kRegOk;
}

uint32_t RegistryKey::deleteSubKeyTree(std::string_view name) {
    auto& hives = RegistryHives::instance();
    auto guard = hives.lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    uint32_t result = resolve(node, hive);
    if (result != kRegOk) {
        return result;
    }
    if (!writable_ || hive == nullptr) {
        return kRegAccessDenied;
    }
    Names views;
    // An empty name is refused on its own, since the joined path could then name this very key and
    // the removal would take it along.
    if (name.empty() || splitRelative(path_, name, views) != kRegOk) {
        return kRegInvalidParam;
    }
    const std::vector<std::string> names(views.begin(), views.end());
    if (!hive->tree.remove(names)) {
        return kRegNotFound;
    }
    // Handles may still cache nodes of the removed tree. The generation has to move before the
    // lock is released, so that resolve() searches again instead of using those pointers.
    hives.keysChanged();
    hive->journal.deleteTree(names);
    return kRegOk;
}

// The lock is held for one call only, so positions can shift when subkeys are created or deleted
// between calls. A caller that deletes while it enumerates should collect the names first.
uint32_t RegistryKey::enumSubKey(uint32_t index, std::string& name) const {
    auto guard = RegistryHives::instance().lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    uint32_t result = resolve(node, hive);
    if (result != kRegOk) {
        return result;
    }
    const KeyNode* child = node->childAt(index);
    if (child == nullptr) {
        return kRegNoMoreItems;
    }
    name = child->name();
    return kRegOk;
}

uint32_t RegistryKey::enumValue(uint32_t index, std::string& name, RegValue* value) const {
    auto guard = RegistryHives::instance().lock();
    KeyNode* node = nullptr;
    Hive* hive = nullptr;
    uint32_t result = resolve(node, hive);
    if (result != kRegOk) {
        return result;
    }
    // Checked beforehand because valueAt() hands back a reference and so has no way to report a
    // missing entry.
    if (index >= node->valueCount()) {
        return kRegNoMoreItems;
    }
    const auto& entry = node->valueAt(index);
    name = entry.first;
    // A null pointer means the caller wants only the name.
    if (value != nullptr) {
        *value = entry.second;
    }
    return kRegOk;
}

// The error code is dropped: a missing value and a handle that no longer resolves both give
// nullopt. Use queryValue() where the difference matters.
std::optional<std::string> RegistryKey::getString(std::string_view name) const {
    RegValue value;
    if (queryValue(name, value) != kRegOk) {
        return std::nullopt;
    }
    return value.asString();
}

std::optional<uint32_t> RegistryKey::getDword(std::string_view name) const {
    RegValue value;
    if (queryValue(name, value) != kRegOk) {
        return std::nullopt;
    }
    return value.asDword();
}

// Goes through setValue(), so the access check, the name limit and the journal apply here too.
uint32_t RegistryKey::setString(std::string_view name, std::string_view text) {
    return setValue(name, RegValue::fromString(text));
}

uint32_t RegistryKey::setDword(std::string_view name, uint32_t value) {
    return setValue(name, RegValue::fromDword(value));
}

// Like the two functions after it, this holds the same lock as the key operations, so no key call
// runs in the middle of a flush, a pickup of notices or a reset.
uint32_t flushRegistry() {
    auto& hives = RegistryHives::instance();
    auto guard = hives.lock();
    return hives.flush();
}

std::vector<HiveNotice> takeHiveNotices() {
    auto& hives = RegistryHives::instance();
    auto guard = hives.lock();
    return hives.takeNotices();
}

void resetRegistry() {
    auto& hives = RegistryHives::instance();
    auto guard = hives.lock();
    hives.reset();
}

}  // namespace platform
