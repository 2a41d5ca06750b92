#pragma once
// Integer profile settings, stored as DWORD values. A stored value of another type reads as the
// default and is left as it is unless the run changes the setting.

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/util/profile/ProfileSection.h"
#include "src/util/profile/ProfileSectionMap.h"
#include "src/util/profile/ProfileTextFile.h"
#include "src/util/profile/ProfileTextScanner.h"
#include "src/util/profile/ProfileValueState.h"

template <typename T>
class ProfileDword : public ProfileValueState {
  public:
    void Load(const ProfileSection& section, std::string_view key, T defaultValue) {
        LoadStored(key, ReadProfileValue(section, key), defaultValue);
    }
    // The same with the value already read from the key (nullopt: missing).
    void LoadStored(std::string_view key, const std::optional<platform::RegValue>& stored,
                    T defaultValue) {
        BeginLoad(key, stored.has_value());
        value_ = defaultValue;
        if (stored) {
            if (std::optional<uint32_t> number = stored->asDword()) {
                value_ = static_cast<T>(*number);
            }
        }
    }

    void Save(const ProfileSection& section) {
        if (!NeedsWrite()) {
            return;
        }
        WriteProfileValue(section, GetKey(),
                          platform::RegValue::fromDword(static_cast<uint32_t>(value_)));
        MarkWritten();
    }

    // "key=%08x": the 32 bits in hexadecimal.
    void Export(IProfileTextWriter& file) const {
        ExportProfileNumber(file, GetKey(), static_cast<uint32_t>(value_));
    }
    // The default, or the section's hexadecimal number when it holds a non-empty text.
    void Import(const ProfileSectionMap& map, std::string_view key, T defaultValue) {
        BeginImport(key);
        value_ = defaultValue;
        std::string text = map.Lookup(key);
        if (!text.empty()) {
            value_ = static_cast<T>(LeadingHex32(text));
        }
    }

    T GetValue() const { return value_; }
    void SetValue(T value) {
        if (value != value_) {
            value_ = value;
            MarkChanged();
        }
    }

  protected:
    // Replaces the value without counting it as the run's change (normalising a loaded value).
    void AdjustLoadedValue(T value) { value_ = value; }

  private:
    T value_ = 0;
};

class ProfileInt : public ProfileDword<int32_t> {
  public:
    // Keeps a loaded value within [low, high]; the stored text stays as it was.
    void ClampLoaded(int32_t low, int32_t high) {
        if (GetValue() > high) {
            AdjustLoadedValue(high);
        } else if (GetValue() < low) {
            AdjustLoadedValue(low);
        }
    }
};

// Same behaviour as ProfileInt; used for colours.
class ProfileUInt : public ProfileDword<uint32_t> {};
