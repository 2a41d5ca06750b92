// Fuzz target: message patterns with a fixed set of typed inserts.

#include <cstdint>
#include <string_view>

#include "platform/MessageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte's parity picks the width: 6 gives 0, 7 gives 255.
    const int width = data[0] % 2 == 0 ? 0 : 255;
    const std::string_view pattern(reinterpret_cast<const char*>(data) + 1, size - 1);
    const platform::FormatArg args[] = {
        platform::FormatArg("host"), platform::FormatArg(uint32_t{21}), platform::FormatArg("x")};
    // Both results are dropped: the target checks only that formatting arbitrary patterns, with
    // and without inserts, finishes without a crash.
    platform::formatMessage(pattern, args, width);
    platform::formatIgnoringInserts(pattern, width);
    return 0;
}
