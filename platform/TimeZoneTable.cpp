/*
 * Serves a built-in set of time zones as registry keys when the machine tree has no such key of
 * its own. The rows become a tree of keys once, on first use, with each rule packed into binary
 * form. Lookups compare the path with the zones' key path and then walk that shared tree, leaving
 * the machine tree as it is.
 */
#include "platform/TimeZoneTable.h"

#include <iterator>
#include <memory>

#include "platform/HiveTree.h"

namespace platform {
namespace {

constexpr TimeZoneTableRow kRows[] = {
#include "platform/TimeZoneTableData.inc"
};

std::unique_ptr<hive::KeyNode> buildTable() {
    auto root = std::make_unique<hive::KeyNode>("Time Zones");
    for (const TimeZoneTableRow& row : kRows) {
        hive::KeyNode& zone = root->ensureChild(row.keyName);
        zone.setValue("Display", RegValue::fromString(row.displayName));
        zone.setValue("Dlt", RegValue::fromString(row.daylightName));
        zone.setValue("Std", RegValue::fromString(row.standardName));
        zone.setValue("TZI", RegValue{RegType::Binary, packTzi(row.rule)});
    }
    return root;
}

}  // namespace

std::span<const TimeZoneTableRow> timeZoneTableRows() {
    return kRows;
}

hive::KeyNode& timeZoneTableKey() {
    // Callers share this one tree, so a change made through the reference stays for later lookups.
    static const std::unique_ptr<hive::KeyNode> table = buildTable();
    return *table;
}

TableLookup findTimeZoneTableKey(const hive::HiveTree& machine,
                                 const std::vector<std::string>& names, hive::KeyNode*& node,
                                 std::vector<std::string>& storedPath) {
    static const std::vector<std::string> kPrefix = [] {
        std::vector<std::string> prefix;
        hive::splitKeyPath(kTimeZonesKeyPath, prefix);
        return prefix;
    }();
    if (names.size() < kPrefix.size()) {
        return TableLookup::NotTable;
    }
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (hive::foldName(names[i]) != hive::foldName(kPrefix[i])) {
            return TableLookup::NotTable;
        }
    }
    // A key in the machine's own tree wins over the table, even when it lacks the zone asked for.
    if (machine.find(kPrefix) != nullptr) {
        return TableLookup::NotTable;
    }
    node = &timeZoneTableKey();
    storedPath = kPrefix;
    for (std::size_t i = kPrefix.size(); i < names.size(); ++i) {
        // On NotFound node is null and storedPath ends at the last key that matched.
        node = node->child(names[i]);
        if (node == nullptr) {
            return TableLookup::NotFound;
        }
        storedPath.push_back(node->name());
    }
    return TableLookup::Found;
}

}  // namespace platform
