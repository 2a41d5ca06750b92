/*
 * Reduces a result to a process status and reports the full code of a nonzero one.
 */
#include "src/app/ExitStatus.h"

#include "src/util/FormatErrorText.h"
#include "src/util/report/Report.h"

int ExitStatusFromResult(uint32_t result) {
    if (result == 0 || result == 1) {
        return static_cast<int>(result);
    }
    // 0xE000001C gives 28; 0xE0000100 leaves 0 here and gives 255.
    const uint32_t low = result & 0xFFu;
    return low == 0 ? 255 : static_cast<int>(low);
}

void ReportResultCode(uint32_t result) {
    if (result == 0) {
        return;
    }
    ReportCriticalError("Result code " + ResultCodeHex(result) + ".");
}
