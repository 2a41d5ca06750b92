/*
 * Builds and recognises the names of marks for lost values, and writes those marks into the keys
 * the values belonged to. Both name functions share one prefix, so a name built by one is read
 * back by the other.
 */
#include "src/store/session/LostValueMarks.h"

#include "src/store/tree/CTCTreeRegistry.h"

namespace {

constexpr std::string_view kMarkPrefix = "_.Lost ";

}  // namespace

std::string LostValueMark(std::string_view valueName) {
    if (valueName.empty() || kMarkPrefix.size() + valueName.size() > tree::kKeyNameLength) {
        return {};
    }
    return std::string(kMarkPrefix) + std::string(valueName);
}

std::optional<std::string_view> MarkedLostValue(std::string_view valueName) {
    // The bare prefix is no mark, as it names no value. The result views the caller's characters
    // and must not outlive them.
    if (valueName.size() <= kMarkPrefix.size() || !valueName.starts_with(kMarkPrefix)) {
        return std::nullopt;
    }
    return valueName.substr(kMarkPrefix.size());
}

bool MarkLostValues(CTCTreeRegistry& store, const std::vector<tree::SalvagedRecord>& damaged,
                    const std::function<bool(const tree::SalvagedRecord& record)>& lost) {
    bool written = true;
    for (const tree::SalvagedRecord& record : damaged) {
        // A name is taken only from a record its check mended: damaged bytes may spell any name.
        if (!record.whole || (record.type != tree::kIntType && record.type != tree::kStringType) ||
            MarkedLostValue(record.name) || !lost(record)) {
            continue;
        }
        const std::string mark = LostValueMark(record.name);
        if (mark.empty()) {
            continue;
        }
        CTCTreeRegistryKey key = store.OpenKeyById(record.parentId);
        // The earlier outcome is tested last, so one failed mark does not keep later ones from
        // being written.
        written = key.IsValid() && key.SetIntValue(mark, 1) && written;
    }
    return written;
}
