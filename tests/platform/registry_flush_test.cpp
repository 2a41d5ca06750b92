// Writing the hives back: atomically, privately, only when changed, and merged with what another
// process wrote to the file in the meantime.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Registry.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and odd bytes as they are. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent folders as needed and overwrites the file in place. The stream is a temporary,
// so it is flushed and closed before the function returns.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Follows symbolic links, so for a linked hive the mode is that of its target. A failure is only
// recorded and the caller goes on, since ASSERT cannot be used in a function that returns a value.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, and the tests compare with exact lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a temporary folder of its own and points both hive paths into it through the
// environment. Registry state belongs to the whole process, so it is reset on both sides of a
// test.
class RegistryFlushTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "regflush.XXXXXX").string();
        // mkdtemp fills in the X characters within the string itself, so pattern holds the real
        // folder name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        user_ = dir_ / "config" / "brevant" / "user.reg";
        machine_ = dir_ / "etc" / "machine.reg";
        ::setenv("BREVANT_USER_HIVE", user_.c_str(), 1);
        ::setenv("BREVANT_MACHINE_HIVE", machine_.c_str(), 1);
        // Comes after the paths are set, so that nothing held from an earlier test is carried over
        // to them.
        resetRegistry();
    }
    void TearDown() override {
        resetRegistry();
        ::unsetenv("BREVANT_USER_HIVE");
        ::unsetenv("BREVANT_MACHINE_HIVE");
        fs::remove_all(dir_);
    }

    // Opens the key, or makes it when it is missing. Making it is a change that the next flush
    // writes; opening an existing key is not.
    RegistryKey userKey(const char* path) {
        RegistryKey key;
        EXPECT_EQ(RegistryKey::create(RegRoot::CurrentUser, path, key), kRegOk) << path;
        return key;
    }

    fs::path dir_;
    fs::path user_;
    fs::path machine_;
};

TEST_F(RegistryFlushTest, WritesPrivateFilesAndOnlyChangedHives) {
    ASSERT_EQ(userKey("Software\\Zandrell").setDword("v", 1), kRegOk);
    RegistryKey machine;
    // Looks into the machine hive without changing it, so the flush has an untouched hive to pass
    // over.
    ASSERT_EQ(RegistryKey::open(RegRoot::LocalMachine, "Software", false, machine), kRegNotFound);
    ASSERT_EQ(flushRegistry(), kRegOk);

    // The mask 07777 drops the file type and keeps all permission bits, including setuid, setgid
    // and sticky.
    EXPECT_EQ(statOf(user_).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(user_.parent_path()).st_mode & 07777, 0700u);
    // Both folders the flush had to make are private, not just the innermost one.
    EXPECT_EQ(statOf(dir_ / "config").st_mode & 07777, 0700u);
    EXPECT_EQ(statOf(dir_ / "config/brevant/user.reg.lock").st_mode & 07777, 0600u);
    // No temp file is left behind; the machine hive was only read, so it is not made.
    EXPECT_EQ(folderEntries(user_.parent_path()),
              (std::vector<std::string>{"user.reg", "user.reg.lock"}));
    EXPECT_FALSE(fs::exists(machine_));
    // The parent key Software gets a section of its own although only the deeper key was asked
    // for, and a dword is written as eight hex digits.
    EXPECT_EQ(readFile(user_),
              "BREVANT REGISTRY HIVE 1\n"
              "\n[HKEY_CURRENT_USER\\Software]\n"
              "\n[HKEY_CURRENT_USER\\Software\\Zandrell]\n"
              "\"v\"=dword:00000001\n");
}

