// Where the settings live, the configuration path taken from them, and the exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Registry.h"
#include "src/app/BrevantApp.h"
#include "src/app/CompanyKey.h"
#include "src/app/ExitStatus.h"
#include "tests/util/TempHive.h"

namespace {

// One registry state and the company name that must be chosen from it.
struct CompanyCase {
    // Becomes part of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::vector<std::pair<platform::RegRoot, const char*>> existing;
    const char* expected;
};

class CompanyKeyTest : public TempHiveTest, public ::testing::WithParamInterface<CompanyCase> {};

TEST_P(CompanyKeyTest, FirstKeyFoundDecides) {
    // The keys are created without values: being there is enough to decide.
    for (const auto& [root, path] : GetParam().existing) {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::create(root, path, key), platform::kRegOk);
    }
    EXPECT_EQ(ChooseCompanyKey("Brevant"), GetParam().expected);
}

constexpr auto kMachine = platform::RegRoot::LocalMachine;
constexpr auto kUser = platform::RegRoot::CurrentUser;

// The machine root is asked before the user root, and the first hit wins whichever company name it
// carries. In the fourth case the former name on the machine therefore beats the current one for
// the user. A key of another application under the company does not count, and with no hit the
// result is "Zandrell".
INSTANTIATE_TEST_SUITE_P(
    Startup, CompanyKeyTest,
    ::testing::Values(
        CompanyCase{"None", {}, "Zandrell"},
        CompanyCase{"FormerForUser",
                    {{kUser, "Software\\Zandrell Technologies\\Brevant"}},
                    "Zandrell Technologies"},
        CompanyCase{"MachineLookedAtFirst",
                    {{kUser, "Software\\Zandrell Technologies\\Brevant"},
                     {kMachine, "SOFTWARE\\Zandrell\\Brevant"}},
                    "Zandrell"},
        CompanyCase{"FormerOnMachineBeatsCurrentForUser",
                    {{kUser, "Software\\Zandrell\\Brevant"},
                     {kMachine, "Software\\Zandrell Technologies\\Brevant"}},
                    "Zandrell Technologies"},
        CompanyCase{"OtherApplicationIgnored", {{kUser, "Software\\Zandrell\\Other"}}, "Zandrell"}),
    [](const auto& info) { return std::string(info.param.name); });

// The path is cut at its last separator, and '/' and '\\' both count, even mixed in one path. A
// file directly under '/' keeps that slash as its folder, while a single leading backslash leaves
// an empty folder, as does a path without a separator.
TEST(ConfigurationPath, IsTheFolderOfTheDatabasePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/.local/share/Zandrell/Brevant/Brevant", "/home/u/.local/share/Zandrell/Brevant"},
        {"C:\\data\\sites", "C:\\data"},
        {"/mixed\\later", "/mixed"},
        {"sites", ""},
        {"", ""},
        {"/Brevant", "/"},
        {"//Brevant", "/"},
        {"\\sites", ""},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(ConfigurationPathFromDatabasePath(path), folder) << path;
    }
}

TEST_F(TempHiveTest, StoredDatabasePathIsReadFromTheUsersGlobalSection) {
    EXPECT_EQ(ReadStoredDatabasePath("Software\\Zandrell\\Brevant"), std::nullopt);
    PutString("Session Database Path", "/srv/brev/sites");
    EXPECT_EQ(ReadStoredDatabasePath("Software\\Zandrell\\Brevant"), "/srv/brev/sites");
    // A value of 1024 characters is treated like a missing one instead of being cut short, since a
    // shortened path would name another place.
    PutString("Session Database Path", std::string(1024, 'x'));
    EXPECT_EQ(ReadStoredDatabasePath("Software\\Zandrell\\Brevant"), std::nullopt);
}

// Addresses are compared, not contents: both functions must hand out the same object, or state set
// through one would not be seen through the other.
TEST(Application, OneObjectUnderBothNames) {
    BrevantApp& app = GetApplication();
    EXPECT_EQ(&GetApplication(), &app);
    EXPECT_EQ(&GetBrevantApp(), &app);
    EXPECT_EQ(app.GetAppName(), "Brevant");
}

// The status is the low byte of the result, as a POSIX exit status carries only eight bits:
// 0xE1050010 gives 0x10, which is 16. A failure whose low byte is zero, such as 0xE0000100, would
// then read as success, so it becomes 255.
TEST(ExitStatus, NeverLooksLikeSuccessForAFailure) {
    const std::pair<uint32_t, int> cases[] = {
        {0, 0},
        {1, 1},
        {0xE000001C, 0x1C},
        {0xE0000015, 0x15},
        {0xE1050010, 16},
        {0xE0000002, 2},
        {0xE0000100, 255},
        {0xE0000500, 255},
        {0xE0000530, 0x30},
        {0x6105FF00, 255},
        // A low byte of 0x80 or more is no sign and is not cut to 7 bits.
        {0xE00000FF, 0xFF},
        {0xE1040080, 0x80},
        {0xE10400A5, 0xA5},
        {0xE0000425, 0x25},
        {0xFFFFFFFF, 0xFF},
        {0x80000080, 0x80},
    };
    for (const auto& [result, status] : cases) {
        EXPECT_EQ(ExitStatusFromResult(result), status) << std::hex << result;
    }
}

}  // namespace
