/*
 * Checks the file wrapper, the block digest and the library binder against the real file system
 * and C library. The fixture gives each file test its own temporary directory; a test puts bytes
 * there with Write, acts through a YFile, and judges the outcome with Read, stat or errno, so the
 * class under test does not vouch for itself. Checks of errno directly follow the failing call,
 * before another system call can replace it. The digest tests compare hex text with fixed values,
 * and the binder tests load the C library by name and watch which slots are filled.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "YUtils/LibraryBinder.h"
#include "YUtils/Shs.h"
#include "YUtils/YFile.h"

namespace {

namespace fs = std::filesystem;

class FileHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array,
        // and dir_ may be copied from it only after the call.
        char pattern[] = "/tmp/yfile_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test opens the returned path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A missing file also reads as an empty string, so tests for absence ask fs::exists instead.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
};

TEST_F(FileHelpers, ReadLineDropsCrAndEndsAtTheLastLine) {
    YFile file;
    // The first line ends at "\r\n", the second at the end of the file without a line end and
    // still counts. Only the third call fails, and it clears the string.
    ASSERT_TRUE(file.Open(Write("lines", "a\r\nb"), kFileRead, kFileOpenExisting));
    std::string line;
    EXPECT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "a");
    EXPECT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "b");
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(line, "");
}

TEST_F(FileHelpers, ReadAtPastTheEndGivesNoBytes) {
    YFile file;
    ASSERT_TRUE(file.Open(Write("f", "hello"), kFileRead, kFileOpenExisting));
    EXPECT_EQ(file.GetSize(), 5u);
    char buffer[8];
    // The odd start value shows that ReadAt sets the count itself. Offset 3 of 5 bytes leaves 2 to
    // read; offset 50 is a success with a count of 0, not an error.
    size_t got = 99;
    EXPECT_TRUE(file.ReadAt(buffer, sizeof buffer, 3, &got));
    EXPECT_EQ(std::string(buffer, got), "lo");
    EXPECT_TRUE(file.ReadAt(buffer, sizeof buffer, 50, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(FileHelpers, CreateTempTakesTheFirstFreeNumber) {
    Write("pre1.tmp", "");
    Write("pre2.tmp", "");
    YFile file;
    std::string path;
    // Number 0 asks for a search: 1 and 2 are taken, so 3 is created.
    ASSERT_TRUE(file.CreateTemp(dir_.c_str(), "pre", 0, path));
    EXPECT_EQ(path, dir_ + "/pre3.tmp");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A given number is the only one tried; hex in upper case.
    YFile other;
    EXPECT_FALSE(other.CreateTemp(dir_.c_str(), "pre", 1, path));
    // The path is filled in even when creation fails, so a caller must go by the result and not by
    // the path.
    EXPECT_EQ(path, dir_ + "/pre1.tmp");
    EXPECT_TRUE(other.CreateTemp((dir_ + "/").c_str(), "x", 0xAB, path));
    EXPECT_EQ(path, dir_ + "/xAB.tmp");
}

TEST_F(FileHelpers, MapReadOnlyOfAnEmptyFileHasNoView) {
    YFile empty;
    // An empty file cannot be mapped, yet the call succeeds. Callers must test the view for null
    // before they read from it.
    EXPECT_TRUE(empty.MapReadOnly(Write("empty", "")));
    EXPECT_EQ(empty.GetView(), nullptr);
    YFile full;
    ASSERT_TRUE(full.MapReadOnly(Write("full", "abc")));
    ASSERT_NE(full.GetView(), nullptr);
    EXPECT_EQ(std::memcmp(full.GetView(), "abc", 3), 0);
    EXPECT_TRUE(full.IsOpen());
    EXPECT_FALSE(YFile().MapReadOnly(dir_ + "/missing"));
}

TEST_F(FileHelpers, CopyToWithoutOverwriteLeavesAnExistingFileAlone) {
    const std::string source = Write("src", std::string(10000, 's'));
    const std::string target = Write("dst", "keep");
    YFile file;
    ASSERT_TRUE(file.Open(source, kFileRead, kFileOpenExisting));
    EXPECT_FALSE(file.CopyTo(target, false));
    EXPECT_EQ(Read(target), "keep");
    // The same open source serves again after the refused copy and must still deliver its full
    // 10000 bytes.
    EXPECT_TRUE(file.CopyTo(target, true));
    EXPECT_EQ(Read(target), std::string(10000, 's'));
    YFile mapped;
    ASSERT_TRUE(mapped.MapReadOnly(source));
    EXPECT_TRUE(mapped.CopyTo(dir_ + "/fromview", false));
    EXPECT_EQ(Read(dir_ + "/fromview"), std::string(10000, 's'));
}

TEST_F(FileHelpers, FailedCopyLeavesNoDestination) {
    // A descriptor that cannot be read (a directory) fails the first read.
    YFile file;
    // Opening a directory for reading succeeds and only read() fails, so the copy gets as far as
    // its first read before the error.
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    file.SetHandle(fd);
    EXPECT_FALSE(file.CopyTo(dir_ + "/partial", false));
    // The error of the read has to survive the clean-up of the unfinished destination.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(fs::exists(dir_ + "/partial"));
}

TEST_F(FileHelpers, OpenCreatesWithTheDescriptorsMode) {
    YFile file;
    YSecurityDescriptor secret;
    secret.SetDacl(0600);
    // The descriptor must be set before Open, because its mode is applied when the file is
    // created.
    file.SetSecurity(secret);
    ASSERT_TRUE(file.Open(dir_ + "/secret", kFileWrite, kFileCreateNew));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ + "/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    YFile again;
    EXPECT_FALSE(again.Open(dir_ + "/secret", kFileWrite, kFileCreateNew));
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(FileHelpers, SetTimesLeavesAZeroTimeAlone) {
    YFile file;
    ASSERT_TRUE(file.Open(Write("t", "x"), kFileRead | kFileWrite, kFileOpenExisting));
    YFileInformation before;
    ASSERT_TRUE(file.GetInformation(before));
    // Times count units of 100 nanoseconds: 1000000000 seconds times 10000000 units, added to the
    // offset of the Unix epoch, gives 126444736000000000.
    const uint64_t write = 116444736000000000ULL + 1000000000ULL * 10000000ULL;  // 2001-09-09
    ASSERT_TRUE(file.SetTimes(0, 0, write));
    YFileInformation after;
    ASSERT_TRUE(file.GetInformation(after));
    EXPECT_EQ(after.lastWriteTime, write);
    EXPECT_EQ(after.lastAccessTime, before.lastAccessTime);
    EXPECT_EQ(after.attributes, 0x80u);
}

// ---- shs_file ----

std::string Words(const uint32_t digest[5]) {
    // Five words of eight hex digits make 40 characters plus the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", digest[0], digest[1], digest[2],
                  digest[3], digest[4]);
    return text;
}

// This digest is deliberately not the SHA-1 of the whole file. The first 1024 bytes are left out
// and the rest counts only in whole 64-byte blocks: of 100 further bytes one block is hashed and
// 36 are dropped.
TEST_F(FileHelpers, ShsFileSkipsTheFirstReadAndPartialBlocks) {
    uint32_t digest[5];
    shs_file(Write("small", std::string(1024, 'q')), digest);
    EXPECT_EQ(Words(digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");  // SHA-1 of nothing

    // 1024 + 100 bytes: only bytes 1024 to 1087 count.
    std::string bytes(1024, 'q');
    for (int i = 0; i < 100; ++i) {
        bytes.push_back(static_cast<char>('a' + i % 26));
    }
    shs_file(Write("big", bytes), digest);
    // SHA-1 of "abcdefghijklmnopqrstuvwxyz" * 2 + "abcdefghijkl" (the 64 bytes counted).
    EXPECT_EQ(Words(digest), "93249d4c2f8903ebf41ac358473148ae6ddd7042");

    // The array still holds the previous digest, so the zeros prove that a failed open overwrites
    // it. They also differ from the digest of no data.
    shs_file(dir_ + "/missing", digest);
    EXPECT_EQ(Words(digest), "0000000000000000000000000000000000000000");
}

TEST(ShsContext, WholeBlocksThenATailIsPlainSha1) {
    ShsContext context;
    shs_init(context);
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length
    // (65 in total), so shs_final has to process a second block.
    const std::string input = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    shs_update(context, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    shs_final(context);
    EXPECT_EQ(Words(context.digest), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// ---- Library binder ----

TEST(LibraryBinder, BindsFindsAndReports) {
    void* strlenSlot = nullptr;
    void* missingSlot = nullptr;
    const BoundFunction good[] = {{&strlenSlot, "strlen"}};
    YReportMessageParams ok = BindLibraryFunctions("libc.so.6", good);
    EXPECT_EQ(ok.GetCode(), 0u);
    EXPECT_NE(strlenSlot, nullptr);

    strlenSlot = nullptr;
    // strlen is found first and its slot filled; the failure of the second entry must then clear
    // it again.
    const BoundFunction bad[] = {{&strlenSlot, "strlen"}, {&missingSlot, "no_such_function_x"}};
    YReportMessageParams missing = BindLibraryFunctions("libc.so.6", bad);
    EXPECT_EQ(missing.GetCode(), kYLoadSymbolFailed);
    EXPECT_EQ(missing.GetInsertCount(), 2);
    // Nothing keeps an address into a library that was freed.
    EXPECT_EQ(strlenSlot, nullptr);

    YReportMessageParams noLibrary = BindLibraryFunctions("libno_such_library_x.so", good);
    EXPECT_EQ(noLibrary.GetCode(), kYLoadLibraryFailed);

    // The third field marks an entry as optional. Neither a missing library nor a missing symbol
    // is then an error, and the null slot is the caller's only sign.
    const BoundFunction optional[] = {{&missingSlot, "no_such_function_x", true}};
    EXPECT_EQ(BindLibraryFunctionsOptional("libno_such_library_x.so", optional).GetCode(), 0u);
    EXPECT_EQ(BindLibraryFunctionsOptional("libc.so.6", optional).GetCode(), 0u);
    EXPECT_EQ(missingSlot, nullptr);
}

}  // namespace
