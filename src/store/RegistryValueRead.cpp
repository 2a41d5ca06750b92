/*
 * Each value is replaced only when the typed lookup succeeds, so whatever it held before the call
 * serves as its default.
 */
#include "src/store/RegistryValueRead.h"

void ReadDwordOnly(const platform::RegistryKey& key, std::string_view name, int32_t& value) {
    if (const auto number = key.getDword(name)) {
        // The bits are kept: a stored 0xFFFFFFFF reads as -1.
        value = static_cast<int32_t>(*number);
    }
}

void ReadNonEmptyText(const platform::RegistryKey& key, std::string_view name, std::string& value) {
    if (auto text = key.getString(name); text && !text->empty()) {
        value = std::move(*text);
    }
}
