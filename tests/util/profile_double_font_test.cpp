// The fractional and the font settings against a real hive (load with the default, a stored
// value, a value of the wrong type, what Save writes and leaves alone), the thousandths
// rounding, and the font text's field-by-field reading.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "src/util/profile/ProfileDouble.h"
#include "src/util/profile/ProfileFont.h"
#include "tests/util/TempHive.h"

namespace {

using platform::RegValue;

// The value part of the setting's exported line.
template <typename Setting>
std::string ExportedValue(const Setting& setting) {
    // An exported line has the form key=value plus a line feed, so the value is what lies between
    // the first = and the last character.
    ProfileStringWriter file;
    setting.Export(file);
    std::string line = file.GetText();
    size_t eq = line.find('=');
    // For "K=ab\n" the size is 5 and eq is 1, so 5 - 1 - 2 = 2 characters are taken and the line
    // feed is dropped. A line without = comes back whole behind a "?", which makes the comparison
    // fail and shows the text that caused it.
    return eq == line.npos ? "?" + line : line.substr(eq + 1, line.size() - eq - 2);
}

// The typed tests reach a kind through TypeParam alone, so both kinds must offer the same names. A
// new kind needs the whole set.
struct DoubleKind {
    using Setting = ProfileDouble;
    static constexpr double kDefault = 2.5;
    // std::to_string prints six decimals, which is why the stored 1500 thousandths are expected as
    // "1.500000".
    static std::string Show(const Setting& s) { return std::to_string(s.GetValue()); }
    static RegValue Stored() { return RegValue::fromDword(1500); }
    static constexpr const char* kStoredShown = "1.500000";
    // The digits match those of Stored, so a Load that converted text to a number would show 1.5
    // and not the default 2.5.
    static RegValue WrongType() { return RegValue::fromString("1500"); }
    static constexpr const char* kMissingWrite = "dword:2500";
    // The hive's number reads as unsigned.
    static RegValue OddStored() { return RegValue::fromDword(0xFFFFFFFFu); }
    static void Change(Setting& s) { s.SetValue(0.0625); }
    static void SetSame(Setting& s) { s.SetValue(s.GetValue()); }
    // 62.5 thousandths round half up.
    static void ExpectChangedWrite(const std::string& stored) { EXPECT_EQ(stored, "dword:63"); }
};

// In the font text the first number is the extra one, kept beside the font. The sixth number is
// the weight, the seventh is italic, and the face name follows the fourteenth.
struct FontKind {
    using Setting = ProfileFont;
    static constexpr const char* kDefault = "0,-12,0,0,0,400,0,0,0,0,0,0,0,0,Sans";
    // A font has no single number to show, so its exported value stands for it and a difference in
    // one exported field is enough to fail a comparison.
    static std::string Show(const Setting& s) { return ExportedValue(s); }
    static RegValue Stored() {
        return RegValue::fromString("3,-11,0,0,0,700,1,0,0,0,3,2,1,34,Courier New");
    }
    static constexpr const char* kStoredShown = "3,-11,0,0,0,700,1,0,0,0,3,2,1,34,Courier New";
    static RegValue WrongType() { return RegValue::fromDword(1); }
    static constexpr const char* kMissingWrite = "sz:0,-12,0,0,0,400,0,0,0,0,0,0,0,0,Sans";
    // Would be written back as italic 1 and without the brace part.
    static RegValue OddStored() {
        return RegValue::fromString("3,-11,0,0,0,700,257,0,0,0,3,2,1,34,Courier New{bold}");
    }
    // SetValue takes the font and the extra number together, so the present extra number is handed
    // back. Otherwise the leading 3 of the stored text would change along with the weight.
    static void Change(Setting& s) {
        FontDescription font = s.GetFont();
        font.weight = 400;
        s.SetValue(font, s.GetExtra());
    }
    // The explicit copy keeps the argument from referring to the font inside the setting that is
    // being assigned.
    static void SetSame(Setting& s) { s.SetValue(FontDescription(s.GetFont()), s.GetExtra()); }
    static void ExpectChangedWrite(const std::string& stored) {
        // Compared with the stored text just the weight differs, 400 in place of 700, so a field
        // lost on the way from Load to Save would show here.
        EXPECT_EQ(stored, "sz:3,-11,0,0,0,400,1,0,0,0,3,2,1,34,Courier New");
    }
};

template <typename Kind>
class ProfileNewSettingKind : public TempHiveTest {
  protected:
    static constexpr const char* kKey = "The Value";

