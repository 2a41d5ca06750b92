#pragma once
// Where a profile setting lives: a registry root and a key path below it. The application's
// sections are "Software\<company>\Brevant\<section>" under the current user.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Registry.h"

class IApp;

struct ProfileSection {
    platform::RegRoot root = platform::RegRoot::CurrentUser;
    std::string keyPath;
};

// The application's section through IApp::GetSectionKey; without an application,
// "Software\Zandrell\Brevant\<section>". The first form asks the registered application.
ProfileSection AppProfileSection(std::string_view section);
ProfileSection AppProfileSection(IApp* app, std::string_view section);

// The stored value, or nullopt when the key or the value is missing.
std::optional<platform::RegValue> ReadProfileValue(const ProfileSection& section,
                                                   std::string_view name);
// Creates the key when needed. False when the registry refuses; callers ignore it.
bool WriteProfileValue(const ProfileSection& section, std::string_view name,
                       const platform::RegValue& value);
