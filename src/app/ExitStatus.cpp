#include "src/app/ExitStatus.h"

int ExitStatusFromResult(uint32_t result) {
    if (result == 0 || result == 1) {
        return static_cast<int>(result);
    }
    const uint32_t low = result & 0xFFu;
    return low == 0 ? 255 : static_cast<int>(low);
}
