/*
 * Holds the setting as a double and exchanges it as whole thousandths. Save and Export both
 * convert through ToThousandths, so the hive and the file get the same 32 bits. Load and Import
 * start the state kept in the base class, SetValue marks a change, and Save writes only when that
 * state asks for it.
 */
#include "src/util/profile/ProfileDouble.h"

#include <cmath>
#include <optional>

#include "src/util/profile/ProfileTextScanner.h"

uint32_t ProfileDouble::ToThousandths(double value) {
    // For -1.5 this floors -1499.5 to -1500, where cutting toward zero would give -1499.
    double thousandths = std::floor(value * 1000.0 + 0.5);
    if (std::isnan(thousandths)) {
        return 0;
    }
    constexpr double kLowest = -2147483648.0;
    constexpr double kHighest = 4294967295.0;
    if (thousandths < kLowest) {
        thousandths = kLowest;
    } else if (thousandths > kHighest) {
        thousandths = kHighest;
    }
    // Converting a negative double straight to unsigned is undefined; through int64_t, -1500 wraps
    // to fffffa24.
    return static_cast<uint32_t>(static_cast<int64_t>(thousandths));
}

void ProfileDouble::Load(const ProfileSection& section, std::string_view key, double defaultValue) {
    std::optional<platform::RegValue> stored = ReadProfileValue(section, key);
    BeginLoad(key, stored.has_value());
    uint32_t thousandths = ToThousandths(defaultValue);
    if (stored) {
        if (std::optional<uint32_t> number = stored->asDword()) {
            thousandths = *number;
        }
    }
    value_ = thousandths / 1000.0;
}

void ProfileDouble::Save(const ProfileSection& section) {
    if (!NeedsWrite()) {
        return;
    }
    WriteProfileValue(section, GetKey(), platform::RegValue::fromDword(ToThousandths(value_)));
    MarkWritten();
}

void ProfileDouble::Export(IProfileTextWriter& file) const {
    ExportProfileNumber(file, GetKey(), ToThousandths(value_));
}

void ProfileDouble::Import(const ProfileSectionMap& map, std::string_view key,
                           double defaultValue) {
    BeginImport(key);
    value_ = defaultValue;
    std::string text = map.Lookup(key);
    if (!text.empty()) {
        // The signed cast turns fffffa24 back into -1500, hence -1.5.
        value_ = static_cast<int32_t>(LeadingHex32(text)) / 1000.0;
    }
}

void ProfileDouble::SetValue(double value) {
    if (value != value_) {
        value_ = value;
        MarkChanged();
    }
}
