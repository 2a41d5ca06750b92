#pragma once
// The server-to-server transfer's working state, private to its implementation files.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/interface/Connection.h"
#include "src/operations/transfer/FileOperationDirectoryList.h"
#include "src/operations/transfer/ServerToServerDataPath.h"
#include "src/operations/transfer/ServerToServerTransferOperation.h"
#include "src/operations/transfer/TransferFileRecord.h"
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

struct ServerToServerTransferOperation::State {
    Session* session[3] = {nullptr, nullptr, nullptr};  // by side
    std::unique_ptr<Connection> connection[3];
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
    FileRecord target;
    FileRecord source;
    uint32_t attributeResult[3] = {0, KMQ_E_FAILED, KMQ_E_FAILED};
    bool resumePossible[3] = {false, false, false};
    int64_t offset = 0;
    int32_t transferType = 0;

    // The servers' working directories as far as the walk changed them, so a folder of files
    // needs one change per side.
    std::string knownDirectory[3];
    bool directoryKnown[3] = {false, false, false};
    std::string pendingDirectory[3];
    DirectoryChange change = DirectoryChange::None;

    DataPath dataPath = DataPath::Relay;
    bool addressGiven = false;  // the listening side answered; the other one is being told
    EndState end[3] = {EndState::Idle, EndState::Idle, EndState::Idle};  // by side; see SetEnd
    // This file failed (an end refused it, or its data broke off): once both ends are idle the
    // run goes on, retrying a refused direct exchange relayed.
    bool fileFailed = false;
    bool retryRelayed = false;
    bool abortPending[3] = {false, false, false};
    // Relay: the source's data ended and every byte went to the target.
    bool relayDrained = false;
    bool permissionsForDirectory = false;
    int32_t nesting = 0;

    // Relay: bytes the target did not take yet.
    std::vector<char> leftover;
    size_t leftoverOffset = 0;

    S2SReconnect reconnect = S2SReconnect::None;
    bool reconnectResume = false;   // the item is redone after a loss: its file continues
    uint32_t resultBeforeLoss = 0;  // the run's result before the connection was lost
    int32_t reconnectsThisFile = 0;
    TransferStage lostStage = TransferStage::Idle;
    bool loggedInAgain[3] = {false, false, false};

    bool finishPending = false;  // asked to finish while an end was still open
    bool closureDone[3] = {false, false, false};
    bool aborSent[3] = {false, false, false};
};
