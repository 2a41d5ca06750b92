/*
 * Checks that a source file which changes while it is read is noticed. Each case writes a file of
 * 1000 bytes, opens it, takes a snapshot through the descriptor and then changes the file by its
 * path. The snapshot is asked three ways: at once, after a given amount of reading, and at the
 * end, where the exact message is compared.
 */
#include "src/operations/local/LocalSourceSnapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file being read, and read to its end, is held against what it was when it was opened.
TEST(LocalSourceSnapshot, ReadingEndsWhereTheFileDidWhenOpened) {
    std::string pattern = (fs::temp_directory_path() / "snapshot.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/f.bin";
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
        std::string said;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, ""},
        {"cut", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 10), 0); },
         "it had 1000 bytes when it was opened, and reading ended after 10"},
        {"grown", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 2000), 0); },
         "it had 1000 bytes when it was opened, and reading ended after 2000"},
        {"touched",
         [](const std::string& p) {
             // UTIME_OMIT keeps the access time, so only the last-write time moves and the size
             // stays 1000.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         },
         "it had 1000 bytes when it was opened, and its size or time changed while it was read"},
    };
    for (const Case& c : cases) {
        {
            std::vector<char> bytes(1000, 'x');
            // O_TRUNC undoes the size the previous case left, 10 or 2000 bytes, so every case
            // starts from 1000.
            const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(out, 0);
            ASSERT_EQ(::write(out, bytes.data(), bytes.size()), 1000);
            ::close(out);
        }
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        LocalSourceSnapshot snapshot;
        // The snapshot has to come before the change, or the changed state would be what later
        // looks are compared with.
        ASSERT_TRUE(snapshot.Take(fd));
        c.change(path);
        // Any change shows at once while the file is read.
        EXPECT_EQ(snapshot.ChangeSoFar(fd).empty(), c.said.empty()) << c.what;
        // After a read, once enough was read since the last look.
        EXPECT_EQ(snapshot.ChangeAfterRead(fd, LocalSourceSnapshot::kCheckBytes - 1), "") << c.what;
        // The amounts add up across calls: kCheckBytes - 1 was not enough for a look, and this one
        // byte completes it.
        EXPECT_EQ(snapshot.ChangeAfterRead(fd, 1).empty(), c.said.empty()) << c.what;
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        EXPECT_EQ(snapshot.ChangeAtEnd(fd), c.said) << c.what;
        ::close(fd);
    }
    fs::remove_all(pattern);
}

}  // namespace
