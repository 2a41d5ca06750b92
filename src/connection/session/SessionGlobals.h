#pragma once
// The session's view of the application: its global settings (null without an application) and
// the plain text of a secure string for the connection.

#include <string>

#include "YUtils/YString.h"

class GlobalConfiguration;

GlobalConfiguration* SessionGlobalConfiguration();

inline std::string PlainText(const YString& text) {
    return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
}