TEST_F(RegistryFlushTest, MergesWithWhatAnotherProcessWrote) {
    writeFile(user_,
              "BREVANT REGISTRY HIVE 1\n"
              "[HKEY_CURRENT_USER\\App]\n"
              "\"A\"=\"old\"\n\"B\"=\"old\"\n\"C\"=\"old\"\n"
              "[HKEY_CURRENT_USER\\App\\Gone]\n"
              "\"G\"=\"old\"\n");
    // The first access reads the hive, so this is the state our changes start from. The file is
    // replaced only after that.
    RegistryKey app = userKey("App");
    EXPECT_EQ(app.getString("A"), "old");  // only read: never written back
    ASSERT_EQ(app.setString("B", "ours"), kRegOk);
    ASSERT_EQ(app.deleteValue("C"), kRegOk);
    ASSERT_EQ(app.deleteSubKeyTree("Gone"), kRegOk);
    RegistryKey created;
    ASSERT_EQ(app.createSubKey("Ours", created), kRegOk);

    // Meanwhile another process changes A, adds a key, and adds below the key we delete.
    writeFile(user_,
              "BREVANT REGISTRY HIVE 1\n"
              "[HKEY_CURRENT_USER\\App]\n"
              "\"A\"=\"theirs\"\n\"B\"=\"old\"\n\"C\"=\"old\"\n\"D\"=\"theirs\"\n"
              "[HKEY_CURRENT_USER\\App\\Gone\\Deeper]\n"
              "[HKEY_CURRENT_USER\\App\\Theirs]\n"
              "\"K\"=dword:00000007\n");
    // The flush has to read the file again and lay only our own changes over it. A and D then come
    // from the other process, B becomes ours although the file still says "old", and C is removed
    // although the file still has it.
    ASSERT_EQ(flushRegistry(), kRegOk);

    // Drops what is held in memory, so the checks below see what the file really contains.
    resetRegistry();
    app = userKey("App");
    EXPECT_EQ(app.getString("A"), "theirs");
    EXPECT_EQ(app.getString("B"), "ours");
    EXPECT_EQ(app.getString("C"), std::nullopt);
    EXPECT_EQ(app.getString("D"), "theirs");
    RegistryKey key;
    // Deleting a tree also covers what the file holds below it at the time of the flush:
    // Gone\Deeper was added after we read the hive and still goes.
    EXPECT_EQ(RegistryKey::open(RegRoot::CurrentUser, "App\\Gone", false, key), kRegNotFound);
    EXPECT_EQ(RegistryKey::open(RegRoot::CurrentUser, "App\\Ours", false, key), kRegOk);
    ASSERT_EQ(RegistryKey::open(RegRoot::CurrentUser, "App\\Theirs", false, key), kRegOk);
    EXPECT_EQ(key.getDword("K"), 7u);
}

TEST_F(RegistryFlushTest, ChangesAreWrittenOnce) {
    RegistryKey app = userKey("App");
    ASSERT_EQ(app.setString("B", "first"), kRegOk);
    ASSERT_EQ(flushRegistry(), kRegOk);
    struct stat before = statOf(user_);
    ASSERT_EQ(flushRegistry(), kRegOk);
    // A write puts a new file in the hive's place, so an unchanged inode shows that the second
    // flush wrote nothing.
    EXPECT_EQ(statOf(user_).st_ino, before.st_ino);

    // After another process changes B, our next flush carries only our newer changes.
    writeFile(user_, "[HKEY_CURRENT_USER\\App]\n\"B\"=\"theirs\"\n");
    ASSERT_EQ(app.setString("E", "new"), kRegOk);
    // The file just put in place has no header line, yet the flush merges with it.
    ASSERT_EQ(flushRegistry(), kRegOk);
    resetRegistry();
    app = userKey("App");
    // Our B went out with the first flush and is no longer pending; sending it again would have
    // put "first" over "theirs".
    EXPECT_EQ(app.getString("B"), "theirs");
    EXPECT_EQ(app.getString("E"), "new");
}

