/*
 * Checks which folder GetAppDataFolder reports for a table of XDG_DATA_HOME and HOME values. In
 * each row two ScopedEnv objects set or clear the variables and put the old values back when the
 * iteration ends, so rows do not affect one another. Expected values that begin with $db are
 * completed from the current user's password entry.
 */
#include "YUtils/AppDataFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears one environment variable for the scope of a test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // The value is copied because a later setenv or unsetenv may invalidate the pointer
            // from getenv.
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable was unset, which differs from one set to an empty
        // string.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(GetAppDataFolder, Table) {
    struct Case {
        const char* dataHome;
        const char* home;
        bool ok;
        const char* folder;
    };
    const Case cases[] = {
        {"/data", "/home/u", true, "/data"},
        {nullptr, "/home/u", true, "/home/u/.local/share"},
        {"", "/home/u/", true, "/home/u/.local/share"},
        {"relative", "/home/u", true, "/home/u/.local/share"},  // relative values are ignored
        {nullptr, "/", true, "/.local/share"},
        // Without a usable HOME the password database names the home folder.
        {nullptr, nullptr, true, "$db/.local/share"},
        {"rel", "rel", true, "$db/.local/share"},
    };
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/');
    const std::string database = entry->pw_dir;
    for (const auto& c : cases) {
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        ScopedEnv home("HOME", c.home);
        std::string folder = "unchanged";
        EXPECT_EQ(GetAppDataFolder(folder), c.ok);
        std::string expected = c.folder;
        if (expected.starts_with("$db")) {
            // A home of "/" is replaced by nothing, giving "/.local/share" and not
            // "//.local/share".
            expected.replace(0, 3, database == "/" ? "" : database);
        }
        EXPECT_EQ(folder, expected);
    }
}

}  // namespace
