#include "platform/Registry.h"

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
    std::vector<std::string> path;  // the names as stored
};

std::string joinNames(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) {
        if (!path.empty()) {
            path += '\\';
        }
        path += name;
    }
    return path;
}

uint32_t splitRelative(const std::string& base, std::string_view relative,
                       std::vector<std::string>& names) {
    std::vector<std::string> tail;
    if (!hive::splitKeyPath(base, names) || !hive::splitKeyPath(relative, tail) ||
        names.size() + tail.size() > hive::kMaxKeyDepth) {
        return kRegInvalidParam;
    }
    names.insert(names.end(), tail.begin(), tail.end());
    return kRegOk;
}

uint32_t findKey(RegRoot root, const std::vector<std::string>& names, KeyRef& ref) {
    ref = {};
    if (root == RegRoot::ClassesRoot) {
        // Served without a hive (the media-type table or the machine's pinned copy), so it
        // cannot be written.
        KeyNode* node = &RegistryHives::instance().classesRoot();
        for (const std::string& name : names) {
            node = node->child(name);
            if (node == nullptr) {
                return kRegNotFound;
            }
            ref.path.push_back(node->name());
        }
        ref.node = node;
        return kRegOk;
    }
    Hive* hive = RegistryHives::instance().hive(root);
    if (root == RegRoot::LocalMachine) {
        // The time-zone table is served without a hive, so it cannot be written.
        switch (findTimeZoneTableKey(hive->tree, names, ref.node, ref.path)) {
            case TableLookup::Found:
                return kRegOk;
            case TableLookup::NotFound:
                return kRegNotFound;
            case TableLookup::NotTable:
                break;
        }
    }
    KeyNode* node = &hive->tree.root();
    for (const std::string& name : names) {
        node = node->child(name);
        if (node == nullptr) {
            return kRegNotFound;
        }
        ref.path.push_back(node->name());
    }
    ref.hive = hive;
    ref.node = node;
    return kRegOk;
}

// Finds the key, creating what is missing; a created key goes into the journal.
uint32_t createKey(RegRoot root, const std::vector<std::string>& names, KeyRef& ref) {
    ref = {};
    Hive* hive = RegistryHives::instance().hive(root);
    if (hive == nullptr) {
        return kRegAccessDenied;
    }
    KeyNode* node = &hive->tree.root();
    bool created = false;
    for (const std::string& name : names) {
        KeyNode* child = node->child(name);
        if (child == nullptr) {
            child = &node->ensureChild(name);
            created = true;
        }
        node = child;
        ref.path.push_back(node->name());
    }
    if (created) {
        hive->journal.createKey(ref.path);
    }
    ref.hive = hive;
    ref.node = node;
    return kRegOk;
}

uint32_t openKey(RegRoot root, const std::vector<std::string>& names, bool writable, KeyRef& ref) {
    uint32_t result = findKey(root, names, ref);
    if (result == kRegOk && writable && ref.hive == nullptr) {
        return kRegAccessDenied;
    }
    return result;
}

// A handle still names its key when the path leads to the very key it was opened on.
uint32_t resolveHandle(bool open, RegRoot root, const std::string& path, uint64_t keyId,
                       KeyRef& ref) {
    std::vector<std::string> names;
    if (!open || !hive::splitKeyPath(path, names) || findKey(root, names, ref) != kRegOk ||
        ref.node->id() != keyId) {
        return kRegInvalidHandle;
    }
    return kRegOk;
}

}  // namespace

void RegistryKey::bind(RegRoot root, std::string path, bool writable, uint64_t keyId) {
    root_ = root;
    path_ = std::move(path);
    writable_ = writable;
    open_ = true;
    keyId_ = keyId;
}

uint32_t RegistryKey::open(RegRoot root, std::string_view subKey, bool writable, RegistryKey& out) {
    out = RegistryKey();
    auto guard = RegistryHives::instance().lock();
    std::vector<std::string> names;
    if (!hive::splitKeyPath(subKey, names)) {
        return kRegInvalidParam;
    }
    KeyRef ref;
    uint32_t result = openKey(root, names, writable, ref);
    if (result == kRegOk) {
        out.bind(root, joinNames(ref.path), writable, ref.node->id());
    }
    return result;
}

