#pragma once
// One entry of a transfer queue: what to copy, where to, and with which type and overwrite rules.
// A plain record; the queue keeps its own copy. The objects it points at belong to the caller
// (the compare that made the item) and must outlive the queue.

#include <cstdint>
#include <optional>
#include <string>

#include "src/operations/transfer/records/TransferEnums.h"
#include "src/operations/transfer/records/TransferFileRecord.h"

class FileSystemObject;

// Directions of a queued item.
inline constexpr int32_t kQueueSourceToTarget = 2;
inline constexpr int32_t kQueueTargetToSource = 3;

struct TransferQueueItem {
    // The caller's handle for the item, handed back with its progress and completion.
    uintptr_t itemId = 0;
    // kQueueSourceToTarget or kQueueTargetToSource; decides the item's result when done.
    int32_t direction = 0;
    // Session-cache id of the source; 0 for the local disk.
    uint32_t sourceSessionId = 0;
    // The file or directory to copy.
    FileSystemObject* sourceObject = nullptr;
    // Session-cache id of the target; 0 for the local disk.
    uint32_t targetSessionId = 0;
    // The directory to copy into.
    FileSystemObject* targetDirectory = nullptr;
    // A local target is written from this folder down, and nothing below it is followed as a
    // link (TransferOperationParameters::localRoot).
    std::string localRoot;
    // 1 ASCII, 2 binary, -1 by file type.
    int32_t transferType = -1;
    // The type of extensions whose file type leaves it undefined; -1 none.
    int32_t defaultType = -1;
    // The type chosen "for all undefined file types"; -1: the queue's own.
    int32_t rememberedType = -1;
    // None: the global "Overwrite Action".
    std::optional<OverwriteMode> overwriteMode;
    // A file copied onto a server: what was known there before the copy
    // (TransferOperationParameters::knownTarget).
    KnownTarget knownTarget;
};
