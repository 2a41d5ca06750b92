#pragma once
// How a server-to-server transfer moves its data.

#include <cstdint>

#include "src/connection/interface/DataConnectionType.h"

// The numbers are those that GetDataPathMode reports.
enum class DataPath : int32_t {
    TargetListens = 1,  // the target listens (PASV) and the source connects to it (PORT)
    SourceListens = 2,  // the source listens and the target connects
    Relay = 3,          // this client reads from the source and writes to the target
};

// The path at the start of a run. sourceOwnSetting: the source session has its own "Use Data
// Connection Type".
DataPath ChooseDataPath(bool disabled, bool bothSupport, DataConnectionType sourceType,
                        bool sourceOwnSetting, DataConnectionType targetType);

// The next path after a path failed: target listens → source listens → relay.
DataPath NextDataPath(DataPath path);
