#pragma once
// The single-server transfer's working state, private to its implementation files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/operations/local/LocalFileHandle.h"
#include "src/operations/local/LocalSourceSnapshot.h"
#include "src/operations/local/LocalTargetTree.h"
#include "src/operations/transfer/local/AsciiLineEnds.h"
#include "src/operations/transfer/records/TransferFileRecord.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/operations/transfer/walk/FolderWayBack.h"
#include "src/util/ResultCodes.h"

class Session;

// Relative mode's directory changes: into a directory item by name, up one level, into a
// directory just made, into the target directory.
inline constexpr int32_t kChangeNone = -1;
inline constexpr int32_t kChangeIntoItem = 0;
inline constexpr int32_t kChangeUp = 1;
inline constexpr int32_t kChangeIntoMade = 2;
inline constexpr int32_t kChangeIntoTarget = 3;

struct SingleServerTransferOperation::State {
    Session* session = nullptr;
    bool download = true;
    std::unique_ptr<Connection> connection;
    LocalFileHandle localFile;
    LocalSourceSnapshot sourceAtOpen;  // upload: the source as it was opened
    LocalTargetTree localTree;         // download: where the target files go

    OverwriteMode overwrite = OverwriteMode::Ask;
    int32_t saveRestartState = 1;

    FileOperationDirectoryList list;
    int32_t level = 0;
    std::unique_ptr<FileSystemObject> restoredTarget;  // the target object of a restored run
    bool restored = false;  // the current item comes from a restart record
    FileSystemObject* item = nullptr;

    bool isDirectory = false;
    bool wildcard = false;
    bool retry = false;
    bool targetIsDirectory = false;  // upload: the target names a folder, not a file path

    std::string sourceName, sourceDirectory, sourcePath;
    std::string targetName, targetDirectory, targetPath;
    FileRecord target;
    FileRecord source;
    int64_t announcedSize = -1;  // download: the source's length in bytes, -1 when unknown
    KnownTarget knownTarget;     // upload: what the owner found at the top item's target

    uint32_t attributeResult = KMQ_E_FAILED;
    // The target's size query on an upload: its answer (0xFFFFFFFF when not asked) and the size.
    uint32_t sizeResult = 0xFFFFFFFF;
    int64_t sizeAnswered = -1;
    int64_t resumeOffset = 0;
    int64_t computedOffset = 0;
    bool resumePossible = false;
    int32_t transferType = 0;

    bool changeDue = false;
    int32_t changeKind = -1;  // relative mode: what the pending directory change is for
    bool firstItem = false;
    // The remote directory the connection is known to be in, so files of one folder need one CWD.
    std::string pendingDirectory;
    std::string knownDirectory;
    bool directoryKnown = false;
    FolderTrail trail;  // relative mode: the path the walk took to each level's folder

    std::vector<char> buffer;     // upload: file bytes read, not yet sent
    std::vector<char> converted;  // line-end conversion output
    size_t buffered = 0;
    size_t bufferOffset = 0;
    size_t bufferedFileBytes = 0;  // file bytes behind the buffered block
    AsciiToNetwork toNetwork;
    AsciiToLocal toLocal;
    bool localOpenedForThisFile = false;
    // The errno of the close of this file's local file (0 when none failed).
    int localCloseError = 0;
    bool dataFailed = false;      // the data connection failed; the close answer ends the file
    bool openUnanswered = false;  // OpenFile went and its answer has not come

    // The size answer that a postponed overwrite question replays.
    uint32_t promptCode = 0;
    int64_t promptSize = 0;

    size_t listingBase = 0;  // a pattern's level held this many items before its listing
    bool reconnectResume = false;
    bool reconnectAsked = false;          // a reconnect is under way; more requests join it
    int32_t nextItemAfterReconnect = -1;  // lost between two items: the retry flag of the next

    bool allDone = false;
    bool fileAbortPending = false;  // an ABOR that fails only the current file
    // Why that file fails, told once it is skipped for good: a connection lost with the ABOR is
    // made anew and the file moved again, which may repair it.
    std::string givenUpReport;
    bool closureDone = false;
    std::string hostAddress;
};
