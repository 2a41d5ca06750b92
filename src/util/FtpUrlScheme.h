#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t kUrlSchemeFtp = 1;

// True for the ftp scheme; otherwise false with the error text set.
bool RequireFtpUrlScheme(int32_t schemeId, std::string& errorText);
