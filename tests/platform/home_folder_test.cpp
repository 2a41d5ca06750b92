/*
 * Checks how the home folder is chosen from HOME, comparing each case with a literal path or with
 * the password database's entry for the running user.
 */
#include "platform/HomeFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The password database's home of this process's user, as the system tells it.
std::string DatabaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    // A missing or relative entry gives an empty string, and the fallback cases then expect just
    // that.
    return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir
                                                                                   : "";
}

TEST(HomeFolder, HomeWhenAbsoluteElseThePasswordDatabase) {
    struct Case {
        const char* home;                     // null: not set
        std::optional<std::string> expected;  // none: the database's home
    };
    // Trailing slashes are dropped, so /home/u// becomes /home/u, but a lone / stays.
    const Case cases[] = {
        {"/home/u", "/home/u"},  {"/home/u//", "/home/u"}, {"/", "/"},
        {nullptr, std::nullopt}, {"", std::nullopt},       {"relative/home", std::nullopt},
    };
    const char* saved = std::getenv("HOME");
    // Copied, because the setenv calls below may invalidate the pointer that getenv returned.
    const std::string before = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        c.home != nullptr ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(platform::homeFolder(), c.expected.value_or(DatabaseHome()))
            << (c.home != nullptr ? c.home : "(unset)");
    }
    saved != nullptr ? ::setenv("HOME", before.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
