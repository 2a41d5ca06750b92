#include "platform/ClassesRootTable.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/HiveFile.h"

namespace platform {

std::unique_ptr<hive::KeyNode> buildClassesRootTable(const std::vector<MimeTypeEntry>& entries) {
    auto root = std::make_unique<hive::KeyNode>(std::string());
    for (const MimeTypeEntry& entry : entries) {
        hive::KeyNode& key = root->ensureChild("." + entry.extension);
        const RegValue type = RegValue::fromString(entry.type);
        key.setValue("", type);
        key.setValue("Content Type", type);
    }
    return root;
}

namespace {

bool ExtensionLess(const MimeTypeEntry& a, const MimeTypeEntry& b) {
    return hive::FoldedLess()(a.extension, b.extension);
}

}  // namespace

ClassesRootTable::ClassesRootTable(std::vector<MimeTypeEntry> entries)
    : entries_(std::move(entries)), root_(std::make_unique<hive::KeyNode>(std::string())) {
    // Extensions are unique with case ignored, so the order is total.
    std::sort(entries_.begin(), entries_.end(), ExtensionLess);
}

void ClassesRootTable::make(const MimeTypeEntry& entry) {
    hive::KeyNode& key = root_->ensureChild("." + entry.extension);
    const RegValue type = RegValue::fromString(entry.type);
    key.setValue("", type);
    key.setValue("Content Type", type);
}

hive::KeyNode& ClassesRootTable::rootFor(std::span<const std::string_view> names) {
    if (names.empty()) {
        for (const MimeTypeEntry& entry : entries_) {
            make(entry);
        }
        entries_.clear();
        entries_.shrink_to_fit();
    } else if (names.front().size() > 1 && names.front().front() == '.') {
        const std::string_view extension = names.front().substr(1);
        const auto found =
            std::lower_bound(entries_.begin(), entries_.end(), extension,
                             [](const MimeTypeEntry& entry, std::string_view wanted) {
                                 return hive::FoldedLess()(entry.extension, wanted);
                             });
        if (found != entries_.end() && hive::FoldedEqual()(found->extension, extension)) {
            make(*found);
            entries_.erase(found);
        }
    }
    return *root_;
}

std::unique_ptr<ClassesRootTable> loadClassesRootTable() {
    std::string text;
    if (hive::readHiveFile(mimeTypesPath(), text) != hive::HiveReadResult::Ok) {
        text.clear();
    }
    return std::make_unique<ClassesRootTable>(parseMimeTypes(text));
}

hive::KeyNode& classesRootKey(hive::HiveTree& machine, hive::KeyNode& table) {
    static const std::vector<std::string> kPath = [] {
        std::vector<std::string> path;
        hive::splitKeyPath(kMachineClassesKeyPath, path);
        return path;
    }();
    hive::KeyNode* pinned = machine.find(kPath);
    return pinned != nullptr ? *pinned : table;
}

}  // namespace platform
