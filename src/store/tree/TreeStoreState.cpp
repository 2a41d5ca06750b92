/*
 * Keeps one process-wide table of taken store slots and the last error; finding a slot changes
 * nothing, so a caller marks it itself before anyone else searches.
 */
#include "src/store/tree/TreeStoreState.h"

namespace tree {

TreeStoreState& TreeStoreState::Process() {
    static TreeStoreState state;
    return state;
}

int TreeStoreState::FindFreeSlot() const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (!inUse_[static_cast<std::size_t>(i)]) {
            return i;
        }
    }
    return -1;
}

void TreeStoreState::MarkInUse(int slot) {
    // A slot outside 0 to 2 is ignored, including the -1 of a failed search.
    if (slot >= 0 && slot < kSlotCount) {
        inUse_[static_cast<std::size_t>(slot)] = true;
    }
}

void TreeStoreState::Free(int slot) {
    if (slot >= 0 && slot < kSlotCount) {
        inUse_[static_cast<std::size_t>(slot)] = false;
    }
}

}  // namespace tree
