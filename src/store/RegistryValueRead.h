#pragma once
// Reading a registry value only when it has the expected type: a text "1" where a number is kept
// is not the number 0x31, and a number where a text is kept is not text.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Registry.h"

// A REG_DWORD of 4 bytes replaces value; anything else leaves it.
void ReadDwordOnly(const platform::RegistryKey& key, std::string_view name, int32_t& value);
// A text value that is not empty replaces value; anything else leaves it.
void ReadNonEmptyText(const platform::RegistryKey& key, std::string_view name, std::string& value);
