#pragma once
// The status line an operation shows for a connection's progress code.

#include <cstdint>

// Null for codes that are not plain progress (connected, pending, failures, the host-dependent
// "connecting" step).
const char* ConnectProgressText(uint32_t code);
