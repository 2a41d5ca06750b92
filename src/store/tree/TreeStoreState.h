#pragma once
// What the tree stores of one process share: three store slots (so at most three stores are
// open at once) and the last error of any store operation.
//
// Last error: 0 success, -1 a name not found or already present, -3 open or create of a store
// that is open, -4 no free slot, other values the indexed files' status. With it, the system's
// error number of the failure when one is known (else 0).

#include <array>
#include <cstdint>

namespace tree {

inline constexpr int32_t kErrorStore = -1;
inline constexpr int32_t kErrorAlreadyOpen = -3;
inline constexpr int32_t kErrorNoSlot = -4;

class TreeStoreState {
  public:
    static TreeStoreState& Process();

    // The lowest free slot, or -1 when all are in use. The slot is taken by MarkInUse.
    int FindFreeSlot() const;
    void MarkInUse(int slot);
    void Free(int slot);

    int32_t GetLastError() const { return lastError_; }
    int GetLastSystemError() const { return lastSystemError_; }
    void SetLastError(int32_t error, int systemError = 0) {
        lastError_ = error;
        lastSystemError_ = systemError;
    }

  private:
    TreeStoreState() = default;

    static constexpr int kSlotCount = 3;
    std::array<bool, kSlotCount> inUse_{};
    int32_t lastError_ = 0;
    int lastSystemError_ = 0;
};

}  // namespace tree
