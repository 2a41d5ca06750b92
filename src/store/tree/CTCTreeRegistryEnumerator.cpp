#include "src/store/tree/CTCTreeRegistryEnumerator.h"

#include "src/store/isam/IndexedStore.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/TreeKeys.h"

using namespace tree;

CTCTreeRegistryEnumerator::CTCTreeRegistryEnumerator(const CTCTreeRegistryKey& key, char type)
    : key_(key), type_(type) {
    const NameKey start = MakeNameKey(key.GetId(), type == '*' ? ' ' : type, "");
    scan_.assign(start.begin(), start.end());
}

bool CTCTreeRegistryEnumerator::Next(std::string& name) {
    isam::IndexedStore* files = key_.GetStore() != nullptr ? key_.GetStore()->GetFiles() : nullptr;
    if (files == nullptr) {
        return false;
    }
    for (;;) {
        std::vector<uint8_t> found;
        isam::RecordPos position = 0;
        if (files->FindNextGreater(kNameMember, scan_, found, position) != isam::Status::Ok ||
            NameKeyParent(found) != key_.GetId()) {
            return false;
        }
        scan_ = std::move(found);
        // The key holds at most 239 bytes of the name and no trailing blanks: the record has it
        // whole, so the name given out opens the child again. A record that cannot be read
        // (damage) costs that child only; the scan goes on past it.
        std::vector<uint8_t> record;
        if (const isam::Status read = files->ReadRecord(position, record);
            read != isam::Status::Ok) {
            if (read == isam::Status::Damaged || read == isam::Status::BadPosition) {
                // Known from now on (the store's damage), and no longer in the index.
                (void)files->RebuildIndex();
            }
            continue;
        }
        const auto view = ParseRecord(record);
        if (!view) {
            continue;
        }
        name.assign(view->name);
        return type_ == '*' || type_ == NameKeyType(scan_);
    }
}

char CTCTreeRegistryEnumerator::GetType() const {
    return NameKeyType(scan_);
}