    // Each call builds a new setting from what the hive holds at that moment, so a test must Put
    // its value before calling this.
    typename Kind::Setting Loaded() {
        typename Kind::Setting setting;
        setting.Load(section_, kKey, Kind::kDefault);
        return setting;
    }
    // Loads from a section that is expected not to exist, which yields the default in the same
    // form that Show gives for other settings. The tests then need no second spelling of the
    // default for each kind.
    std::string DefaultShown() {
        typename Kind::Setting fresh;
        fresh.Load(ProfileSection{platform::RegRoot::CurrentUser, "Software\\Nowhere"}, kKey,
                   Kind::kDefault);
        return Kind::Show(fresh);
    }
};

using Kinds = ::testing::Types<DoubleKind, FontKind>;
TYPED_TEST_SUITE(ProfileNewSettingKind, Kinds);

TYPED_TEST(ProfileNewSettingKind, MissingValueLoadsTheDefaultAndIsWritten) {
    // The base class depends on the template parameter, so its members are found only through
    // this->.
    auto setting = this->Loaded();
    EXPECT_FALSE(setting.WasStored());
    EXPECT_EQ(setting.GetKey(), this->kKey);
    setting.Save(this->section_);
    EXPECT_EQ(this->Stored(this->kKey), TypeParam::kMissingWrite);
    // This second Loaded finds the value just saved, so the check covers the stored path and not
    // the default again.
    EXPECT_EQ(TypeParam::Show(this->Loaded()), TypeParam::Show(setting));
}

TYPED_TEST(ProfileNewSettingKind, StoredValueLoads) {
    this->Put(this->kKey, TypeParam::Stored());
    auto setting = this->Loaded();
    EXPECT_TRUE(setting.WasStored());
    EXPECT_EQ(TypeParam::Show(setting), TypeParam::kStoredShown);
}

TYPED_TEST(ProfileNewSettingKind, WrongStoredTypeGivesTheDefaultAndStaysStored) {
    this->Put(this->kKey, TypeParam::WrongType());
    // Taken before the Load, so the last check also catches a Load that touches the hive.
    std::string before = this->Stored(this->kKey);
    auto setting = this->Loaded();
    EXPECT_EQ(TypeParam::Show(setting), this->DefaultShown());
    // Unlike a missing value, one of the wrong type is not replaced by the default when the
    // setting is saved unchanged.
    setting.Save(this->section_);
    EXPECT_EQ(this->Stored(this->kKey), before);
}

TYPED_TEST(ProfileNewSettingKind, UnchangedStoredValueIsNotRewritten) {
    this->Put(this->kKey, TypeParam::OddStored());
    std::string before = this->Stored(this->kKey);
    auto setting = this->Loaded();
    // Setting an equal value must not count as a change. For the font a needless write would be
    // visible, since 257 would become 1 and "{bold}" would be lost.
    TypeParam::SetSame(setting);
    EXPECT_FALSE(setting.IsChanged());
    setting.Save(this->section_);
    EXPECT_EQ(this->Stored(this->kKey), before);
}

TYPED_TEST(ProfileNewSettingKind, ChangedValueIsWritten) {
    this->Put(this->kKey, TypeParam::Stored());
    auto setting = this->Loaded();
    TypeParam::Change(setting);
    EXPECT_TRUE(setting.IsChanged());
    setting.Save(this->section_);
    TypeParam::ExpectChangedWrite(this->Stored(this->kKey));
    // Save clears the changed state once the value has been written.
    EXPECT_FALSE(setting.IsChanged());
}

TEST(ProfileDoubleThousandths, Table) {
    struct Case {
        double value;
        uint32_t thousandths;
        const char* why;
    };
    // The accepted range joins the signed minimum to the unsigned maximum, -2147483648 to
    // 4294967295 thousandths. So -1.0 gives -1000, stored as 0xFFFFFC18, while -1e12 stops at
    // 0x80000000. Halves go upwards: 62.5 becomes 63 and -62.5 becomes -62. The value 0.0625 has
    // an exact binary form, so these really are ties.
    const Case cases[] = {
        {2.5, 2500, "exact"},
        {0.0625, 63, "a half rounds up"},
        {0.0004, 0, "below a half rounds down"},
        {4294967.295, 0xFFFFFFFFu, "the largest DWORD"},
        {1e12, 0xFFFFFFFFu, "too large saturates"},
        {-1.0, 0xFFFFFC18u, "negative in two's complement"},
        {-0.0625, 0xFFFFFFC2u, "a negative half rounds up too (-62)"},
        {-1e12, 0x80000000u, "too small saturates"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "not a number"},
        {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu, "infinity saturates"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileDouble::ToThousandths(c.value), c.thousandths) << c.why;
    }
}

class ProfileDoubleHive : public TempHiveTest {};

TEST_F(ProfileDoubleHive, DefaultIsKeptInThousandthsAndStoredNumbersReadUnsigned) {
    ProfileDouble setting;
    setting.Load(section_, "Scale", 1.23456);
    // 1.23456 is 1234.56 thousandths, which rounds to 1235 and is held as 1.235. Import differs
    // here, as it keeps its default unrounded.
    EXPECT_DOUBLE_EQ(setting.GetValue(), 1.235);
    // With the top bit set, a signed reading would give -2147483.648. The hive path reads
    // 2147483648 thousandths, so a negative fraction saved there does not load back as negative.
    PutDword("Scale", 0x80000000u);
    setting.Load(section_, "Scale", 0);
    EXPECT_DOUBLE_EQ(setting.GetValue(), 2147483.648);
}

// Starts from a font whose every field is known, then reads a text over it.
std::string ParsedOver(std::string_view text) {
    ProfileSectionMap map;
    // All fourteen numbers differ, so a field that keeps its old value can be told from one that
    // was read or reset.
    map["F"] = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,Prev";
    ProfileFont font;
    font.Import(map, "F", "");
    map["F"] = std::string(text);
    // The same setting is imported again, so fields that the new text does not reach still hold
    // the numbers of the first import.
    font.Import(map, "F", "");
    return ExportedValue(font);
}

TEST(ProfileFontParse, FieldsThatDoNotMatchKeepTheirValues) {
    struct Case {
        const char* text;
        const char* fields;
        const char* why;
    };
    // Reading goes from left to right and stops at the first mismatch. Fields before it take their
    // new values and later ones keep the old: "0 ,0" stores the 0, then meets a blank where a
    // comma must be, so 2 to 14 and Prev remain. The face name takes characters from blank to z,
    // at most 31 of them, and an empty match keeps the previous name. The long face is A to Z, 26
    // letters, plus "abcde".
    const Case cases[] = {
        {"9,-13,0,0,0,700,1,1,1,0,0,0,0,0,Courier New",
         "9,-13,0,0,0,700,1,1,1,0,0,0,0,0,Courier New", "every field"},
        {"9,x", "9,2,3,4,5,6,7,8,9,10,11,12,13,14,Prev", "only the extra number matches"},
        {"x", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,Prev", "nothing matches"},
        {"99999999999,0", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,Prev", "an overflowing number"},
        {" 9, -13,0,0,0,0,0,0,0,0,0,0,0,0,F", "9,-13,0,0,0,0,0,0,0,0,0,0,0,0,F",
         "blanks before numbers"},
        {"0,0,0,0,0,0,257,-1,256,0,0,0,0,0,F", "0,0,0,0,0,0,1,255,0,0,0,0,0,0,F",
         "small fields take the low 8 bits"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,Prev", "no face part"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,Prev", "empty face name"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,Arial{x}", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,Arial",
         "face ends before a character above z"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,{Arial", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,Prev",
         "face starts with a character above z"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,\tArial", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,Prev",
         "a tab is below blank"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,  Lucida Console",
         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,  Lucida Console", "blanks belong to the face"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,Face,Bold", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,Face,Bold",
         "a comma belongs to the face"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,Caf\xc3\xa9", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,Caf",
         "UTF-8 bytes are above z"},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij",
         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", "face cut to 31"},
        {"0 ,0", "0,2,3,4,5,6,7,8,9,10,11,12,13,14,Prev", "a blank before a comma does not match"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsedOver(c.text), c.fields) << c.why << ": " << c.text;
    }
}

TEST(ProfileFontValue, LongFaceNameIsCutAndEqualValueIsNoChange) {
    ProfileFont font;
    FontDescription description;
    description.faceName = std::string(40, 'f');
    // The setting was never loaded, so this also shows that SetValue works on a fresh one and
    // marks it changed.
    font.SetValue(description, 7);
    EXPECT_EQ(font.GetFont().faceName, std::string(31, 'f'));
    EXPECT_EQ(font.GetExtra(), 7);
    EXPECT_TRUE(font.IsChanged());

    ProfileSectionMap map;
    map["F"] = "7,0,0,0,0,0,0,0,0,0,0,0,0,0,Face";
    ProfileFont loaded;
    loaded.Import(map, "F", "");
    FontDescription same = loaded.GetFont();
    loaded.SetValue(same, 7);
    // Neither the import nor setting an equal font marks the setting as changed.
    EXPECT_FALSE(loaded.IsChanged());
    same.faceName += std::string(40, 'x');
    loaded.SetValue(same, 7);
    // "Face" and 40 more characters make 44. The cut to 31 leaves room for 27 of them after the
    // first 4.
    EXPECT_EQ(loaded.GetFont().faceName, "Face" + std::string(27, 'x'));
}

}  // namespace
