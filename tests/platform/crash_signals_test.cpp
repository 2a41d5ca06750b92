/*
 * Crashes forked children on purpose and checks the dump file that the installed handler leaves
 * behind. For each entry of kCases the child installs the handler and crashes, and the parent
 * checks the signal that killed it, then the file's mode and its fields one after another. The
 * other tests cover a symbolic link at the dump path, a folder that cannot be written, and the
 * choice of path from the environment. Parent and child share only the temporary folder, so it has
 * to exist before the fork.
 */
#include "platform/CrashSignals.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Makes a unique folder and removes it with its contents. If mkdtemp fails, path stays empty. The
// crashing children end by a signal or by _Exit, which run no destructors, so the folder survives
// for the parent to inspect.
struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "crashXXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~TempFolder() {
        std::error_code error;
        // The error_code overload reports a failure instead of throwing out of a destructor.
        fs::remove_all(path, error);
    }
    fs::path path;
};

// A file that cannot be opened gives an empty vector, which the first readAt then reports as a
// failure.
std::vector<unsigned char> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies a value out at any byte offset, leaving out untouched when the data is too short. It uses
// memcpy because fields need not be aligned: after an 11-byte version text the next one starts at
// 19.
template <typename T>
bool readAt(const std::vector<unsigned char>& data, size_t at, T& out) {
    if (at + sizeof(T) > data.size()) {
        return false;
    }
    std::memcpy(&out, data.data() + at, sizeof(T));
    return true;
}

// The page allows no access, so the write faults. Were it to succeed, abort() would end the child
// with SIGABRT and the SIGSEGV case would fail.
[[noreturn]] void touchProtectedPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    std::abort();
}

// Deep enough to run the thread out of stack: the handler then needs its own.
int recurse(int depth) {
    // Gives the recursion a way to end. With at least 4096 bytes a frame, an 8 MiB stack is used
    // up within 2048 calls, long before depth could pass the range of int.
    if (depth < 0) {
        return 0;
    }
    // Volatile keeps the array in the frame, and reading it after the inner call keeps that call
    // from becoming a jump that uses no new stack.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[0];
}

struct CrashCase {
    const char* name;
    int signal;
    void (*crash)();
    bool stackCopied;  // the fault came while the stack pointer was inside the known bounds
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in CrashCase.
const CrashCase kCases[] = {
    {"raised SIGSEGV", SIGSEGV, [] { ::raise(SIGSEGV); }, true},
    {"fault on a protected page", SIGSEGV, [] { touchProtectedPage(); }, true},
    {"stack overflow", SIGSEGV, [] { std::exit(recurse(0)); }, false},
    {"abort", SIGABRT, [] { std::abort(); }, true},
    {"SIGBUS sent", SIGBUS, [] { ::kill(::getpid(), SIGBUS); }, true},
};

// The death tests fork (the "fast" style), so the child writes into the parent's folder.
TEST(CrashSignals, WritesTheFileAndDiesOfTheSignal) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const CrashCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Neither subfolder exists yet, so the file can appear only if platform code creates them.
        // The innermost one must come out with mode 0700.
        const fs::path file = folder.path / "state" / "brevant" / "Brevant.dmp";
        EXPECT_EXIT(
            {
                if (platform::installCrashHandler(file.string(), "2.2.0.188")) {
                    // If installing fails or the crash returns, the child leaves with status 3,
                    // which KilledBySignal does not accept.
                    c.crash();
                }
                std::_Exit(3);
            },
            testing::KilledBySignal(c.signal), "");

        struct stat st {};
        // lstat does not follow links, so a symbolic link at this path would fail the regular-file
        // check.
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        struct stat dir {};
        ASSERT_EQ(::stat(file.parent_path().c_str(), &dir), 0);
        EXPECT_EQ(dir.st_mode & 07777, 0700u);

