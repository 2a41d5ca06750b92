#include "platform/ClassesRootTable.h"

#include <string>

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

std::unique_ptr<hive::KeyNode> loadClassesRootTable() {
    std::string text;
    if (hive::readHiveFile(mimeTypesPath(), text) != hive::HiveReadResult::Ok) {
        text.clear();
    }
    return buildClassesRootTable(parseMimeTypes(text));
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
