// Settings written to and read back from an exported section file: the line of every kind,
// the reading of hexadecimal numbers, defaults, a whole round trip, and that an imported value
// is written to the hive.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/util/profile/ProfileDouble.h"
#include "src/util/profile/ProfileFont.h"
#include "src/util/profile/ProfileListViewState.h"
#include "src/util/profile/ProfileNamedPair.h"
#include "src/util/profile/ProfileNumber.h"
#include "src/util/profile/ProfileScramble.h"
#include "src/util/profile/ProfileString.h"
#include "src/util/profile/ProfileStringArray.h"
#include "src/util/profile/ProfileTextScanner.h"
#include "src/util/profile/ProfileTriple.h"
#include "src/util/profile/ProfileWindowPlacement.h"
#include "tests/util/TempHive.h"

namespace {

// A setting that takes key and value from a one-entry section, then exports itself.
template <typename Setting, typename Default>
std::string ExportOf(std::string_view key, std::string_view text, Default defaultValue) {
    ProfileSectionMap map;
    // With an empty text the key is left out of the map, so Import falls back to defaultValue. The
    // table below uses this for all its rows, passing the value as the default.
    if (!text.empty()) {
        map[key] = std::string(text);
    }
    Setting setting;
    setting.Import(map, key, defaultValue);
    ProfileStringWriter file;
    setting.Export(file);
    return file.GetText();
}

TEST(ProfileExport, LineOfEveryKind) {
    const std::string longText(600, 'x');
    struct Case {
        // Each row needs a different Setting type, so the call is wrapped in a function object and
        // run later in the loop.
        std::function<std::string()> run;
        std::string line;
        const char* why;
    };
    // Numbers are written as 32 bits in hex: 30 is 1e, and 2.5 is 2500 thousandths, or 9c4. Text
    // stops at a line end, as the remainder would otherwise read back as a key line of its own.
    // The structured kinds are parsed and formatted anew: missing placement numbers become 0, the
    // triple loses its plus sign and fourth number, and in the list view 100 and 80 grow to
    // 100,1,0 and 80,1,1.
    const Case cases[] = {
        {[] { return ExportOf<ProfileInt>("Retries", "", 30); }, "Retries=0000001e\n",
         "number in eight hex digits"},
        {[] { return ExportOf<ProfileInt>("Retries", "", -1); }, "Retries=ffffffff\n",
         "negative number as 32 bits"},
        {[] { return ExportOf<ProfileUInt>("Colour", "", 0xC0FFEEu); }, "Colour=00c0ffee\n",
         "lower-case digits"},
        {[] { return ExportOf<ProfileDouble>("Scale", "", 2.5); }, "Scale=000009c4\n",
         "fraction in thousandths"},
        {[] { return ExportOf<ProfileDouble>("Scale", "", -1.0); }, "Scale=fffffc18\n",
         "negative fraction"},
        {[] { return ExportOf<ProfileString>("Host", "", "ftp.example.org"); },
         "Host=ftp.example.org\n", "text"},
        {[] { return ExportOf<ProfileString>("Host", "", ""); }, "Host=\n", "empty text"},
        {[&] { return ExportOf<ProfileString>("Host", "", longText); },
         "Host=" + std::string(512, 'x') + "\n", "text cut to 512"},
        {[] { return ExportOf<ProfileString>("Host", "", "a\r\nInjected=1"); }, "Host=a\n",
         "a line end never reaches the file"},
        {[] { return ExportOf<ProfileScrambledString>("Password", "", ""); }, "Password=\n",
         "empty password stays empty"},
        {[] { return ExportOf<ProfileStringArray>("List", "", "a"); }, "List=a\n", "one text"},
        {[] { return ExportOf<ProfileStringArray>("List", "", "a\nInjected=1"); }, "List=a\n",
         "the line feed between texts ends the line"},
        {[] { return ExportOf<ProfileFont>("Font", "", "3,-11,0,0,0,700,257,0,0,0,0,0,0,0,Sans"); },
         "Font=3,-11,0,0,0,700,1,0,0,0,0,0,0,0,Sans\n", "font formatted first"},
        {[] { return ExportOf<ProfileWindowPlacement>("Place", "", "5,3"); }, "Place=5,3,0,0,0,0\n",
         "placement formatted first"},
        {[] { return ExportOf<ProfileListViewState>("View", "", "0,1,5,0,2,100,80"); },
         "View=0,1,5,0,2,100,1,0,80,1,1\n", "list view formatted first"},
        {[] { return ExportOf<ProfileTriple>("Size", "", "+4,5,6,7"); }, "Size=4,5,6\n",
         "triple formatted first"},
        {[] { return ExportOf<ProfileNamedPair>("Pair", "", "Sites:2:17:x"); }, "Pair=Sites:2:17\n",
         "named pair formatted first"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.line) << c.why;
    }
}

TEST(ProfileExport, ScrambledPasswordIsWrittenWholeWithAFreshMask) {
    // Longer than the 512 characters at which plain text is cut, so a cut applied to this kind as
    // well would show.
    const std::string password(600, 'p');
    ProfileSectionMap map;
    ProfileScrambledString setting;
    setting.Import(map, "Password", password);
    ProfileStringWriter first;
    ProfileStringWriter second;
    // The same unchanged setting is exported twice, so a difference between the lines can come
    // only from the scrambling.
    setting.Export(first);
    setting.Export(second);
    for (const std::string& line : {first.GetText(), second.GetText()}) {
        // The substr below counts on this prefix and on the final line feed, so the test stops
        // here if either is absent.
        ASSERT_EQ(line.rfind("Password=", 0), 0u);
        ASSERT_EQ(line.back(), '\n');
        // "Password=" has 9 characters, and the 10 taken off the size are those 9 plus the line
        // feed.
        std::string scrambled = line.substr(9, line.size() - 10);
        // Two characters for each byte and 8 in front make 8 + 2 * 600 = 1208.
        EXPECT_EQ(scrambled.size(), 8 + 2 * password.size());
        // Unscrambling gets nothing but the text, so the exported line must itself carry what is
        // needed to undo the mask.
        EXPECT_EQ(UnscrambleProfileText(scrambled), password);
    }
    // Two exports draw two masks; equal masks happen once in 2^32.
    EXPECT_NE(first.GetText(), second.GetText());
}

TEST(ProfileImport, HexNumbersTable) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF and "-80000000" gives 0x80000000
    // again. More than 32 bits saturates before the sign counts: "-100000000" gives 0xFFFFFFFF
    // too. Blanks, a sign and 0x may come first, but the sign must touch the digits. Reading ends
    // at the first character that is no hex digit, and no digits at all give 0.
    const Case cases[] = {
        {"1e", 30u},
        {"0000001E", 30u},
        {"ffffffff", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu},
        {"80000000", 0x80000000u},
        {"-80000000", 0x80000000u},
        {"0x1f", 31u},
        {"0X1F", 31u},
        {"0x", 0u},
        {"0xg", 0u},
        {"  +a", 10u},
        {"12zz", 0x12u},
        {"zz", 0u},
        {"", 0u},
        {"100000000", 0xFFFFFFFFu},
        {"-100000000", 0xFFFFFFFFu},
        {"ffffffffffffffffffffffffffffffff", 0xFFFFFFFFu},
        {"- 1", 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeadingHex32(c.text), c.value) << c.text;
    }
}

