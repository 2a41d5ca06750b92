#pragma once
// Text profile settings, stored as string values; the scrambled twin keeps passwords in the
// scrambled form of ProfileScramble.h.

#include <optional>
#include <string>
#include <string_view>

#include "src/util/profile/ProfileSection.h"
#include "src/util/profile/ProfileSectionMap.h"
#include "src/util/profile/ProfileTextFile.h"
#include "src/util/profile/ProfileValueState.h"

class ProfileString : public ProfileValueState {
  public:
    // A stored value that is not a string reads as the default.
    void Load(const ProfileSection& section, std::string_view key, std::string_view defaultValue);
    // The same with the value already read from the key (nullopt: missing).
    void LoadStored(std::string_view key, const std::optional<platform::RegValue>& stored,
                    std::string_view defaultValue);
    void Save(const ProfileSection& section);
    // "key=text" with the text cut to 512 characters.
    void Export(IProfileTextWriter& file) const;
    // The default, or the section's text when it is not empty.
    void Import(const ProfileSectionMap& map, std::string_view key, std::string_view defaultValue);

    const std::string& GetValue() const { return value_; }
    void SetValue(std::string_view value);
    void SetValueText(const char* value) { SetValue(value != nullptr ? value : ""); }
    void SetKeyAndValue(std::string_view key, std::string_view value);

  private:
    std::string value_;
};

class ProfileScrambledString : public ProfileValueState {
  public:
    void Load(const ProfileSection& section, std::string_view key, std::string_view defaultValue);
    // Writes the value scrambled with a fresh mask.
    void Save(const ProfileSection& section);
    // "key=" and the whole scrambled form, with a fresh mask.
    void Export(IProfileTextWriter& file) const;
    // The plain default, or the section's text unscrambled when it is not empty.
    void Import(const ProfileSectionMap& map, std::string_view key, std::string_view defaultValue);

    const std::string& GetValue() const { return value_; }
    void SetValue(std::string_view value);
    void SetKeyAndValue(std::string_view key, std::string_view value);

  private:
    std::string value_;
};
