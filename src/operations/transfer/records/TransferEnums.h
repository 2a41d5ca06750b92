#pragma once
// The choices that a transfer is started with, shared by its owners (the command line, the queue,
// the compare). Their numbers are kept where they are stored.

#include <cstdint>
#include <optional>

// What happens to a target file that exists. The numbers are those of the global "Overwrite
// Action", the synchronize profile and the restart record.
enum class OverwriteMode : int32_t { Ask = 0, Always = 1, Skip = 2, IfOlder = 3, Resume = 4 };

// A stored number as an overwrite mode; none outside 0..4.
inline std::optional<OverwriteMode> OverwriteModeFromNumber(int32_t number) {
    if (number < static_cast<int32_t>(OverwriteMode::Ask) ||
        number > static_cast<int32_t>(OverwriteMode::Resume)) {
        return std::nullopt;
    }
    return static_cast<OverwriteMode>(number);
}

// What a transfer is started for. The numbers are those of the restart record.
enum class TransferRunMode : int32_t {
    QueueItem = 0,
    Restore = 5,  // the restart record saved in the session
    NamedTargets = 6,
    DownloadPaths = 7,
    UploadPaths = 8,
    ServerToServer = 9,
};
