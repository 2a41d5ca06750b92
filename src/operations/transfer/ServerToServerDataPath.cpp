/*
 * Chooses which server listens in a direct exchange, or the relay, and gives the fallback after a
 * failure.
 */
#include "src/operations/transfer/ServerToServerDataPath.h"

namespace {
constexpr int32_t kPassive = 2;
}

int32_t ChooseDataPath(bool disabled, bool bothSupport, int32_t sourceType, bool sourceOwnSetting,
                       int32_t targetType) {
    if (disabled || !bothSupport) {
        return kDataPathRelay;
    }
    if (sourceType == targetType) {
        return kDataPathTargetListens;
    }
    // Of two unequal types the passive end listens: source 2 with target 1 gives
    // kDataPathSourceListens.
    if (sourceOwnSetting) {
        return sourceType == kPassive ? kDataPathSourceListens : kDataPathTargetListens;
    }
    return targetType != kPassive ? kDataPathSourceListens : kDataPathTargetListens;
}

int32_t NextDataPath(int32_t mode) {
    return mode == kDataPathTargetListens ? kDataPathSourceListens : kDataPathRelay;
}