TEST_F(RegistryFlushTest, UnchangedHiveIsNotRewritten) {
    // A rewrite would put a blank line before each section, so comparing the text is enough to
    // reveal one.
    const std::string text =
        "BREVANT REGISTRY HIVE 1\n"
        "; hand-written, in no canonical order\n"
        "[HKEY_CURRENT_USER\\App\\Zed]\n"
        "[HKEY_CURRENT_USER\\App]\n"
        "\"S\"=\"text\"\n"
        "\"N\"=dword:00000005\n";
    writeFile(user_, text);
    struct stat before = statOf(user_);

    RegistryKey app = userKey("App");  // exists: no change
    RegistryKey zed;
    // Key names match without regard to case, so this opens the existing Zed instead of adding a
    // key. The value name "s" below finds "S" in the same way.
    ASSERT_EQ(app.createSubKey("ZED", zed), kRegOk);
    EXPECT_EQ(app.getString("S"), "text");
    // Storing what is already stored changes nothing.
    ASSERT_EQ(app.setString("s", "text"), kRegOk);
    ASSERT_EQ(app.setDword("N", 5), kRegOk);
    RegistryKey machine;
    // An empty path means the root itself, so nothing is created and the machine hive stays
    // unchanged.
    ASSERT_EQ(RegistryKey::create(RegRoot::LocalMachine, "", machine), kRegOk);
    ASSERT_EQ(flushRegistry(), kRegOk);

    struct stat after = statOf(user_);
    // The inode would show a replaced file, and the modification time down to the nanosecond a
    // file written in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(user_), text);
    EXPECT_FALSE(fs::exists(machine_));
    // With nothing to write, the flush does not even make the lock file.
    EXPECT_FALSE(fs::exists(dir_ / "config/brevant/user.reg.lock"));
}

TEST_F(RegistryFlushTest, FailedWriteLeavesTheOldFile) {
    const std::string text = "BREVANT REGISTRY HIVE 1\n[HKEY_CURRENT_USER\\App]\n\"A\"=\"a\"\n";
    writeFile(user_, text);
    RegValue big;
    big.type = RegType::Binary;
    // Written as hex, 100000 bytes take at least 200000 characters, far beyond the 4096 bytes
    // allowed below.
    big.data.assign(100000, 0xab);
    ASSERT_EQ(userKey("App").setValue("Big", big), kRegOk);

    // Let the temp file fill up: writes past the size limit fail with EFBIG.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit untouched, the process can raise it
    // again without privileges.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. When it is ignored, the write returns an error that the
    // flush can report.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here and checked once the limit and the handler are restored, so a
    // failed check cannot leave the test with the limit still in force.
    uint32_t result = flushRegistry();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, kRegWriteFault);
    EXPECT_EQ(readFile(user_), text);
    // The partly written temp file is removed after the failure, while the lock file stays.
    EXPECT_EQ(folderEntries(user_.parent_path()),
              (std::vector<std::string>{"user.reg", "user.reg.lock"}));
    // The change is kept and goes out with the next flush.
    ASSERT_EQ(flushRegistry(), kRegOk);
    resetRegistry();
    RegValue value;
    ASSERT_EQ(userKey("App").queryValue("Big", value), kRegOk);
    EXPECT_EQ(value.data, big.data);
}

TEST_F(RegistryFlushTest, UnreadableHiveIsNeverReplaced) {
    // A folder in the hive's place reads as an empty hive and is not written over.
    fs::create_directories(user_);
    // Setting a value succeeds because changes are held in memory; the trouble shows only at the
    // flush.
    ASSERT_EQ(userKey("App").setDword("v", 1), kRegOk);
    EXPECT_EQ(flushRegistry(), kRegWriteFault);
    EXPECT_TRUE(fs::is_directory(user_));

    // Nor is a hive too large to read.
    fs::create_directories(machine_.parent_path());
    { std::ofstream(machine_) << "[HKEY_LOCAL_MACHINE\\Policy]\n\"P\"=dword:1\n"; }
    // Extends the file with zero bytes to 68157440 bytes, leaving the valid section at its start.
    fs::resize_file(machine_, 65 * 1024 * 1024);
    // Without this reset the user hive's change would still be pending and fail again, and the
    // last flush would report a write fault whatever became of the machine hive.
    resetRegistry();
    RegistryKey key;
    // The key does stand at the start of the file, so not finding it shows that an oversized hive
    // is not read in part either.
    EXPECT_EQ(RegistryKey::open(RegRoot::LocalMachine, "Policy", false, key), kRegNotFound);
    ASSERT_EQ(RegistryKey::create(RegRoot::LocalMachine, "Policy", key), kRegOk);
    ASSERT_EQ(key.setDword("P", 2), kRegOk);
    EXPECT_EQ(flushRegistry(), kRegWriteFault);
    EXPECT_EQ(fs::file_size(machine_), 65u * 1024 * 1024);
}

