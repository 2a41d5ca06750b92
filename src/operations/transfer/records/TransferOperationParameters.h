#pragma once
// What an owner hands to a transfer operation to start it, and what comes back to the owner at
// completion. The record does not own the items or the target object. The connections are moved
// into the operation by Initialize and moved back into the record passed to OnTransferComplete.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/operations/transfer/records/TransferEnums.h"
#include "src/operations/transfer/records/TransferFileRecord.h"

class FileSystemObject;
class Session;

// Transfer types.
inline constexpr int32_t kTransferTypeASCII = 1;
inline constexpr int32_t kTransferTypeBinary = 2;

struct TransferOperationParameters {
    TransferOperationParameters(std::vector<FileSystemObject*> sourceItems,
                                FileSystemObject* target)
        : items(std::move(sourceItems)), targetDirectory(target) {}

    // Null when the source is local.
    Session* sourceSession = nullptr;
    // The source session's connection, or empty (the operation connects).
    std::unique_ptr<Connection> sourceConnection;
    // Local ShellFileObjects or remote FileAttributes; not owned.
    std::vector<FileSystemObject*> items;
    // Null when the target is local.
    Session* targetSession = nullptr;
    std::unique_ptr<Connection> targetConnection;
    // The destination object; not owned.
    FileSystemObject* targetDirectory = nullptr;
    // A local destination is written by folder descriptors from this folder down, and nothing
    // below it is followed as a link. Empty: the destination itself when it is a folder, else
    // the folder above it. An owner that made the destination folder names the folder above.
    std::string localRoot;
    int32_t id = -1;
    // Non-zero: an unfinished transfer keeps its restart record in the session.
    int32_t saveRestartState = 1;
    // 1 ASCII, 2 binary, other: decided per file.
    int32_t transferType = -1;
    // The type chosen for all undefined file types at an earlier prompt; -1 none.
    int32_t rememberedType = -1;
    // The type of files whose file type leaves it undefined; -1 none.
    int32_t defaultType = -1;
    // None: the global "Overwrite Action".
    std::optional<OverwriteMode> overwriteMode;
    TransferRunMode mode = TransferRunMode::QueueItem;
    // One file uploaded to a server: what its owner found there before the run (a compare's
    // listing and SIZE). An upload given up part way takes it for what the server held before,
    // where the run itself asked nothing, so that only the upload's own partial copy is removed.
    KnownTarget knownTarget;
    // Carried through unchanged.
    std::string text;
};
