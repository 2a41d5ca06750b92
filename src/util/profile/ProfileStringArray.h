#pragma once
// A list of texts stored as one string value, the texts joined with line feeds.

#include <string>
#include <string_view>
#include <vector>

#include "src/util/profile/ProfileSection.h"
#include "src/util/profile/ProfileSectionMap.h"
#include "src/util/profile/ProfileTextFile.h"
#include "src/util/profile/ProfileValueState.h"

class ProfileStringArray : public ProfileValueState {
  public:
    ProfileStringArray() = default;
    explicit ProfileStringArray(std::vector<std::string> texts) : texts_(std::move(texts)) {}

    void Load(const ProfileSection& section, std::string_view key, std::string_view defaultText);
    void Save(const ProfileSection& section);
    // "key=" and the joined text cut to 512 characters. A line of the file ends at the first
    // line feed, so only the first text is carried.
    void Export(IProfileTextWriter& file) const;
    // The default text, or the section's text when it is not empty, split into texts.
    void Import(const ProfileSectionMap& map, std::string_view key, std::string_view defaultText);

    const std::vector<std::string>& GetValues() const { return texts_; }
    // Replaces the texts when they differ.
    void Assign(const std::vector<std::string>& texts);
    // Replaces the texts by the pieces of a joined text.
    void Split(std::string_view text) { Assign(SplitLines(text)); }
    std::string Join() const { return JoinLines(texts_); }
    void SetKeyAndText(std::string_view key, std::string_view text);

    // Every line feed ends one text (empty ones too); a piece after the last one counts only
    // when it is not empty.
    static std::vector<std::string> SplitLines(std::string_view text);
    static std::string JoinLines(const std::vector<std::string>& texts);

  private:
    std::vector<std::string> texts_;
};
