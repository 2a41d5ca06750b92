#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// An empty text or zeros only are valid; otherwise octal digits whose value fits 32 bits and is
// at most `maximum`. On failure `errorText` says why.
bool ValidateOctal(std::string_view text, uint32_t maximum, std::string& errorText);
