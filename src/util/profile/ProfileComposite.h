#pragma once
// Base of the settings whose value is several fields kept as one formatted string value. The
// stored text is kept as loaded; it is re-formatted and written only when the hive lacked it or
// a set operation changed the fields, so texts this program cannot fully parse survive a run.

#include <string>
#include <string_view>

#include "src/util/profile/ProfileString.h"

class ProfileComposite {
  public:
    const std::string& GetKey() const { return text_.GetKey(); }
    bool WasStored() const { return text_.WasStored(); }
    bool IsChanged() const { return text_.IsChanged(); }
    // The stored text as loaded, or the formatted fields after a change.
    const std::string& GetText() const { return text_.GetValue(); }

    // Reads the text (the default when missing or not a string) and parses it.
    void Load(const ProfileSection& section, std::string_view key, std::string_view defaultText) {
        text_.Load(section, key, defaultText);
        ParseText(text_.GetValue());
    }
    void Save(const ProfileSection& section) {
        if (!text_.NeedsWrite()) {
            return;
        }
        text_.SetValue(FormatText());
        text_.Save(section);
    }
    // "key=" and the formatted fields, cut to 512 characters.
    void Export(IProfileTextWriter& file) const { ExportProfileText(file, GetKey(), FormatText()); }
    // Takes the section's text (the default when it is empty) and parses it.
    void Import(const ProfileSectionMap& map, std::string_view key, std::string_view defaultText) {
        text_.Import(map, key, defaultText);
        ParseText(text_.GetValue());
    }

  protected:
    ProfileComposite() = default;
    ProfileComposite(const ProfileComposite&) = default;
    ProfileComposite& operator=(const ProfileComposite&) = default;
    ~ProfileComposite() = default;

    virtual void ParseText(std::string_view text) = 0;
    virtual std::string FormatText() const = 0;

    // After a set operation changed the fields.
    void FieldsChanged() { text_.SetValue(FormatText()); }
    // Takes a new text (a change when it differs) and parses it.
    void TextChanged(std::string_view text) {
        text_.SetValue(text);
        ParseText(text);
    }

  private:
    ProfileString text_;
};
