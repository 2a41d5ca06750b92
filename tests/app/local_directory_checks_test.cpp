// Checks of a local target folder, answered with scripted keys, in a temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "YUtils/Console.h"
#include "src/app/prompts/LocalDirectoryChecks.h"
#include "src/app/prompts/PromptConsole.h"

namespace fs = std::filesystem;

namespace {

class ScriptedKeys final : public platform::KeySource {
  public:
    explicit ScriptedKeys(std::string_view typed) : keys_(typed.begin(), typed.end()) {}
    int readKey() override {
        if (keys_.empty()) {
            return platform::kKeyEndOfInput;
        }
        const int key = static_cast<unsigned char>(keys_.front());
        keys_.pop_front();
        return key;
    }

  private:
    std::deque<char> keys_;
};

class NullOutput final : public ConsoleSink {
  public:
    bool Write(std::string_view) override { return true; }
};

struct DirectoryCase {
    const char* name;
    const char* path;  // "@" stands for the temporary folder
    const char* typed;
    bool valid;
    const char* pathAfter;
    bool created;  // "@/new" exists afterwards
};

class ValidateLocalDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brevdir.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "there");
        std::ofstream(dir_ / "file") << "x";
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    std::string Expand(const std::string& text) const {
        std::string out = text;
        if (const auto at = out.find('@'); at != std::string::npos) {
            out.replace(at, 1, dir_.string());
        }
        return out;
    }

    fs::path dir_;
    fs::path previous_;
};

TEST_P(ValidateLocalDirectoryTest, AsksAndAnswers) {
    const auto& c = GetParam();
    ScriptedKeys keys(c.typed);
    NullOutput out;
    std::string path = Expand(c.path);
    EXPECT_EQ(ValidateLocalDirectory({true, true, &keys, &out}, path), c.valid);
    EXPECT_EQ(path, Expand(c.pathAfter));
    EXPECT_EQ(fs::is_directory(dir_ / "new"), c.created);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, ValidateLocalDirectoryTest,
    ::testing::Values(DirectoryCase{"Exists", "@/there", "", true, "@/there", false},
                      DirectoryCase{"Root", "/", "", true, "/", false},
                      DirectoryCase{"Empty", "", "", false, "", false},
                      DirectoryCase{"ControlCharacter", "@/a\tb", "", false, "@/a\tb", false},
                      DirectoryCase{"AFile", "@/file", "", false, "@/file", false},
                      DirectoryCase{"UnderAFile", "@/file/x", "y", false, "@/file/x", false},
                      DirectoryCase{"MissingCreated", "@/new/", "y", true, "@/new/", true},
                      DirectoryCase{"MissingDeclined", "@/new", "n", false, "@/new", false},
                      DirectoryCase{"MissingNoPromptAnswer", "@/new", "", false, "@/new", false},
                      DirectoryCase{"RelativeReplaced", "./there/", "y", true, "@/there", false},
                      DirectoryCase{"RelativeKept", "there", "n", true, "there", false},
                      DirectoryCase{"RelativeMissingCreated", "new", "ny", true, "new", true},
                      DirectoryCase{"RelativeCancelled", "there", "\x1b", false, "there", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckLocalPathAccess, NearestExistingFolderDecides) {
    EXPECT_TRUE(CheckLocalPathAccess(fs::temp_directory_path().string() + "/no/such/thing"));
    EXPECT_FALSE(CheckLocalPathAccess(""));
    if (::geteuid() != 0) {
        EXPECT_FALSE(CheckLocalPathAccess("/proc/1/no/such"));
    }
}

}  // namespace
