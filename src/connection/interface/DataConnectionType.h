#pragma once
// How a connection opens its data connections. Stored settings are numbers and may hold others;
// any value but passive is taken as active.

#include <cstdint>

enum DataConnectionType : int32_t { kDataConnectionActive = 1, kDataConnectionPassive = 2 };
