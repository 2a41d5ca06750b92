#pragma once
// What a compared pair contributes to a queued transfer: the fields of a transfer-queue item,
// filled by SingleServerCompareOperation::MakeTransferItem. The objects stay owned by the
// compare's pairs.

#include <cstdint>
#include <optional>
#include <string>

#include "src/operations/transfer/records/TransferEnums.h"
#include "src/operations/transfer/records/TransferFileRecord.h"

class FileSystemObject;

// Directions of a queued transfer.
inline constexpr int32_t kCompareSourceToTarget = 2;
inline constexpr int32_t kCompareTargetToSource = 3;

struct CompareTransferItem {
    uintptr_t itemId = 0;  // the pair
    int32_t direction = 0;
    uint32_t sourceSessionId = 0;  // 0: local
    FileSystemObject* sourceObject = nullptr;
    uint32_t targetSessionId = 0;
    FileSystemObject* targetDirectory = nullptr;
    std::string localRoot;  // the compared local folder
    int32_t transferType = -1;
    int32_t defaultType = -1;
    int32_t rememberedType = -1;
    std::optional<OverwriteMode> overwriteMode;
    // A file copied onto a server: what the compare found there.
    KnownTarget target;
};
