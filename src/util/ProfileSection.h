#pragma once
// Where a profile setting lives: a registry root and a key path below it. The application's
// sections are "Software\<company>\Brevant\<section>" under the current user.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Registry.h"

struct ProfileSection {
    platform::RegRoot root = platform::RegRoot::CurrentUser;
    std::string keyPath;
};

// The application's section through IApp::GetSectionKey; without a registered application,
// "Software\Zandrell\Brevant\<section>".
ProfileSection AppProfileSection(std::string_view section);

// The stored value, or nullopt when the key or the value is missing.
std::optional<platform::RegValue> ReadProfileValue(const ProfileSection& section,
                                                   std::string_view name);
// Creates the key when needed. False when the registry refuses; callers ignore it.
bool WriteProfileValue(const ProfileSection& section, std::string_view name,
                       const platform::RegValue& value);
