#pragma once
// Turns the run's 32-bit result into the 8-bit status a Linux process can return, and reports
// the whole code, which that status cannot carry.

#include <cstdint>

// 0 stays 0 and 1 stays 1; any other code gives its low 8 bits, or 255 when those are 0, so a
// failure never looks like success.
int ExitStatusFromResult(uint32_t result);

// Reports the whole code as the run's last line, "Result code 0xE000001C."; nothing for 0.
void ReportResultCode(uint32_t result);