uint32_t RegistryKey::create(RegRoot root, std::string_view subKey, RegistryKey& out) {
    out = RegistryKey();
    auto guard = RegistryHives::instance().lock();
    std::vector<std::string> names;
    if (!hive::splitKeyPath(subKey, names)) {
        return kRegInvalidParam;
    }
    KeyRef ref;
    uint32_t result = createKey(root, names, ref);
    if (result == kRegOk) {
        out.bind(root, joinNames(ref.path), true, ref.node->id());
    }
    return result;
}

uint32_t RegistryKey::openSubKey(std::string_view name, bool writable, RegistryKey& out) const {
    RegistryKey opened;
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    std::vector<std::string> names;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result == kRegOk) {
        result = splitRelative(path_, name, names);
    }
    if (result == kRegOk) {
        result = openKey(root_, names, writable, ref);
    }
    if (result == kRegOk) {
        opened.bind(root_, joinNames(ref.path), writable, ref.node->id());
    }
    out = std::move(opened);  // last, as out may be this very handle
    return result;
}

uint32_t RegistryKey::createSubKey(std::string_view name, RegistryKey& out) const {
    RegistryKey created;
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    std::vector<std::string> names;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result == kRegOk && (!writable_ || ref.hive == nullptr)) {
        result = kRegAccessDenied;
    }
    if (result == kRegOk) {
        result = splitRelative(path_, name, names);
    }
    if (result == kRegOk) {
        result = createKey(root_, names, ref);
    }
    if (result == kRegOk) {
        created.bind(root_, joinNames(ref.path), true, ref.node->id());
    }
    out = std::move(created);
    return result;
}

uint32_t RegistryKey::queryValue(std::string_view name, RegValue& out) const {
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result != kRegOk) {
        return result;
    }
    const RegValue* value = ref.node->value(name);
    if (value == nullptr) {
        return kRegNotFound;
    }
    out = *value;
    return kRegOk;
}

uint32_t RegistryKey::setValue(std::string_view name, const RegValue& value) {
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result != kRegOk) {
        return result;
    }
    if (!writable_ || ref.hive == nullptr) {
        return kRegAccessDenied;
    }
    if (name.size() > hive::kMaxValueNameLength) {
        return kRegInvalidParam;
    }
    // Setting what is already there is no change, so it is not written back over another
    // process's newer value.
    if (ref.node->setValue(name, value)) {
        ref.hive->journal.setValue(ref.path, std::string(name), value);
    }
    return kRegOk;
}

uint32_t RegistryKey::deleteValue(std::string_view name) {
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result != kRegOk) {
        return result;
    }
    if (!writable_ || ref.hive == nullptr) {
        return kRegAccessDenied;
    }
    if (!ref.node->deleteValue(name)) {
        return kRegNotFound;
    }
    ref.hive->journal.deleteValue(ref.path, std::string(name));
    return kRegOk;
}

uint32_t RegistryKey::deleteSubKeyTree(std::string_view name) {
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result != kRegOk) {
        return result;
    }
    if (!writable_ || ref.hive == nullptr) {
        return kRegAccessDenied;
    }
    std::vector<std::string> names;
    if (name.empty() || splitRelative(path_, name, names) != kRegOk) {
        return kRegInvalidParam;
    }
    if (!ref.hive->tree.remove(names)) {
        return kRegNotFound;
    }
    ref.hive->journal.deleteTree(names);
    return kRegOk;
}

uint32_t RegistryKey::enumSubKey(uint32_t index, std::string& name) const {
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result != kRegOk) {
        return result;
    }
    const KeyNode* child = ref.node->childAt(index);
    if (child == nullptr) {
        return kRegNoMoreItems;
    }
    name = child->name();
    return kRegOk;
}

uint32_t RegistryKey::enumValue(uint32_t index, std::string& name, RegValue* value) const {
    auto guard = RegistryHives::instance().lock();
    KeyRef ref;
    uint32_t result = resolveHandle(open_, root_, path_, keyId_, ref);
    if (result != kRegOk) {
        return result;
    }
    if (index >= ref.node->valueCount()) {
        return kRegNoMoreItems;
    }
    const auto& entry = ref.node->valueAt(index);
    name = entry.first;
    if (value != nullptr) {
        *value = entry.second;
    }
    return kRegOk;
}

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

uint32_t RegistryKey::setString(std::string_view name, std::string_view text) {
    return setValue(name, RegValue::fromString(text));
}

uint32_t RegistryKey::setDword(std::string_view name, uint32_t value) {
    return setValue(name, RegValue::fromDword(value));
}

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
