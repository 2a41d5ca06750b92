/*
 * Tests the console and log file destinations of the report messages, and the manager that routes
 * messages to them by topic. The fixture gives a test its own folder and log path and registers a
 * small message table for the test's duration. Console output is caught by pointing stdout or
 * stderr at a temporary file, so what is compared is the bytes that reach the descriptor. The log
 * file is read back from disk, partly while the destination still has it open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "YUtils/YReportMessage.h"
#include "YUtils/YReportMessageParams.h"
#include "YUtils/YReportMessageRouter.h"
#include "platform/MessageTables.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ConsoleDestination.h"
#include "src/util/report/LogFileDestination.h"
#include "src/util/report/ReportMessageManager.h"

namespace {

namespace fs = std::filesystem;

// Sends what is written to a descriptor (stdout, stderr) into a file for the guard's lifetime.
class CaptureFd {
  public:
    // Keeps a duplicate of the original descriptor, since dup2 closes what fd_ referred to and
    // Restore needs it back.
    explicit CaptureFd(int fd) : fd_(fd) {
        char name[] = "/tmp/brev-capture-XXXXXX";
        // mkstemp replaces the X's in place, so the name must be a writable array and path_ can be
        // taken only after the call.
        file_ = ::mkstemp(name);
        path_ = name;
        saved_ = ::dup(fd_);
        ::dup2(file_, fd_);
    }
    // Puts the descriptor back before closing and unlinking the file, so later output does not end
    // up in a deleted file.
    ~CaptureFd() {
        Restore();
        ::close(file_);
        ::unlink(path_.c_str());
    }
    // Ends the capture before reading. Output written after this call goes to the original
    // descriptor, and the guard cannot be started again.
    std::string Text() {
        Restore();
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    // May run twice, from Text and then from the destructor. The -1 marks the duplicate as used,
    // so the second run does not close a descriptor number that may belong to something else by
    // then.
    void Restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int fd_;
    int file_;
    int saved_;
    std::string path_;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr platform::ModuleId kTestModule{0xD0};
constexpr uint32_t kEmptyTextCode = 0xE0000999;

// A present view with no characters differs from nullopt: the first is a known code with nothing
// to say, the second a code this table does not have.
std::optional<std::string_view> TestTable(uint32_t code) {
    return code == kEmptyTextCode ? std::optional<std::string_view>("") : std::nullopt;
}

class DestinationsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run side by side out of each other's
        // folders. The removal below clears what an earlier process with the same id may have
        // left.
        dir_ = fs::temp_directory_path() /
               ("brev-destinations-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_ = dir_ / "run.log";
        platform::registerMessageTable(kTestModule, &TestTable);
    }
    // Takes the table out again, as the registration would otherwise outlive the test.
    void TearDown() override {
        platform::registerMessageTable(kTestModule, nullptr);
        fs::remove_all(dir_);
    }

    // Topics as start-up registers them.
    static void AddConsoleTopics(YReportMessageDestination& d) {
        d.AddTopic(100, "CRITICAL");
        d.AddTopic(101, "WARNING");
        d.AddTopic(102, "INFORMATION");
    }
    // The log takes the console's three topics and 103 on top, which is how a message can reach
    // the file without being shown.
    static void AddLogTopics(YReportMessageDestination& d) {
        AddConsoleTopics(d);
        d.AddTopic(103, "LOG ONLY INFORMATION");
    }

    // Hands the text over as an insert of KMQ_I_TEXT and sends it through the installed router, so
    // it reaches just the destinations added to that router.
    static int32_t ReportText(int32_t topic, std::string_view text) {
        YReportMessageParams message(KMQ_I_TEXT, platform::kNullModule);
        message.AddString(text);
        return YReportMessageCopy(topic, message);
    }

    fs::path dir_;
    fs::path log_;
};

TEST_F(DestinationsTest, ManagerIsTheInstalledRouterForTheWholeRun) {
    ReportMessageManager& manager = ReportMessageManager::Instance();
    EXPECT_EQ(&manager, &ReportMessageManager::Instance());
    EXPECT_EQ(GetReportMessageRouter(), &manager);
}

TEST_F(DestinationsTest, TopicsDecideWhereAMessageGoes) {
    ConsoleDestination console;
    AddConsoleTopics(console);
    LogFileDestination logFile;
    AddLogTopics(logFile);
    ASSERT_TRUE(logFile.Open(log_.string()));
    YReportMessageRouter& router = ReportMessageManager::Instance();
    // The router is given the addresses of local objects and outlives them, so both must be
    // removed before this test returns.
    router.AddDestination(&console);
    router.AddDestination(&logFile);

    std::string printed;
    std::string errors;
    {
        CaptureFd out(STDOUT_FILENO);
        CaptureFd err(STDERR_FILENO);
        ReportText(100, "critical\r\nsecond line");
        ReportText(103, "brevcmd /Log run.log");
        ReportText(104, "nobody's topic");
        ReportText(102, "reply \x1b[2J");
        ReportText(101, "warning \x1b[2J");
        // A lone CR is no line end here: it would let a name write over the line.
        ReportText(102, "name 'a\rforged'");
        // The text has to be fetched inside this block, since the guards delete their files at its
        // end. The comparisons wait until both descriptors are back, so that failure messages
        // reach the terminal.
        printed = out.Text();
        errors = err.Text();
    }
    router.RemoveDestination(&console);
    router.RemoveDestination(&logFile);
    ASSERT_TRUE(logFile.Close());

    // Both escape a server's control characters alike.
    // The console tells errors and warnings on stderr, the rest on stdout.
    EXPECT_EQ(printed, "reply \\x1B[2J\nname 'a\\x0Dforged'\n");
    // Topics 100 and 101 come here and 102 goes to stdout; 103 is for the log and 104 has no
    // taker. The CR LF inside the first message still counts as a line break and becomes a plain
    // LF.
    EXPECT_EQ(errors, "critical\nsecond line\nwarning \\x1B[2J\n");
    // The log keeps the order of sending, which the two console streams cannot show. The two extra
    // line ends after the last message are the separator that Close adds.
    EXPECT_EQ(ReadFile(log_),
              "critical\nsecond line\nbrevcmd /Log run.log\nreply "
              "\\x1B[2J\nwarning \\x1B[2J\nname 'a\\x0Dforged'\n\n\n");
}

TEST_F(DestinationsTest, LogAppendsRunsAfterTheSeparator) {
    {
        LogFileDestination first;
        ASSERT_TRUE(first.Open(log_.string()));
        EXPECT_FALSE(first.Open(log_.string()));  // one file per destination
        first.Write("first run\r\n");
        EXPECT_TRUE(first.Close());
        EXPECT_FALSE(first.Close());
    }
    {
        LogFileDestination second;
        ASSERT_TRUE(second.Open(log_.string()));
        second.Write("second run\r\n");
    }  // the destructor closes
    // Both runs end with the separator, whether Close or the destructor wrote it, and the second
    // Open did not truncate the first run.
    EXPECT_EQ(ReadFile(log_), "first run\n\n\nsecond run\n\n\n");
}

TEST_F(DestinationsTest, LogIsCreatedPrivate) {
    LogFileDestination logFile;
    ASSERT_TRUE(logFile.Open(log_.string()));
    struct stat st {};
    ASSERT_EQ(::stat(log_.c_str(), &st), 0);
    // The mask drops the file type bits. Read and write for the owner alone is stricter than the
    // usual 0666 less the umask, which often gives 0644.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DestinationsTest, EmptyTextWritesNothing) {
    LogFileDestination logFile;
    AddLogTopics(logFile);
    ASSERT_TRUE(logFile.Open(log_.string()));
    logFile.Write("");
    YReportMessageParams empty(kEmptyTextCode, kTestModule);
    // Topic 100 is one this destination takes, so it is the lack of text that stops the message
    // and not its topic.
    empty.SetTopic(100);
    logFile.Report(empty);
    // Measured while the log is still open, because closing it would add the separator.
    EXPECT_EQ(fs::file_size(log_), 0u);
}

TEST_F(DestinationsTest, EveryWriteLandsAtTheCurrentEnd) {
    LogFileDestination logFile;
    ASSERT_TRUE(logFile.Open(log_.string()));
    logFile.Write("ours 1\r\n");
    {
        // A second writer appends behind the destination's back. A position remembered from the
        // first write would be 7, and "ours 2" would then overwrite "theirs".
        std::ofstream other(log_, std::ios::binary | std::ios::app);
        other << "theirs\n";
    }
    logFile.Write("ours 2\r\n");
    // The destination is still open here, so its lines must reach the file with the write itself
    // and not wait in a buffer until Close.
    EXPECT_EQ(ReadFile(log_), "ours 1\ntheirs\nours 2\n");
}

TEST_F(DestinationsTest, UnopenableLogIsRefusedAndDropsMessages) {
    LogFileDestination logFile;
    AddLogTopics(logFile);
    EXPECT_FALSE(logFile.Open((dir_ / "missing" / "run.log").string()));
    EXPECT_FALSE(logFile.Open(dir_.string()));
    YReportMessageParams message(KMQ_I_TEXT, platform::kNullModule);
    message.AddString("lost");
    message.SetTopic(100);
    logFile.Report(message);  // no file: nothing happens
    EXPECT_FALSE(logFile.Close());
}

TEST_F(DestinationsTest, AFifoIsTakenOnlyWhileSomethingReadsIt) {
    // Nothing reads it: refused at once, where a plain open would wait for ever.
    const fs::path fifo = dir_ / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LogFileDestination logFile;
    EXPECT_FALSE(logFile.Open(fifo.string()));
    // Opening a FIFO for reading with O_NONBLOCK succeeds without a writer, so the test can hold
    // the read end in the same thread and let Open find a reader.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(logFile.Open(fifo.string()));
    logFile.Write("logged\r\n");
    EXPECT_TRUE(logFile.Close());
    char buffer[64] = {};
    // "logged" and its line end are 7 bytes, and the separator makes 9. The pipe keeps them after
    // the writer has closed.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer), "logged\n\n\n");
    ::close(reader);
}

TEST_F(DestinationsTest, FailedWritesWarnOnce) {
    LogFileDestination logFile;
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // This device can be opened, but writing to it fails for lack of space, which separates a
    // failed write from a failed open.
    ASSERT_TRUE(logFile.Open("/dev/full"));
    std::string warnings;
    {
        CaptureFd err(STDERR_FILENO);
        logFile.Write("one\r\n");
        logFile.Write("two\r\n");
        logFile.Close();
        warnings = err.Text();
    }
    EXPECT_EQ(warnings.find("Warning: could not write to the log file /dev/full: "), 0u);
    // The search starts at 1 to pass over the warning at position 0. Two messages were lost, yet a
    // second warning must not appear.
    EXPECT_EQ(warnings.find("Warning", 1), std::string::npos);
    EXPECT_TRUE(warnings.ends_with("\n"));
}

}  // namespace
