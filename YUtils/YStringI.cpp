/*
 * Both overloads build a temporary YString with the requested flag, then assign it through the
 * base operator.
 */
#include "YUtils/YStringI.h"

void YStringI::Assign(const char16_t* text, int length, bool secure) {
    YString::operator=(YString(text, length, secure));
}

void YStringI::Assign(const char* text, int length, bool secure) {
    YString::operator=(YString(text, length, secure));
}
