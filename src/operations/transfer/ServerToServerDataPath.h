#pragma once
// How a server-to-server transfer moves its data.

#include <cstdint>

// The target listens (PASV) and the source connects to it (PORT).
inline constexpr int32_t kDataPathTargetListens = 1;
// The source listens and the target connects.
inline constexpr int32_t kDataPathSourceListens = 2;
// This client reads from the source and writes to the target.
inline constexpr int32_t kDataPathRelay = 3;

// The mode at the start of a run. Data connection types: 1 active, 2 passive; an own setting is
// the session's "Use Data Connection Type".
int32_t ChooseDataPath(bool disabled, bool bothSupport, int32_t sourceType, bool sourceOwnSetting,
                       int32_t targetType);

// The next mode after a mode failed: 1 → 2 → relay.
int32_t NextDataPath(int32_t mode);
