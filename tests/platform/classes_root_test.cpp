// The media-type table read from mime.types and served as HKEY_CLASSES_ROOT.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ClassesRootTable.h"
#include "platform/MimeTypes.h"
#include "platform/Registry.h"

namespace platform {
namespace {

std::string Entries(std::string_view text) {
    std::string out;
    for (const MimeTypeEntry& entry : parseMimeTypes(text)) {
        out += entry.extension + "=" + entry.type + ";";
    }
    return out;
}

TEST(MimeTypesTest, LinesOfTheFile) {
    const std::string longLine = "text/plain " + std::string(kMaxMimeTypesLineLength, 'x');
    struct Case {
        const char* why;
        std::string text;
        const char* expected;
    } cases[] = {
        {"Debian's tab-separated lines", "text/plain\t\t\t\ttxt text\napplication/pdf\t\tpdf\n",
         "txt=text/plain;text=text/plain;pdf=application/pdf;"},
        {"a type without extensions", "application/1d-interleaved-parityfec\n", ""},
        {"comments and blank lines", "# text/plain txt\n\n   \n  # x/y z\ntext/css css\n",
         "css=text/css;"},
        {"a word beginning with # ends the line", "text/x-c c h #cpp\n", "c=text/x-c;h=text/x-c;"},
        {"CR LF line ends, form feed and vertical tab between words",
         "text/html\thtml\f htm\r\nimage/png\vpng\r\n",
         "html=text/html;htm=text/html;png=image/png;"},
        {"no line end at the end", "text/plain txt", "txt=text/plain;"},
        {"the first claim keeps an extension, case ignored",
         "text/plain txt\napplication/x-foo TXT txt foo\n",
         "txt=text/plain;foo=application/x-foo;"},
        {"the case as written is kept", "application/A2L A2L\n", "A2L=application/A2L;"},
        {"not a media type", "text txt\n/plain a\ntext/ b\ntext/plain/x c\n", ""},
        {"words that cannot be key names or list items",
         "text/plain a|b c\\d e/f g\x01h ok\ntext\\x/y z\n", "ok=text/plain;"},
        {"a line longer than the bound is skipped whole", longLine + " tail\ntext/css css\n",
         "css=text/css;"},
        {"a NUL inside a word", std::string("text/plain t\0t ok\n", 18), "ok=text/plain;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entries(c.text), c.expected) << c.why;
    }
}

TEST(MimeTypesTest, LongestLineAndExtensionStillRead) {
    const std::string extension(254, 'e');
    std::string line = "text/plain " + extension;
    line.resize(kMaxMimeTypesLineLength - 3, ' ');
    line += " ab";
    EXPECT_EQ(Entries(line + "\n" + "text/plain " + std::string(255, 'f')),
              extension + "=text/plain;ab=text/plain;");
}

class ClassesRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "hkcr.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("BREVANT_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
        ::setenv("BREVANT_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
        ::setenv("BREVANT_MIME_TYPES", (dir_ / "mime.types").c_str(), 1);
        std::ofstream(dir_ / "mime.types") << "# test table\n"
                                              "text/plain\ttxt log\n"
                                              "application/octet-stream\tbin\n";
        resetRegistry();
    }
    void TearDown() override {
        resetRegistry();
        ::unsetenv("BREVANT_USER_HIVE");
        ::unsetenv("BREVANT_MACHINE_HIVE");
        ::unsetenv("BREVANT_MIME_TYPES");
        std::filesystem::remove_all(dir_);
    }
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
    std::filesystem::path dir_;
};

TEST_F(ClassesRootTest, ExtensionsAreServedReadOnly) {
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{".bin", ".log", ".txt"}));
    RegistryKey key;
    ASSERT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".TXT", false, key), kRegOk);
    EXPECT_EQ(key.getString(""), "text/plain");
    EXPECT_EQ(key.getString("Content Type"), "text/plain");
    EXPECT_EQ(key.setString("Content Type", "x/y"), kRegAccessDenied);
    RegistryKey other;
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".txt", true, other), kRegAccessDenied);
    EXPECT_EQ(RegistryKey::create(RegRoot::ClassesRoot, ".new", other), kRegAccessDenied);
    EXPECT_EQ(key.openSubKey("shell\\open\\command", false, other), kRegNotFound);
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".pdf", false, other), kRegNotFound);
    // Nothing of the table reaches a hive file.
    EXPECT_EQ(flushRegistry(), kRegOk);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "machine.reg"));
}

// The table makes its keys as they are asked for; what is asked first must not matter.
TEST_F(ClassesRootTest, KeysAskedForBeforeTheRootAreTheSameKeys) {
    RegistryKey log;
    ASSERT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".LOG", false, log), kRegOk);
    EXPECT_EQ(log.path(), ".log");
    RegistryKey missing;
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".pdf", false, missing), kRegNotFound);
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".log\\sub", false, missing), kRegNotFound);
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{".bin", ".log", ".txt"}));
    EXPECT_EQ(log.getString("Content Type"), "text/plain");
    RegistryKey again;
    ASSERT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".log", false, again), kRegOk);
    EXPECT_EQ(again.getString(""), "text/plain");
}

TEST_F(ClassesRootTest, TheFileIsReadAgainAfterAReset) {
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{".bin", ".log", ".txt"}));
    std::ofstream(dir_ / "mime.types") << "text/css css\n";
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{".bin", ".log", ".txt"}));  // read once
    resetRegistry();
    EXPECT_EQ(SubKeys(), std::vector<std::string>{".css"});
    ::setenv("BREVANT_MIME_TYPES", (dir_ / "none").c_str(), 1);
    resetRegistry();
    EXPECT_EQ(SubKeys(), std::vector<std::string>{});
    // A folder, or anything else that is not a regular file, is no table either.
    ::setenv("BREVANT_MIME_TYPES", dir_.c_str(), 1);
    resetRegistry();
    EXPECT_EQ(SubKeys(), std::vector<std::string>{});
}

TEST_F(ClassesRootTest, AMachineHiveWithClassesPinsTheTable) {
    std::ofstream(dir_ / "machine.reg") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.xyz]\n"
                                           "\"Content Type\"=\"text/x-xyz\"\n";
    EXPECT_EQ(SubKeys(), std::vector<std::string>{".xyz"});
    RegistryKey key;
    ASSERT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".xyz", false, key), kRegOk);
    EXPECT_EQ(key.getString("Content Type"), "text/x-xyz");
    EXPECT_EQ(key.setString("Content Type", "x/y"), kRegAccessDenied);
}

}  // namespace
}  // namespace platform
