// Every setting kind against a real hive: load with the default, load of a stored value, a
// stored value of the wrong type, and what Save writes (and leaves alone).

#include <gtest/gtest.h>

#include <string>

#include "src/util/profile/ProfileListViewState.h"
#include "src/util/profile/ProfileNamedPair.h"
#include "src/util/profile/ProfileNumber.h"
#include "src/util/profile/ProfileScramble.h"
#include "src/util/profile/ProfileString.h"
#include "src/util/profile/ProfileStringArray.h"
#include "src/util/profile/ProfileTriple.h"
#include "src/util/profile/ProfileWindowPlacement.h"
#include "tests/util/TempHive.h"

namespace {

using platform::RegValue;

// Per kind: the default given to Load, a stored value and how it reads, a value of the wrong
// type, what Save writes for a missing value, a stored text that formatting would change, and
// a change with what Save writes for it.
struct IntKind {
    using Setting = ProfileInt;
    static constexpr int32_t kDefault = -1;
    static std::string Show(const Setting& s) { return std::to_string(s.GetValue()); }
    static RegValue Stored() { return RegValue::fromDword(30); }
    static constexpr const char* kStoredShown = "30";
    static RegValue WrongType() { return RegValue::fromString("30"); }
    // The default -1 is stored as the same 32 bits, which read as 4294967295 when shown unsigned.
    static constexpr const char* kMissingWrite = "dword:4294967295";
    // A number has just one stored form, so this kind has no odd spelling to offer and uses an
    // ordinary value.
    static RegValue OddStored() { return RegValue::fromDword(30); }
    static void Change(Setting& s) { s.SetValue(7); }
    static void SetSame(Setting& s) { s.SetValue(s.GetValue()); }
    static void ExpectChangedWrite(const std::string& stored) { EXPECT_EQ(stored, "dword:7"); }
};

// The unsigned twin of IntKind. Its default has all bits set, so a detour through a signed number
// would show up as -1.
struct UIntKind {
    using Setting = ProfileUInt;
    static constexpr uint32_t kDefault = 0xFFFFFFFFu;
    static std::string Show(const Setting& s) { return std::to_string(s.GetValue()); }
    static RegValue Stored() { return RegValue::fromDword(0x00ff00); }
    static constexpr const char* kStoredShown = "65280";
    static RegValue WrongType() { return RegValue::fromString("1"); }
    static constexpr const char* kMissingWrite = "dword:4294967295";
    static RegValue OddStored() { return RegValue::fromDword(0x00ff00); }
    static void Change(Setting& s) { s.SetValue(5); }
    static void SetSame(Setting& s) { s.SetValue(s.GetValue()); }
    static void ExpectChangedWrite(const std::string& stored) { EXPECT_EQ(stored, "dword:5"); }
};

struct StringKind {
    using Setting = ProfileString;
    static constexpr const char* kDefault = "def";
    static std::string Show(const Setting& s) { return s.GetValue(); }
    static RegValue Stored() { return RegValue::fromString("stored text"); }
    static constexpr const char* kStoredShown = "stored text";
    static RegValue WrongType() { return RegValue::fromDword(5); }
    static constexpr const char* kMissingWrite = "sz:def";
    // The outer blanks would be lost if the value were trimmed and written back.
    static RegValue OddStored() { return RegValue::fromString("  spaced  "); }
    static void Change(Setting& s) { s.SetValue("new"); }
    // Passes a copy, so that the setting is given an equal value and not a reference to its own.
    static void SetSame(Setting& s) { s.SetValue(std::string(s.GetValue())); }
    static void ExpectChangedWrite(const std::string& stored) { EXPECT_EQ(stored, "sz:new"); }
};

struct ScrambledKind {
    using Setting = ProfileScrambledString;
    static constexpr const char* kDefault = "";
    static std::string Show(const Setting& s) { return s.GetValue(); }
    static RegValue Stored() { return RegValue::fromString("010203046060"); }
    static constexpr const char* kStoredShown = "ab";
    static RegValue WrongType() { return RegValue::fromDword(5); }
    static constexpr const char* kMissingWrite = "sz:";  // an empty password stays empty
    // Upper-case digits read the same but would be written lower-case with a new mask.
    static RegValue OddStored() { return RegValue::fromString("0A0B0C0D6B69"); }
    static void Change(Setting& s) { s.SetValue("pw"); }
    static void SetSame(Setting& s) { s.SetValue(std::string(s.GetValue())); }
    // Each write draws a new mask, so the stored text cannot be compared with a fixed string. Its
    // shape is checked instead, and then what it decodes to.
    static void ExpectChangedWrite(const std::string& stored) {
        // The assertion leaves this function when the prefix is missing, so the prefix is not cut
        // off some other kind of value below.
        ASSERT_EQ(stored.rfind("sz:", 0), 0u) << stored;
        std::string text = stored.substr(3);
        // Eight mask digits and two for each of the two characters of "pw".
        EXPECT_EQ(text.size(), 12u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        EXPECT_EQ(UnscrambleProfileText(text), "pw");
    }
};

struct StringArrayKind {
    using Setting = ProfileStringArray;
    static constexpr const char* kDefault = "a\nb";
    // A bar closes each text, so empty ones stay visible: no texts show as "[]" and a single empty
    // text as "[|]".
    static std::string Show(const Setting& s) {
        std::string out = "[";
        for (const auto& text : s.GetValues()) {
            out += text + "|";
        }
        return out + "]";
    }
    static RegValue Stored() { return RegValue::fromString("x\n\ny"); }
    static constexpr const char* kStoredShown = "[x||y|]";
    static RegValue WrongType() { return RegValue::fromDword(1); }
    static constexpr const char* kMissingWrite = "sz:a\nb";
    static RegValue OddStored() { return RegValue::fromString("x\n"); }  // joins back as "x"
    // The empty last text is written as the line feed after "p". Reading that back would give only
    // "p", so the stored string is what gets checked.
    static void Change(Setting& s) { s.Assign({"p", ""}); }
    static void SetSame(Setting& s) { s.Assign(std::vector<std::string>(s.GetValues())); }
    static void ExpectChangedWrite(const std::string& stored) { EXPECT_EQ(stored, "sz:p\n"); }
};

struct PlacementKind {
    using Setting = ProfileWindowPlacement;
    static constexpr const char* kDefault = "0,1,0,0,0,0";
    // Format writes six numbers only, so the length and the maximum position are put in front to
    // check that loading fills them in too.
    static std::string Show(const Setting& s) {
        const WindowPlacement& p = s.GetValue();
        return std::to_string(p.length) + "/" + std::to_string(p.maxPosition.x) + "," +
               std::to_string(p.maxPosition.y) + "/" + ProfileWindowPlacement::Format(p);
    }
    static RegValue Stored() { return RegValue::fromString("5,3"); }
    static constexpr const char* kStoredShown = "44/-4,-4/5,3,0,0,0,0";
    static RegValue WrongType() { return RegValue::fromDword(1); }
    static constexpr const char* kMissingWrite = "sz:0,1,0,0,0,0";
    // Formatting would drop both the blank after the first comma and the trailing word, so a
    // needless write would change this text.
    static RegValue OddStored() { return RegValue::fromString("2, 1,10,20,30,40 extra"); }
    // Only the first number changes. The stored "5,3" becomes "2,3,0,0,0,0", which shows that the
    // other fields are carried over and that the short form is written out in full.
    static void Change(Setting& s) {
        WindowPlacement p = s.GetValue();
        p.flags = 2;
        s.SetValue(p);
    }
    static void SetSame(Setting& s) { s.SetValue(WindowPlacement(s.GetValue())); }
    static void ExpectChangedWrite(const std::string& stored) {
        EXPECT_EQ(stored, "sz:2,3,0,0,0,0");
    }
};

// The default is an empty text, which parses to the built-in layout; that is why "1,1,1,0,0" is
// written for a missing value.
struct ListViewKind {
    using Setting = ProfileListViewState;
    static constexpr const char* kDefault = "";
    static std::string Show(const Setting& s) { return s.Format(); }
    static RegValue Stored() { return RegValue::fromString("0,1,5,0,2,100,80"); }
    static constexpr const char* kStoredShown = "0,1,5,0,2,100,1,0,80,1,1";
    static RegValue WrongType() { return RegValue::fromDword(1); }
    static constexpr const char* kMissingWrite = "sz:1,1,1,0,0";
    // The older form with one width per column. It must stay as it is until something changes,
    // since a write would turn it into three numbers per column.
    static RegValue OddStored() { return RegValue::fromString("0,1,5,0,2,100,80"); }
    static void Change(Setting& s) {
        ListViewLayout layout = s.GetValue();
        // at() throws if there are fewer than two columns, so this change relies on the two that
        // Stored() provides.
        layout.columns.at(1).visible = 0;
        s.SetValue(layout);
    }
    static void SetSame(Setting& s) { s.SetValue(ListViewLayout(s.GetValue())); }
    static void ExpectChangedWrite(const std::string& stored) {
        // A real change moves the older form to the newer one, and the 0 after the width 80 is the
        // changed field.
        EXPECT_EQ(stored, "sz:0,1,5,0,2,100,1,0,80,0,1");
    }
};

struct TripleKind {
    using Setting = ProfileTriple;
    static constexpr const char* kDefault = "1,-1,200";
    static std::string Show(const Setting& s) { return s.Format(); }
    static RegValue Stored() { return RegValue::fromString("4,5,6"); }
    static constexpr const char* kStoredShown = "4,5,6";
    static RegValue WrongType() { return RegValue::fromDword(1); }
    static constexpr const char* kMissingWrite = "sz:1,-1,200";
    // The plus sign and the fourth number are read past but would not be written again; formatting
    // gives "4,5,6".
    static RegValue OddStored() { return RegValue::fromString("+4,5,6,7"); }
    static void Change(Setting& s) { s.SetValue({7, 5, 6}); }
    static void SetSame(Setting& s) { s.SetValue(ProfileTriple::Values(s.GetValue())); }
    static void ExpectChangedWrite(const std::string& stored) { EXPECT_EQ(stored, "sz:7,5,6"); }
};

struct NamedPairKind {
    using Setting = ProfileNamedPair;
    static constexpr const char* kDefault = "";
    static std::string Show(const Setting& s) { return ProfileNamedPair::Format(s.GetValue()); }
    static RegValue Stored() { return RegValue::fromString("Sites:2:17"); }
    static constexpr const char* kStoredShown = "Sites:2:17";
    static RegValue WrongType() { return RegValue::fromDword(1); }
    // An empty default parses to an empty name and two zeros, so the written text begins with a
    // colon.
    static constexpr const char* kMissingWrite = "sz::0:0";
    // The part after the third colon is ignored on reading and would be lost in a write.
    static RegValue OddStored() { return RegValue::fromString("Sites:2:17:extra"); }
    static void Change(Setting& s) {
        NamedPair pair = s.GetValue();
        pair.name = "Other";
        s.SetValue(pair);
    }
    static void SetSame(Setting& s) { s.SetValue(NamedPair(s.GetValue())); }
    static void ExpectChangedWrite(const std::string& stored) {
        EXPECT_EQ(stored, "sz:Other:2:17");
    }
};

// Runs one set of load and save tests over every kind above. The kind supplies values and
// expectations, while the temporary hive comes from the base class. As that base depends on the
// template parameter, the tests reach its members through this->.
template <typename Kind>
class ProfileSettingKind : public TempHiveTest {
  protected:
    static constexpr const char* kKey = "The Value";

