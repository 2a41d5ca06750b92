#pragma once
// The system's own error texts: a small built-in table of the system error numbers and socket
// error numbers (10004-11004) that this program meets. Each text ends with CR LF.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// nullopt for a number the table does not hold.
std::optional<std::string_view> systemErrorText(std::uint32_t code);

// The system's own text for an errno value, as strerror gives it ("Permission denied"), without a
// line end. Where the errno of a failure is at hand, this says more than the number it maps to.
std::string errnoText(int err);

}  // namespace platform
