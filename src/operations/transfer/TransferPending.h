#pragma once
// The answer of a connection call whose completion comes later through its callback.

#include <cstdint>

inline constexpr uint32_t kPending = 10035;