        const std::vector<unsigned char> data = readAll(file);
        // The file holds the kind at 0, the version size at 4 and the version text at 8. Then come
        // the signal information and the context, each behind its own 4-byte size, and last three
        // 8-byte stack fields followed by the stack bytes.
        uint32_t kind = 0, versionSize = 0, infoSize = 0, contextSize = 0;
        ASSERT_TRUE(readAt(data, 0, kind));
        EXPECT_EQ(kind, 2u);
        ASSERT_TRUE(readAt(data, 4, versionSize));
        // The text has nine characters and is followed by two zero bytes, which makes 11.
        ASSERT_EQ(versionSize, 11u);
        EXPECT_EQ(std::memcmp(data.data() + 8, "2.2.0.188\0\0", 11), 0);
        size_t at = 8 + versionSize;
        ASSERT_TRUE(readAt(data, at, infoSize));
        ASSERT_EQ(infoSize, sizeof(siginfo_t));
        int signo = 0;
        // On Linux si_signo is the first member of siginfo_t, so it directly follows the 4-byte
        // size.
        ASSERT_TRUE(readAt(data, at + 4, signo));
        EXPECT_EQ(signo, c.signal);
        at += 4 + infoSize;
        ASSERT_TRUE(readAt(data, at, contextSize));
        // Steps over the context's size field and the context itself to the first stack field.
        at += 4 + contextSize;
        uint64_t stackSize = 0, stackBase = 0, stackLow = 0;
        ASSERT_TRUE(readAt(data, at, stackSize));
        ASSERT_TRUE(readAt(data, at + 8, stackBase));
        ASSERT_TRUE(readAt(data, at + 16, stackLow));
        // The stack bytes that the header announces are all there, nothing more.
        EXPECT_EQ(data.size(), at + 24 + stackSize);
        // A false flag only skips this check; it does not demand an empty copy.
        if (c.stackCopied) {
            EXPECT_GT(stackSize, 0u);
        }
        if (stackSize > 0) {
            // The base is the high end of the copied range and stackLow the low end, so their
            // difference must equal the size.
            EXPECT_EQ(stackBase - stackLow, stackSize);
        }
    }
}

TEST(CrashSignals, ReplacesAnOlderFileAndLeavesALinkedFileAlone) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder folder;
    const fs::path file = folder.path / "Brevant.dmp";
    const fs::path victim = folder.path / "victim";
    std::ofstream(victim) << "keep me";
    // The link sits where the dump goes. Writing through it would overwrite the victim, so the
    // link itself has to be replaced by a regular file.
    fs::create_symlink(victim, file);
    EXPECT_EXIT(
        {
            if (platform::installCrashHandler(file.string(), "v")) {
                ::raise(SIGSEGV);
            }
            std::_Exit(3);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_regular_file(file));
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST(CrashSignals, AnUnwritableFolderLeavesTheCrashAsItWas) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder folder;
    const fs::path file = folder.path / "Brevant.dmp";
    EXPECT_EXIT(
        {
            if (platform::installCrashHandler(file.string(), "v")) {
                // Write permission goes away only after the handler is installed, so the failure
                // happens at crash time. The child must still die of SIGSEGV, not of the failed
                // dump.
                fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec);
                ::raise(SIGSEGV);
            }
            std::_Exit(3);
        },
        testing::KilledBySignal(SIGSEGV), "");
    // Gives the owner full access again, so that the folder can be searched and later removed.
    fs::permissions(folder.path, fs::perms::owner_all);
    // Root may create files whatever the folder's mode says, so the file's absence is checked for
    // other users only.
    if (::geteuid() != 0) {
        EXPECT_FALSE(fs::exists(file));
    }
}

// A null entry unsets the variable, while an empty string sets it to nothing. An empty or relative
// XDG_STATE_HOME must give the same path as an unset one.
TEST(CrashSignals, PathUnderTheUsersStateFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/state", "/home/u", "/x/state/brevant/Brevant.dmp"},
        {"/x/state/", "/home/u", "/x/state/brevant/Brevant.dmp"},
        {nullptr, "/home/u", "/home/u/.local/state/brevant/Brevant.dmp"},
        {"relative", "/home/u", "/home/u/.local/state/brevant/Brevant.dmp"},  // not absolute
        {"", "/home/u", "/home/u/.local/state/brevant/Brevant.dmp"},
        // Without HOME the password database names the home folder.
        {nullptr, nullptr, "$db/.local/state/brevant/Brevant.dmp"},
    };
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/');
    // Copied because a later password lookup may overwrite the storage that getpwuid returned.
    const std::string database = entry->pw_dir;
    const char* savedXdg = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied because setenv can invalidate what getenv returned. The old pointers
    // serve only to tell a variable that was unset from one that was empty.
    const std::string xdgBefore = savedXdg ? savedXdg : "";
    const std::string homeBefore = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        c.xdg ? ::setenv("XDG_STATE_HOME", c.xdg, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        std::string expected = c.expected;
        if (expected.starts_with("$db")) {
            // A home of "/" is replaced by nothing, so the path starts with "/.local" and not
            // "//.local".
            expected.replace(0, 3, database == "/" ? "" : database);
        }
        EXPECT_EQ(platform::crashFilePath("Brevant.dmp"), expected) << (c.xdg ? c.xdg : "-");
    }
    savedXdg ? ::setenv("XDG_STATE_HOME", xdgBefore.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    savedHome ? ::setenv("HOME", homeBefore.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