TEST(ProfileImport, EmptyOrMissingTextGivesTheDefault) {
    ProfileSectionMap map;
    // A key with an empty text and a key that is absent must lead to the same result, so the loop
    // runs over both.
    map["Empty"] = "";
    map["Junk"] = "zz";
    for (const char* key : {"Empty", "Missing"}) {
        ProfileInt number;
        number.Import(map, key, 42);
        EXPECT_EQ(number.GetValue(), 42) << key;
        // The key is taken over even when the section has no value for it.
        EXPECT_EQ(number.GetKey(), key);
        ProfileDouble fraction;
        fraction.Import(map, key, 1.23456);
        // Import keeps all digits of its default. Rounding to thousandths happens in Load and on
        // export.
        EXPECT_DOUBLE_EQ(fraction.GetValue(), 1.23456) << key;
        ProfileScrambledString password;
        password.Import(map, key, "plain");
        // The default is taken as plain text and is not run through unscrambling.
        EXPECT_EQ(password.GetValue(), "plain") << key;
        ProfileStringArray list;
        list.Import(map, key, "a\nb");
        // A list default holds its texts separated by line feeds.
        EXPECT_EQ(list.GetValues(), (std::vector<std::string>{"a", "b"})) << key;
        ProfileTriple triple;
        triple.Import(map, key, "1,2,3");
        EXPECT_EQ(triple.Format(), "1,2,3") << key;
    }
    // A text that holds no hex digits is still the section's number.
    ProfileInt junk;
    junk.Import(map, "Junk", 42);
    EXPECT_EQ(junk.GetValue(), 0);
}

