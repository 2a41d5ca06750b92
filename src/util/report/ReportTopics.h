#pragma once
// The report topics that the program's destinations register.

#include <cstdint>

inline constexpr int32_t kTopicCritical = 100;
inline constexpr int32_t kTopicWarning = 101;
inline constexpr int32_t kTopicInformation = 102;
inline constexpr int32_t kTopicLogOnly = 103;