TEST_F(RegistryFlushTest, UnreadableLinesAreKeptWithoutHarm) {
    std::string text =
        "BREVANT REGISTRY HIVE 1\n"
        "garbage \xff line\n"
        "[HKEY_CURRENT_USER\\App]\n"
        "\"Good\"=\"kept\"\n"
        "\"Bad\"=hex:zz\n"
        "\"Odd\"=hex(123):00,01\n"
        "\"Unclosed=\"x\"\n";
    // Starts like a section header but never closes, and is long enough to strain a reader that
    // recurses for each bracket.
    const std::string longSection = std::string(100000, '[');
    text += longSection + "\n";
    writeFile(user_, text);
    RegistryKey app = userKey("App");
    EXPECT_EQ(app.getString("Good"), "kept");
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; app.enumValue(i, name) == kRegOk; ++i) {
        names.push_back(name);
    }
    // Odd is listed because an unusual type number is still readable. Bad is not, as zz is no hex,
    // and neither is the last line, where the closing quote of the name is followed by x instead
    // of an equals sign.
    EXPECT_EQ(names, (std::vector<std::string>{"Good", "Odd"}));
    ASSERT_EQ(app.setDword("New", 1), kRegOk);
    ASSERT_EQ(flushRegistry(), kRegOk);
    // New goes right after Odd, the last value that could be read, and before the unreadable line
    // that followed it. The comparison sits inside EXPECT_TRUE, so a failure does not print the
    // 100000 brackets.
    EXPECT_TRUE(readFile(user_) ==
                "BREVANT REGISTRY HIVE 1\n"
                "garbage \xff line\n"
                "\n[HKEY_CURRENT_USER\\App]\n"
                "\"Good\"=\"kept\"\n"
                "\"Bad\"=hex:zz\n"
                "\"Odd\"=hex(123):00,01\n"
                "\"New\"=dword:00000001\n"
                "\"Unclosed=\"x\"\n"
                "\n" +
                    longSection + "\n");
}

// What lies in the hive's place when we write back. Nothing we did not understand may be lost:
// a file that is not a hive and a read-only hive stay as they are, a link stays a link, and
// each such case is told once, however often the write is tried.
struct HiveFileCase {
    const char* why;
    // Runs when the config folder has just been removed, so it must make any folders it needs.
    std::function<void(const fs::path& hive)> prepare;
    const char* seen;                    // "Seen" under App as read, nullptr when not read
    std::optional<std::string> written;  // the file afterwards; nullopt: as prepared
    // What both flushes report together, in order.
    std::vector<HiveNoticeKind> notices;
    // Expected of both flushes. Leaving a foreign or read-only file alone still counts as kRegOk
    // and shows only in the notices; a write that was tried and failed gives kRegWriteFault.
    uint32_t flushResult = kRegOk;
    unsigned mode = 0;  // of the file afterwards, when not 0
    bool staysLink = false;
    bool needsUnprivileged = false;  // root writes into a 0500 folder all the same
};

