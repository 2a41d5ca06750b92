// HKEY_CLASSES_ROOT: the machine hive's SOFTWARE\Classes, read-only; empty without it, whatever
// the system's media-type table says.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ClassesRootTable.h"
#include "platform/Registry.h"
#include "tests/common/PrivateHives.h"

namespace platform {
namespace {

// Only .txt has a default value (@); the other two carry just a content type. The sections stand
// in the order .txt, .log, .bin, while the tests expect .bin, .log, .txt, so a listing in file
// order would fail.
constexpr const char* kMachineClasses =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\n"
    "@=\"text/plain\"\n"
    "\"Content Type\"=\"text/plain\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.log]\n"
    "\"Content Type\"=\"text/plain\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.bin]\n"
    "\"Content Type\"=\"application/octet-stream\"\n";

class ClassesRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("hkcr");
        dir_ = hives_->Dir();
        ASSERT_FALSE(dir_.empty());
    }
    // Destroys the private hives after each test, so the next SetUp starts from a fresh set.
    void TearDown() override { hives_.reset(); }
    // Lists the root's direct subkeys by asking for index 0, 1, 2 and so on until a call returns
    // something other than kRegOk. The root must open even when it has no classes.
    std::vector<std::string> SubKeys() {
        RegistryKey root;
        EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, "", false, root), kRegOk);
        std::vector<std::string> names;
        std::string name;
        for (uint32_t i = 0; root.enumSubKey(i, name) == kRegOk; ++i) {
            names.push_back(name);
        }
        return names;
    }
    // Reads the whole file through its stream buffer, line ends included, so two results can be
    // compared byte for byte.
    std::string MachineFile() {
        std::stringstream text;
        text << std::ifstream(dir_ / "machine.reg").rdbuf();
        return text.str();
    }
    std::optional<PrivateHives> hives_;
    std::filesystem::path dir_;
};

// The system's media types call binary formats text/*: they never stand in for the classes.
TEST_F(ClassesRootTest, WithoutMachineClassesTheRootIsEmpty) {
    EXPECT_EQ(SubKeys(), std::vector<std::string>{});
    RegistryKey key;
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".txt", false, key), kRegNotFound);
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".ts", false, key), kRegNotFound);
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // resetRegistry() runs. A hive with keys outside Classes must leave the root as empty as no
    // hive does.
    std::ofstream(dir_ / "machine.reg") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n";
    resetRegistry();
    EXPECT_EQ(SubKeys(), std::vector<std::string>{});
}

TEST_F(ClassesRootTest, TheMachineClassesAreServedReadOnly) {
    std::ofstream(dir_ / "machine.reg") << kMachineClasses;
    const std::string before = MachineFile();
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{".bin", ".log", ".txt"}));
    RegistryKey key;
    // The file spells the key .txt, so this lookup also shows that case is ignored.
    ASSERT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".TXT", false, key), kRegOk);
    EXPECT_EQ(key.getString(""), "text/plain");
    EXPECT_EQ(key.getString("Content Type"), "text/plain");
    EXPECT_EQ(key.setString("Content Type", "x/y"), kRegAccessDenied);
    RegistryKey other;
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".txt", true, other), kRegAccessDenied);
    EXPECT_EQ(RegistryKey::create(RegRoot::ClassesRoot, ".new", other), kRegAccessDenied);
    EXPECT_EQ(key.openSubKey("shell\\open\\command", false, other), kRegNotFound);
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".pdf", false, other), kRegNotFound);
    // The flush succeeds although the writes above were refused, and the file must come out
    // unchanged.
    EXPECT_EQ(flushRegistry(), kRegOk);
    EXPECT_EQ(MachineFile(), before);
}

TEST_F(ClassesRootTest, TheMachineHiveIsReadAgainAfterAReset) {
    // This listing makes the registry load the hive while there is no file, which is what the
    // second listing depends on.
    EXPECT_EQ(SubKeys(), std::vector<std::string>{});
    std::ofstream(dir_ / "machine.reg") << kMachineClasses;
    EXPECT_EQ(SubKeys(), std::vector<std::string>{});  // read once
    resetRegistry();
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{".bin", ".log", ".txt"}));
}

}  // namespace
}  // namespace platform
