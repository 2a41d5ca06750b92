#pragma once
// The server-to-server transfer's working state, private to its implementation files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/operations/transfer/records/TransferFileRecord.h"
#include "src/operations/transfer/servertoserver/ServerToServerDataPath.h"
#include "src/operations/transfer/servertoserver/ServerToServerTransferOperation.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/operations/transfer/walk/FolderWayBack.h"
#include "src/util/ResultCodes.h"

class Session;

// One end's file: idle, its open asked, open (waiting for or ready with its data, its data
// closed), closed.
enum class EndState { Idle, Opening, Open, Waiting, Ready, DataClosed, Closed };

const char* EndStateName(EndState state);

inline bool EndIsOpen(EndState state) {
    return state == EndState::Open || state == EndState::Waiting || state == EndState::Ready ||
           state == EndState::DataClosed;
}
inline bool EndIsIdle(EndState state) {
    return state == EndState::Idle || state == EndState::Closed;
}

// What a directory change is for. Moving by name adds the climbs at a level's end and the entry
// into a directory just made on the target.
enum class DirectoryChange {
    None,
    SourceItem,
    TargetDirectory,
    TargetProbe,
    SourceUp,
    TargetUp,
    TargetIntoMade
};

// A lost connection: asked (the reconnect message is posted), then both sides logging in again.
enum class S2SReconnect { None, Asked, Connecting };

// What the run holds of one server: its session and connection, the file's checks there, where
// its working directory stands and how its end of the file is doing.
struct ServerSide {
    Session* session = nullptr;
    std::unique_ptr<Connection> connection;
    uint32_t attributeResult = KMQ_E_FAILED;  // the file's one-item listing there
    // The file's SIZE there: its answer (0xFFFFFFFF when not asked) and the size it gave.
    uint32_t sizeResult = 0xFFFFFFFF;
    int64_t sizeAnswered = -1;
    bool resumePossible = false;  // its session restarts there and SIZE answered
    // The working directory as far as the walk changed it, so a folder of files needs one
    // change; the change under way.
    std::string knownDirectory;
    bool directoryKnown = false;
    std::string pendingDirectory;
    FolderTrail trail;              // moving by name: the path taken to each level's folder
    EndState end = EndState::Idle;  // changed only through SetEnd
    bool abortPending = false;      // this end is being stopped because the file failed
    bool loggedInAgain = false;     // after a loss
    bool closureDone = false;       // the close ladder is done with this side
    bool aborSent = false;
};

struct ServerToServerTransferOperation::State {
    ServerSide source;
    ServerSide target;
    // The side named by a connection's cookie (kSideSource or kSideTarget).
    ServerSide& At(int32_t side) { return side == kSideSource ? source : target; }
    const ServerSide& At(int32_t side) const { return side == kSideSource ? source : target; }
    std::string hostAddress;

    OverwriteMode overwrite = OverwriteMode::Ask;

    FileOperationDirectoryList list;
    int32_t level = 0;
    FileSystemObject* item = nullptr;

    bool isDirectory = false;
    bool wildcard = false;
    bool retry = false;
    bool targetAsFile = false;  // the target names a file path, not a folder
    bool firstItem = false;     // moving by name: the target enters its given directory once
    bool levelPushed = false;   // this directory item pushed a level whose listing is not done

    std::string sourceName, sourceDirectory, sourcePath;
    std::string targetName, targetDirectory, targetPath;
    FileRecord targetFile;
    FileRecord sourceFile;
    int64_t offset = 0;
    // The ends open at `offset` once the source's size, asked only for the check of what the
    // target stored, is answered.
    bool openOnSourceSize = false;
    int32_t transferType = 0;

    DirectoryChange change = DirectoryChange::None;

    DataPath dataPath = DataPath::Relay;
    bool addressGiven = false;  // the listening side answered; the other one is being told
    // This file failed (an end refused it, or its data broke off): once both ends are idle the
    // run goes on, retrying a refused direct exchange relayed.
    bool fileFailed = false;
    bool retryRelayed = false;
    bool startAgain = false;  // a refused restart: the file is opened again at its first byte
    // A server refused this file for good: should the connection be lost while its other end
    // is stopped (an abort never answered), the run goes on with the next item once both sides
    // are back, without trying the file again.
    bool skipAfterReconnect = false;
    // Relay: the source's data ended and every byte went to the target.
    bool relayDrained = false;
    bool permissionsForDirectory = false;
    int32_t nesting = 0;

    // Relay: bytes the target did not take yet.
    std::vector<char> leftover;
    size_t leftoverOffset = 0;

    S2SReconnect reconnect = S2SReconnect::None;
    bool reconnectResume = false;  // the item is redone after a loss: its file continues
    TransferStage lostStage = TransferStage::Idle;

    bool finishPending = false;  // asked to finish while an end was still open
};