TEST(ProfileImport, RoundTripThroughASectionFile) {
    // Importing from an empty section is a short way to give each setting its key and value, as
    // the default is then used.
    ProfileSectionMap none;
    ProfileInt retries;
    retries.Import(none, "Retries", -7);
    ProfileUInt colour;
    colour.Import(none, "Colour", 0xFF00FF00u);
    ProfileDouble scale;
    // Exported as -12345 in two's complement, ffffcfc7. The import must read those bits as signed
    // to get -12.345 back, unlike a Load from the hive.
    scale.Import(none, "Scale", -12.345);
    ProfileString host;
    // The inner = and the trailing blank check that the value runs from the first = to the end of
    // the line.
    host.Import(none, "Host", "user=x@ftp.example.org ");
    ProfileScrambledString password;
    password.Import(none, "Password", "s3cret=");
    ProfileStringArray list;
    // A list of one text, because export stops at the line feed between texts and a second one
    // would not come back.
    list.Import(none, "List", "only");
    ProfileFont font;
    font.Import(none, "Font", "-5,-11,1,2,700,3,1,255,0,2,3,4,5,34,Courier New");
    ProfileWindowPlacement place;
    place.Import(none, "Place", "2,3,-10,20,30,40");
    ProfileListViewState view;
    // 4000000000 does not fit a signed 32-bit number, so this field has to stay unsigned through
    // both passes.
    view.Import(none, "View", "0,1,4000000000,0,2,100,1,1,80,0,0");
    ProfileTriple triple;
    triple.Import(none, "Triple", "1,-1,200");
    ProfileNamedPair pair;
    pair.Import(none, "Pair", "Sites:-2:4294967295");

    ProfileStringWriter file;
    // The reader needs the header as its first line. The exports must follow without an empty line
    // between them, since that would end the section early.
    file.WriteText("[Global]\n");
    retries.Export(file);
    colour.Export(file);
    scale.Export(file);
    host.Export(file);
    password.Export(file);
    list.Export(file);
    font.Export(file);
    place.Export(file);
    view.Export(file);
    triple.Export(file);
    pair.Export(file);

    ProfileStringReader reader(file.GetText());
    ProfileSectionMap map;
    // Without the section the checks below would fail one by one, so the test stops here and
    // prints the whole file.
    ASSERT_EQ(map.ReadSection(reader), "Global") << file.GetText();

    // The settings read back are new objects whose defaults differ from the exported values, so a
    // key lost on the way cannot pass unnoticed.
    ProfileInt retries2;
    retries2.Import(map, "Retries", 0);
    EXPECT_EQ(retries2.GetValue(), -7);
    ProfileUInt colour2;
    colour2.Import(map, "Colour", 0);
    EXPECT_EQ(colour2.GetValue(), 0xFF00FF00u);
    ProfileDouble scale2;
    scale2.Import(map, "Scale", 0);
    EXPECT_DOUBLE_EQ(scale2.GetValue(), -12.345);
    ProfileString host2;
    host2.Import(map, "Host", "");
    EXPECT_EQ(host2.GetValue(), host.GetValue());
    ProfileScrambledString password2;
    password2.Import(map, "Password", "");
    EXPECT_EQ(password2.GetValue(), "s3cret=");
    ProfileStringArray list2;
    list2.Import(map, "List", "");
    EXPECT_EQ(list2.GetValues(), list.GetValues());
    ProfileFont font2;
    font2.Import(map, "Font", "");
    EXPECT_EQ(font2.GetFont(), font.GetFont());
    // The extra number is not part of FontDescription, so comparing the fonts does not cover it.
    EXPECT_EQ(font2.GetExtra(), -5);
    ProfileWindowPlacement place2;
    place2.Import(map, "Place", "");
    EXPECT_EQ(place2.GetValue(), place.GetValue());
    ProfileListViewState view2;
    view2.Import(map, "View", "");
    EXPECT_EQ(view2.GetValue(), view.GetValue());
    ProfileTriple triple2;
    triple2.Import(map, "Triple", "");
    EXPECT_EQ(triple2.GetValue(), triple.GetValue());
    ProfileNamedPair pair2;
    pair2.Import(map, "Pair", "");
    // Compared with literal values, so a misreading of the first text that repeats itself in the
    // second is caught as well. The numbers check a negative second field and the largest unsigned
    // third one.
    EXPECT_EQ(pair2.GetValue(), (NamedPair{"Sites", -2, 4294967295u}));
}

class ProfileImportHive : public TempHiveTest {};

// An imported value is not what the hive holds, so Save writes it even when it is equal.
TEST_F(ProfileImportHive, ImportedValuesAreWrittenBySave) {
    PutDword("Retries", 30);
    PutString("Host", "old");
    ProfileInt retries;
    // Loading first gives the settings a stored state, which the later import has to discard.
    retries.Load(section_, "Retries", 0);
    ProfileString host;
    host.Load(section_, "Host", "");
    ProfileTriple triple;
    triple.Load(section_, "Triple", "1,2,3");

    ProfileSectionMap map;
    // Section files hold hex, so "1f" is 31 and the hive is expected to change from 30 to 31.
    map["Retries"] = "1f";
    map["Host"] = "new";
    map["Triple"] = "4,5,6";
    retries.Import(map, "Retries", 0);
    host.Import(map, "Host", "");
    triple.Import(map, "Triple", "");
    // Import drops the mark left by the Load, although the hive still holds a value under this
    // key.
    EXPECT_FALSE(retries.WasStored());
    retries.Save(section_);
    host.Save(section_);
    triple.Save(section_);
    EXPECT_EQ(Stored("Retries"), "dword:31");
    EXPECT_EQ(Stored("Host"), "sz:new");
    // Triple had no value in the hive and got "1,2,3" from Load. What Save writes is the imported
    // text, not that earlier default.
    EXPECT_EQ(Stored("Triple"), "sz:4,5,6");
}

}  // namespace
