#include "platform/TimeZoneTable.h"

#include <iterator>
#include <memory>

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

const hive::KeyNode& timeZoneTableKey() {
    static const std::unique_ptr<hive::KeyNode> table = buildTable();
    return *table;
}

}  // namespace platform
