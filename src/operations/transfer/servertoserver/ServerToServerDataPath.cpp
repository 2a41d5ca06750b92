/*
 * Picks a starting data path from both sessions' settings, then steps down one path per failure
 * until the relay.
 */
#include "src/operations/transfer/servertoserver/ServerToServerDataPath.h"

DataPath ChooseDataPath(bool disabled, bool bothSupport, DataConnectionType sourceType,
                        bool sourceOwnSetting, DataConnectionType targetType) {
    if (disabled || !bothSupport) {
        return DataPath::Relay;
    }
    if (sourceType == targetType) {
        return DataPath::TargetListens;
    }
    if (sourceOwnSetting) {
        return sourceType == kDataConnectionPassive ? DataPath::SourceListens
                                                    : DataPath::TargetListens;
    }
    // The types differ here and the source has no setting of its own, so a passive target listens
    // itself.
    return targetType != kDataConnectionPassive ? DataPath::SourceListens : DataPath::TargetListens;
}

DataPath NextDataPath(DataPath path) {
    // Relay yields Relay again, so further calls stay there.
    return path == DataPath::TargetListens ? DataPath::SourceListens : DataPath::Relay;
}
