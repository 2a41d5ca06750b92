// Fuzz target: hive files as found on disk. What is taken for a hive must format, and what is
// written must read back to itself, lines not understood included.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/HiveText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = platform::hive::parseHive(text, "HKEY_CURRENT_USER");
    if (!parsed.isHive) {
        if (parsed.tree.root().childCount() != 0 || !parsed.tree.preamble.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string written = platform::hive::formatHive(parsed.tree, "HKEY_CURRENT_USER");
    const auto again = platform::hive::parseHive(written, "HKEY_CURRENT_USER");
    if (!again.isHive || again.skippedLines != parsed.skippedLines ||
        platform::hive::formatHive(again.tree, "HKEY_CURRENT_USER") != written) {
        std::abort();
    }
    return 0;
}
