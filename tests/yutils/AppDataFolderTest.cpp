#include "YUtils/AppDataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears one environment variable for the scope of a test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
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
        {nullptr, nullptr, false, "unchanged"},
        {"rel", "rel", false, "unchanged"},
    };
    for (const auto& c : cases) {
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        ScopedEnv home("HOME", c.home);
        std::string folder = "unchanged";
        EXPECT_EQ(GetAppDataFolder(folder), c.ok);
        EXPECT_EQ(folder, c.folder);
    }
}

}  // namespace
