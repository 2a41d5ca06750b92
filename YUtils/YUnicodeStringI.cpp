/*
 * Each overload builds a temporary YUnicodeString with the requested flag, then assigns it through
 * the base operator.
 */
#include "YUtils/YUnicodeStringI.h"

void YUnicodeStringI::Assign(const char16_t* text, int length, bool secure) {
    YUnicodeString::operator=(YUnicodeString(text, length, secure));
}

void YUnicodeStringI::Assign(const char* text, int length, bool secure) {
    YUnicodeString::operator=(YUnicodeString(text, length, secure));
}
