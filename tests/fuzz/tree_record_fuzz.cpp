// Fuzz target: records of the key/value tree store as found in a data file. A record that
// parses must give both index keys and build back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "src/store/tree/TreeKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> record(data, size);
    const auto view = tree::ParseRecord(record);
    std::vector<uint8_t> nameKey;
    std::vector<uint8_t> idKey;
    const bool named = tree::BuildIndexKey(record, tree::kNameMember, nameKey);
    const bool identified = tree::BuildIndexKey(record, tree::kIdMember, idKey);
    if (!view) {
        if (named || identified) {
            std::abort();
        }
        return 0;
    }
    if (!named || nameKey.size() != tree::kNameKeyLength ||
        tree::NameKeyParent(nameKey) != view->parentId ||
        tree::NameKeyType(nameKey) != view->type || identified != (view->type == tree::kKeyType) ||
        (identified && idKey.size() != tree::kIdKeyLength)) {
        std::abort();
    }
    if (tree::BuildRecord(view->type, view->parentId, view->name, view->payload) !=
        std::vector<uint8_t>(record.begin(), record.end())) {
        std::abort();
    }
    return 0;
}
