#pragma once
// A fractional profile setting, stored as a DWORD in thousandths. The hive's number reads as
// unsigned; an exported number reads as signed, so negative values survive only the file.

#include <cstdint>
#include <string_view>

#include "src/util/profile/ProfileSection.h"
#include "src/util/profile/ProfileSectionMap.h"
#include "src/util/profile/ProfileTextFile.h"
#include "src/util/profile/ProfileValueState.h"

class ProfileDouble : public ProfileValueState {
  public:
    // The stored thousandths, or those of the default, divided by 1000. A stored value of
    // another type reads as the default and is left as it is unless the run changes it.
    void Load(const ProfileSection& section, std::string_view key, double defaultValue);
    void Save(const ProfileSection& section);
    // "key=%08x" of the thousandths.
    void Export(IProfileTextWriter& file) const;
    // The default, or the section's signed hexadecimal thousandths divided by 1000.
    void Import(const ProfileSectionMap& map, std::string_view key, double defaultValue);

    double GetValue() const { return value_; }
    void SetValue(double value);

    // The value x 1000 rounded half up, as 32 bits (a negative number in two's complement);
    // beyond the 32-bit range it saturates, NaN gives 0. Rounding down rather than toward zero
    // keeps negative values exact through an export and import.
    static uint32_t ToThousandths(double value);

  private:
    double value_ = 0;
};