TEST_F(RegistryFlushTest, HiveFilesNotFullyUnderstoodAreNeverLost) {
    using namespace std::string_literals;
    // Already in the form the flush writes, so after a change the expected text is this one with a
    // single line added.
    const std::string seenHive =
        "BREVANT REGISTRY HIVE 1\n"
        "\n[HKEY_CURRENT_USER\\App]\n"
        "\"Seen\"=\"yes\"\n";
    const std::string seenHiveWithNew = seenHive + "\"New\"=dword:00000001\n";
    // The inner function keeps its own copy of the text, because it is called long after this
    // parameter is gone.
    auto file = [](std::string text) {
        return [text](const fs::path& hive) { writeFile(hive, text); };
    };
    // A foreign first line rules out the whole file, even when a complete hive follows it. In the
    // case with typos, New lands after Seen, the last readable value of App, and Big stays as raw
    // text because 100000000 in hex needs 33 bits. The section of the foreign root moves behind
    // App\Sub, and CR LF becomes LF. The unreadable value s keeps its continuation line, while t,
    // whose continuation leads nowhere, is written as plain hex:02.
    const std::vector<HiveFileCase> cases = {
        {"binary file (a program put there by mistake)",
         file("\x7f"
              "ELF\x02\x01\x01\0\0\0[HKEY_CURRENT_USER\\App]\n\"Seen\"=\"yes\"\n"s),
         nullptr,
         std::nullopt,
         {HiveNoticeKind::NotAHive}},
        {"text note",
         file("Call the plumber on Monday.\n" + seenHive),
         nullptr,
         std::nullopt,
         {HiveNoticeKind::NotAHive}},
        {"another program's settings",
         file("[General]\nvolume=3\n" + seenHive),
         nullptr,
         std::nullopt,
         {HiveNoticeKind::NotAHive}},
        {"a hive of a newer format",
         file("BREVANT REGISTRY HIVE 2\n[HKEY_CURRENT_USER\\App]\n"),
         nullptr,
         std::nullopt,
         {HiveNoticeKind::NotAHive}},
        {"comments, typos and foreign sections stay where they were",
         file("BREVANT REGISTRY HIVE 1\n"
              "; settings for the office\n"
              "[HKEY_CURRENT_USER\\App]\n"
              "; raised for the slow server\n"
              "  \"Timeout\"=dwrod:258\n"
              "\"Seen\"=\"yes\"\n"
              "\"Big\"=dword:100000000\n"
              "[HKEY_LOCAL_MACHINE\\Foreign]\n"
              "\"f\"=\"from a foreign root\"\n"
              "[HKEY_CURRENT_USER\\App\\Sub]\r\n"
              "\"s\"=hex:0g,\\\r\n"
              "  01\r\n"
              "\"t\"=hex:02,\\\n"),
         "yes",
         "BREVANT REGISTRY HIVE 1\n"
         "; settings for the office\n"
         "\n[HKEY_CURRENT_USER\\App]\n"
         "; raised for the slow server\n"
         "  \"Timeout\"=dwrod:258\n"
         "\"Seen\"=\"yes\"\n"
         "\"New\"=dword:00000001\n"
         "\"Big\"=dword:100000000\n"
         "\n[HKEY_CURRENT_USER\\App\\Sub]\n"
         "\"s\"=hex:0g,\\\n"
         "  01\n"
         "\"t\"=hex:02\n"
         "\n[HKEY_LOCAL_MACHINE\\Foreign]\n"
         "\"f\"=\"from a foreign root\"\n",
         {},
         kRegOk,
         0600},
        {"an empty file is an empty hive",
         file(""),
         nullptr,
         "BREVANT REGISTRY HIVE 1\n"
         "\n[HKEY_CURRENT_USER\\App]\n"
         "\"New\"=dword:00000001\n",
         {}},
        {"read-only hive (0400)",
         [&](const fs::path& hive) {
             writeFile(hive, seenHive);
             // This case also runs as root, who could open a 0400 file for writing, so the hive
             // must be left alone because of its mode and not because an open failed.
             fs::permissions(hive, fs::perms::owner_read, fs::perm_options::replace);
         },
         "yes",
         std::nullopt,
         {HiveNoticeKind::ReadOnly},
         kRegOk,
         0400},
        {"symbolic link to the hive kept elsewhere",
         [&](const fs::path& hive) {
             // The path runs through the link's own folder, so config/brevant is made along with
             // config/dotfiles.
             writeFile(hive.parent_path() / "../dotfiles/brevant.reg", seenHive);
             // A relative target is resolved from the folder that holds the link, here
             // config/brevant.
             fs::create_symlink("../dotfiles/brevant.reg", hive);
         },
         "yes",
         seenHiveWithNew,
         {},
         kRegOk,
         0600,
         true},
        {"folder cannot be made (a file in its place)",
         [&](const fs::path& hive) { writeFile(hive.parent_path(), "not a folder"); },
         nullptr,
         std::nullopt,
         {HiveNoticeKind::WriteFailed},
         kRegWriteFault},
        {"unwritable folder (0500)",
         [&](const fs::path& hive) {
             // The hive file itself stays writable; it is its folder that admits no new lock or
             // temp file.
             writeFile(hive, seenHive);
             fs::permissions(hive.parent_path(), fs::perms::owner_read | fs::perms::owner_exec,
                             fs::perm_options::replace);
         },
         "yes",
         std::nullopt,
         {HiveNoticeKind::WriteFailed},
         kRegWriteFault,
         0,
         false,
         true},
    };
    for (const HiveFileCase& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.needsUnprivileged && ::geteuid() == 0) {
            continue;
        }
        // The reset comes first so that a change still pending from the previous case, such as one
        // whose write failed, is not flushed into this one.
        resetRegistry();
        fs::remove_all(dir_ / "config");
        c.prepare(user_);
        // Taken after the preparation as the text to expect when nothing may be written. It is
        // empty where the hive cannot exist because a file stands in its folder's place.
        const std::string before = readFile(user_);

        RegistryKey app = userKey("App");
        EXPECT_EQ(app.getString("Seen"),
                  c.seen ? std::optional<std::string>(c.seen) : std::nullopt);
        ASSERT_EQ(app.setDword("New", 1), kRegOk);
        EXPECT_EQ(flushRegistry(), c.flushResult);
        // The second flush must end like the first and, as the notices below show, add no second
        // report.
        EXPECT_EQ(flushRegistry(), c.flushResult);

        EXPECT_EQ(readFile(user_), c.written.value_or(before));
        if (c.mode != 0) {
            EXPECT_EQ(statOf(user_).st_mode & 07777, c.mode);
        }
        EXPECT_EQ(fs::is_symlink(user_), c.staysLink);
        std::vector<HiveNoticeKind> kinds;
        for (const HiveNotice& notice : takeHiveNotices()) {
            // For a linked hive the notice would have to name the link's path, not the target's.
            EXPECT_EQ(notice.path, user_.string());
            kinds.push_back(notice.kind);
        }
        EXPECT_EQ(kinds, c.notices);
        // Taking the notices also clears them.
        EXPECT_TRUE(takeHiveNotices().empty());
        // Gives the 0500 folder its write permission back, without which remove_all could not
        // empty it. The test skips the case where a plain file stands in the folder's place.
        if (fs::is_directory(user_.parent_path())) {
            fs::permissions(user_.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
        }
    }
}

TEST_F(RegistryFlushTest, WaitsForAnotherWritersLock) {
    fs::create_directories(user_.parent_path());
    std::string lockPath = user_.string() + ".lock";
    // The lock is taken on a file beside the hive, not on the hive itself, which is replaced by
    // each write.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // a separate open file: it conflicts with ours
    ASSERT_EQ(userKey("App").setDword("v", 1), kRegOk);

    auto start = std::chrono::steady_clock::now();
    // Closing the only descriptor of this open file releases the lock after 300 ms, while the main
    // thread is already inside the flush.
    std::thread other([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(fd);
    });
    uint32_t result = flushRegistry();
    auto waited = std::chrono::steady_clock::now() - start;
    other.join();
    EXPECT_EQ(result, kRegOk);
    // A flush that ignored the lock would return long before this; the bound lies 50 ms below the
    // sleep.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_NE(readFile(user_).find("\"v\"=dword:00000001"), std::string::npos);
}

}  // namespace
}  // namespace platform
