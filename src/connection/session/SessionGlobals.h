#pragma once
// The plain text of a secure string for the connection.

#include <string>

#include "YUtils/YString.h"

inline std::string PlainText(const YString& text) {
    return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
}
