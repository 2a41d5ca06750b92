/*
 * Builds the registry location of an application section and moves single values to and from such
 * a location. Reading and writing each work through a key object of their own, and a failure comes
 * back only as nullopt or false, without the registry's reason.
 */
#include "src/util/profile/ProfileSection.h"

#include "src/util/IApp.h"

ProfileSection AppProfileSection(std::string_view section) {
    return AppProfileSection(GetAppInterface(), section);
}

ProfileSection AppProfileSection(IApp* app, std::string_view section) {
    ProfileSection result;
    if (app != nullptr) {
        result.keyPath = app->GetSectionKey(std::string(section));
    } else {
        // The prefix ends in a backslash, so the section name is appended as it is; root keeps its
        // default, the current user.
        result.keyPath = "Software\\Zandrell\\Brevant\\";
        result.keyPath += section;
    }
    return result;
}

std::optional<platform::RegValue> ReadProfileValue(const ProfileSection& section,
                                                   std::string_view name) {
    platform::RegistryKey key;
    // Opens instead of creating, so looking up a missing section takes the nullopt path.
    if (platform::RegistryKey::open(section.root, section.keyPath, false, key) !=
        platform::kRegOk) {
        return std::nullopt;
    }
    platform::RegValue value;
    if (key.queryValue(name, value) != platform::kRegOk) {
        return std::nullopt;
    }
    return value;
}

bool WriteProfileValue(const ProfileSection& section, std::string_view name,
                       const platform::RegValue& value) {
    platform::RegistryKey key;
    if (platform::RegistryKey::create(section.root, section.keyPath, key) != platform::kRegOk) {
        return false;
    }
    return key.setValue(name, value) == platform::kRegOk;
}
