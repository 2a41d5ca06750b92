#pragma once
// Where the settings live: the company key under which the profile "Brevant" is kept, and the
// configuration path read from it.

#include <optional>
#include <string>

inline constexpr const char* kCurrentCompany = "Zandrell";
inline constexpr const char* kFormerCompany = "Zandrell Technologies";

// Looks for "SOFTWARE\<company>\<app>" with the current, then the former company name, first in
// the machine hive, then in the user's; the first that exists decides. The current name when none
// does.
std::string ChooseCompanyKey(const std::string& appName);

// "Software\<company>\<app>".
std::string RegistryBase(const std::string& company, const std::string& appName);

// The stored "Session Database Path" of the user's "<base>\Global" (at most 1024 bytes), or
// nullopt when it cannot be read.
std::optional<std::string> ReadStoredDatabasePath(const std::string& registryBase);

// The folder part of a database path: the text before the last '/' or '\' ("/" for a file
// directly under the root), or empty.
std::string ConfigurationPathFromDatabasePath(const std::string& databasePath);