    // Builds a new setting on each call, so a test that loads twice really reads the hive again
    // and sees no state of the first object.
    typename Kind::Setting Loaded() {
        typename Kind::Setting setting;
        setting.Load(section_, kKey, Kind::kDefault);
        return setting;
    }
    // Loads from a section where nothing is stored, so the default passes through the same parsing
    // as in a real load. Comparing with kDefault itself would not work, because an empty list view
    // default shows as "1,1,1,0,0".
    std::string DefaultShown() {
        typename Kind::Setting fresh;
        fresh.Load(ProfileSection{platform::RegRoot::CurrentUser, "Software\\Nowhere"}, kKey,
                   Kind::kDefault);
        return Kind::Show(fresh);
    }
};

using Kinds = ::testing::Types<IntKind, UIntKind, StringKind, ScrambledKind, StringArrayKind,
                               PlacementKind, ListViewKind, TripleKind, NamedPairKind>;
// Each typed test below runs once per kind. A new kind has to be added to the list and must
// provide every member that the tests use.
TYPED_TEST_SUITE(ProfileSettingKind, Kinds);

// Save writes a value that was not stored even though nobody changed it, so the default ends up in
// the hive. Loading again must then show the same value, for example "a\nb" as "[a|b|]".
TYPED_TEST(ProfileSettingKind, MissingValueLoadsTheDefaultAndIsWritten) {
    auto setting = this->Loaded();
    EXPECT_FALSE(setting.WasStored());
    EXPECT_EQ(setting.GetKey(), this->kKey);
    setting.Save(this->section_);
    EXPECT_EQ(this->Stored(this->kKey), TypeParam::kMissingWrite);
    // Loading what was written gives the same value again.
    EXPECT_EQ(TypeParam::Show(this->Loaded()), TypeParam::Show(setting));
}

TYPED_TEST(ProfileSettingKind, StoredValueLoads) {
    this->Put(this->kKey, TypeParam::Stored());
    auto setting = this->Loaded();
    EXPECT_TRUE(setting.WasStored());
    EXPECT_EQ(TypeParam::Show(setting), TypeParam::kStoredShown);
}

// A value of another type is neither converted nor replaced: a number setting that finds the
// string "30" takes its default, and Save leaves the string in place.
TYPED_TEST(ProfileSettingKind, WrongStoredTypeGivesTheDefaultAndStaysStored) {
    this->Put(this->kKey, TypeParam::WrongType());
    std::string before = this->Stored(this->kKey);
    auto setting = this->Loaded();
    EXPECT_EQ(TypeParam::Show(setting), this->DefaultShown());
    setting.Save(this->section_);
    EXPECT_EQ(this->Stored(this->kKey), before);
}

// Setting an equal value does not count as a change. Values are compared as read, not as text, so
// a stored "+4,5,6,7" stays exactly like that when 4, 5, 6 is set again.
TYPED_TEST(ProfileSettingKind, UnchangedStoredValueIsNotRewritten) {
    this->Put(this->kKey, TypeParam::OddStored());
    std::string before = this->Stored(this->kKey);
    auto setting = this->Loaded();
    // Without this call the test would only cover a setting that was never touched.
    TypeParam::SetSame(setting);
    EXPECT_FALSE(setting.IsChanged());
    setting.Save(this->section_);
    EXPECT_EQ(this->Stored(this->kKey), before);
}

// Completes the cycle: a change marks the setting, Save writes it, and a successful write clears
// the mark, so the saved value becomes the new base for comparison.
TYPED_TEST(ProfileSettingKind, ChangedValueIsWritten) {
    this->Put(this->kKey, TypeParam::Stored());
    auto setting = this->Loaded();
    TypeParam::Change(setting);
    EXPECT_TRUE(setting.IsChanged());
    setting.Save(this->section_);
    TypeParam::ExpectChangedWrite(this->Stored(this->kKey));
    EXPECT_FALSE(setting.IsChanged());
}

}  // namespace
