/*
 * Moves text settings between memory, the registry and exported files. Loading and importing set
 * both the key and the stored and changed flags, setters mark a real difference, and Save uses
 * those flags to decide whether to write. The scrambled variant follows the same path but holds
 * plain text in memory, converting only at the registry or file boundary.
 */
#include "src/util/profile/ProfileString.h"

#include <optional>

#include "src/util/profile/ProfileScramble.h"

namespace {

// The stored text, or nullopt when the value is missing or not a string.
std::optional<std::string> LoadText(const std::optional<platform::RegValue>& stored) {
    if (!stored) {
        return std::nullopt;
    }
    return stored->asString();
}

}  // namespace

void ProfileString::Load(const ProfileSection& section, std::string_view key,
                         std::string_view defaultValue) {
    LoadStored(key, ReadProfileValue(section, key), defaultValue);
}

void ProfileString::LoadStored(std::string_view key,
                               const std::optional<platform::RegValue>& stored,
                               std::string_view defaultValue) {
    // The flag tells whether any value exists, not whether it is a string: a value of another type
    // yields the default here, yet Save leaves it alone until the setting changes.
    BeginLoad(key, stored.has_value());
    std::optional<std::string> text = LoadText(stored);
    value_ = text ? std::move(*text) : std::string(defaultValue);
}

void ProfileString::Save(const ProfileSection& section) {
    if (!NeedsWrite()) {
        return;
    }
    WriteProfileValue(section, GetKey(), platform::RegValue::fromString(value_));
    MarkWritten();
}

void ProfileString::Export(IProfileTextWriter& file) const {
    ExportProfileText(file, GetKey(), value_);
}

void ProfileString::Import(const ProfileSectionMap& map, std::string_view key,
                           std::string_view defaultValue) {
    BeginImport(key);
    value_ = map.Lookup(key);
    // Lookup returns an empty text both for a missing key and for "key=", so either one gives the
    // default.
    if (value_.empty()) {
        value_.assign(defaultValue);
    }
}

void ProfileString::SetValue(std::string_view value) {
    // Assigning an equal text must not mark a change, or Save would overwrite a stored value that
    // nobody edited.
    if (value != value_) {
        value_.assign(value);
        MarkChanged();
    }
}

void ProfileString::SetKeyAndValue(std::string_view key, std::string_view value) {
    SetKey(key);
    SetValue(value);
}

void ProfileScrambledString::Load(const ProfileSection& section, std::string_view key,
                                  std::string_view defaultValue) {
    std::optional<platform::RegValue> stored = ReadProfileValue(section, key);
    BeginLoad(key, stored.has_value());
    std::optional<std::string> text = LoadText(stored);
    // The default is plain text and is used as it is. A stored string too short to unscramble
    // gives an empty value, not the default.
    value_ = text ? UnscrambleProfileText(*text) : std::string(defaultValue);
}

void ProfileScrambledString::Save(const ProfileSection& section) {
    if (!NeedsWrite()) {
        return;
    }
    // The mask is fresh on each write, so equal values produce different stored texts; changes are
    // therefore detected on the plain value.
    WriteProfileValue(section, GetKey(),
                      platform::RegValue::fromString(ScrambleProfileText(value_)));
    MarkWritten();
}

void ProfileScrambledString::Export(IProfileTextWriter& file) const {
    // Needs the uncut form: 300 bytes become 8 + 600 = 608 digits, and cutting those at 512 would
    // lose the end of the value.
    ExportProfileWholeText(file, GetKey(), ScrambleProfileText(value_));
}

void ProfileScrambledString::Import(const ProfileSectionMap& map, std::string_view key,
                                    std::string_view defaultValue) {
    BeginImport(key);
    std::string text = map.Lookup(key);
    value_ = text.empty() ? std::string(defaultValue) : UnscrambleProfileText(text);
}

void ProfileScrambledString::SetValue(std::string_view value) {
    if (value != value_) {
        value_.assign(value);
        MarkChanged();
    }
}

void ProfileScrambledString::SetKeyAndValue(std::string_view key, std::string_view value) {
    SetKey(key);
    SetValue(value);
}
