// Fuzz target: hive files as found on disk; what parses must format and parse back the same.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/HiveText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = platform::hive::parseHive(text, "HKEY_CURRENT_USER");
    const std::string written = platform::hive::formatHive(parsed.tree, "HKEY_CURRENT_USER");
    const auto again = platform::hive::parseHive(written, "HKEY_CURRENT_USER");
    if (again.skippedLines != 0 ||
        platform::hive::formatHive(again.tree, "HKEY_CURRENT_USER") != written) {
        std::abort();
    }
    return 0;
}
