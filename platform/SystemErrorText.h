#pragma once
// The system's own error texts: a small built-in table of the system error numbers and socket
// error numbers (10004-11004) that this program meets. Each text ends with CR LF.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// nullopt for a number the table does not hold.
std::optional<std::string_view> systemErrorText(std::uint32_t code);

}  // namespace platform
