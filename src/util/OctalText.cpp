/*
 * Accumulates octal digits in 64 bits, so that a value past 32 bits is detected before the maximum
 * is compared.
 */
#include "src/util/OctalText.h"

bool ValidateOctal(std::string_view text, uint32_t maximum, std::string& errorText) {
    errorText.clear();
    uint64_t value = 0;
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '7') {
            errorText = "Invalid octal digit.";
            return false;
        }
        // After overflow, as at 40000000000 (2^32), only the digit check goes on, so a later bad
        // character still gives the digit error.
        if (!overflow) {
            value = value * 8 + static_cast<uint64_t>(c - '0');
            overflow = value > UINT32_MAX;
        }
    }
    if (value == 0 && !overflow) {
        return true;
    }
    if (overflow) {
        errorText = "Octal value is out of range.";
        return false;
    }
    if (value > maximum) {
        errorText = "Invalid octal value.";
        return false;
    }
    return true;
}
