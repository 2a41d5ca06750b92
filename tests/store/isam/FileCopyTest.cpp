// Whole-file copies of a store's files: they appear complete or not at all, never replace a
// file, and never read from what is not a regular file.

#include "src/store/isam/FileCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

namespace fs = std::filesystem;

// Each test works in a new directory holding only the source. Its six bytes include a zero in the
// middle, so a copy that treated them as text would stop after "old".
class FileCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "filecopy.XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so the pattern must be a modifiable
        // string and dir_ is set from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        source_ = (dir_ / "source").string();
        target_ = (dir_ / "target").string();
        WriteFile(source_, Bytes{'o', 'l', 'd', 0, 1, 2});
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string source_;
    std::string target_;
};

TEST_F(FileCopyTest, CopiesTheBytesIntoAPrivateFile) {
    int error = 0;
    ASSERT_EQ(CopyFileExclusive(source_, target_, error), Status::Ok);
    EXPECT_EQ(ReadFile(target_), ReadFile(source_));
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(SameFileContents(source_, target_));
}

TEST_F(FileCopyTest, AnExistingTargetIsNeverReplaced) {
    WriteFile(target_, Bytes{'k', 'e', 'e', 'p'});
    int error = 0;
    EXPECT_EQ(CopyFileExclusive(source_, target_, error), Status::AlreadyExists);
    EXPECT_EQ(ReadFile(target_), (Bytes{'k', 'e', 'e', 'p'}));
    // Exactly two entries, the source and the old target.
    EXPECT_FALSE(SameFileContents(source_, target_));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(FileCopyTest, SourcesThatAreNoRegularFileAreRefused) {
    const std::string fifo = (dir_ / "fifo").string();
    // Opening a FIFO for reading normally waits for a writer, so a copy that did not guard against
    // it would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    for (const std::string& source : {fifo, (dir_ / "folder").string(), (dir_ / "none").string()}) {
        SCOPED_TRACE(source);
        int error = 0;
        EXPECT_EQ(CopyFileExclusive(source, target_, error), Status::CannotOpen);
        EXPECT_FALSE(fs::exists(target_));
        // Even compared with itself, such a path does not count as equal.
        EXPECT_FALSE(SameFileContents(source, source_));
    }
}

}  // namespace
}  // namespace isam::test
