/*
 * Checks the shared base of the transfer operations on its own, then whole transfers against a
 * fake connection, with a clock that the tests move by hand. The first tests set the base's
 * counters directly and read back its summary line, its rate and its repeating close step. The
 * directory tests play the server: they compare the last command sent, answer it through the
 * connection sink and call Idle(), which lets the operation send its next command. A step that
 * leaves out the answer or the Idle() would look at the old command again.
 */
#include "tests/operations/transfer_fixture.h"

namespace transfertest {
namespace {

// The base alone, with the counters a test sets.
class BareOperation final : public TransferOperation {
  public:
    explicit BareOperation(const platform::Clock& clock)
        : TransferOperation(TransferEnvironment(GetAppInterface()), clock) {}
    int32_t GetDataPathMode() override { return 3; }
    const char* GetSessionName() override { return ""; }
    void Abort() override {}
    void ProcessNextItem(int32_t) override {}
    int32_t ProcessDirectory(int32_t) override { return 0; }
    void CloseDirectory() override {}
    void OpenFiles() override {}
    void CloseFiles(int32_t) override {}
    void Finish() override {}
    // Counting is all it does, so a test can tell how often the base's posted message and its
    // repeat got here.
    void CloseStep() override { ++closeSteps; }
    void Reconnect(int32_t) override {}
    int32_t OnTimer(uint32_t) override { return 0; }
    void ReadListing() override {}
    void OpenBothEnds(int64_t) override {}
    void SkipFile() override {}
    void AskSizes() override {}
    void FileWhole() override {}
    void ResumeCutFile(const std::string&) override {}
    void Log(int32_t side, const char* text, int32_t kind, int32_t length) override {
        if (text != nullptr) {
            // FormatLogLine puts 20 characters in front of the text. Cutting them off leaves the
            // bare message, which the tests can compare as a whole.
            lines.push_back(FormatLogLine("Transfer", text, length).substr(20));
        }
    }
    // Puts the base in the state of a file under way and starts its active time. Clock time that
    // passes after this call counts toward the summary, so advance the clock after it, not before.
    void Segment(int64_t bytes, int64_t size) {
        fileBytes_ = bytes;
        fileSize_ = size;
        ResumeTiming();
    }
    // The summary comes back through the Log override above and so lands in lines.
    void Summary() { LogTransferSummary(1); }
    void Pause() { PauseTiming(); }
    TransferHelperWnd* Window() { return Helper(); }

    std::vector<std::string> lines;
    int closeSteps = 0;
};

TEST_F(TransferTest, SummaryLineNamesTheSizeOnlyWhenCutShortAndRateOnlyWithTime) {
    struct Case {
        int64_t bytes;
        int64_t size;
        int64_t ms;
        std::string expected;
    };
    // The rate is bytes / 1024 / seconds: 2048 bytes in 2000 ms give 1.00 KB/s, as do 1024 bytes
    // in 1000 ms. With 0 ms there is nothing to divide by, so the rate is left out. Only the last
    // case moved fewer bytes than the size, so only it names the size.
    const Case cases[] = {
        {2048, 2048, 0, "2048 bytes transferred in 0.00 seconds."},
        {2048, 2048, 2000, "2048 bytes transferred in 2.00 seconds (1.00 KB/s)."},
        {1024, 4096, 1000, "1024 bytes (of 4096 bytes) transferred in 1.00 seconds (1.00 KB/s)."},
    };
    config_->transferViewNumberStyle.SetValue(0);  // plain digits
    for (const Case& c : cases) {
        // A new operation for each case, so that neither time nor lines carry over from the case
        // before.
        BareOperation operation(clock_);
        operation.Start();
        operation.Segment(c.bytes, c.size);
        clock_.advance(c.ms);
        operation.Summary();
        ASSERT_EQ(operation.lines.size(), 1u);
        EXPECT_EQ(operation.lines[0], c.expected);
    }
}

TEST_F(TransferTest, RateIsZeroWithoutActiveTime) {
    BareOperation operation(clock_);
    operation.Start();
    EXPECT_EQ(operation.GetRate(), 0.0);
    operation.Segment(0, 0);
    // Timing was started and paused with the clock standing still, so there are 0 bytes over 0
    // seconds. A plain floating-point division would give NaN, which is not equal to 0.0.
    operation.Pause();
    EXPECT_EQ(operation.GetRate(), 0.0);
}

TEST_F(TransferTest, CloseStepRepeatsOnlyWhileTheOperationLives) {
    auto operation = std::make_unique<BareOperation>(clock_);
    TransferOperationParameters params({}, nullptr);
    ASSERT_TRUE(operation->Initialize(params));
    // The message is only posted here; the first close step runs inside Idle(). The second comes
    // from the repeat, once the clock has moved by 500 ms.
    operation->Window()->post(TransferHelperWnd::kCloseStep, 0, 0);
    Idle();
    EXPECT_EQ(operation->closeSteps, 1);
    clock_.advance(500);
    Idle();
    EXPECT_EQ(operation->closeSteps, 2);
    // The counter is gone with the operation, so nothing is left to compare. A repeat that
    // outlived the window would run on a destroyed object in the last Idle().
    operation.reset();  // its repeat dies with its window
    clock_.advance(500);
    Idle();
}

TEST_F(TransferTest, ProtocolLinesPassOnlyWithTheTransferLogOn) {
    StartDownload({&Remote("a.bin", 1)}, OverwriteMode::Always);
    const std::string text = "RETR a.bin";
    const MessageString line = MessageOf(text, 4);
    config_->enableTransferLog.SetValue(0);
    Sink().OnLog(Side(), &line, 1);
    EXPECT_FALSE(owner_.Logged("RETR a.bin"));
    config_->enableTransferLog.SetValue(1);
    Sink().OnLog(Side(), &line, 1);
    // Looking for the text together with the "): " before it shows that the line went through the
    // log formatting and was not passed on bare.
    EXPECT_TRUE(owner_.Logged("): RETR a.bin"));
    const size_t before = owner_.logs.size();
    // The transfer log is on by now, so it is the null text alone that keeps this line out.
    operation_->Log(1, nullptr, 4, -1);
    EXPECT_EQ(owner_.logs.size(), before);
}

TEST_F(TransferTest, UploadOfATreeCreatesTheRemoteDirectoryAndSendsItsFiles) {
    struct Step {
        std::string command;
        uint32_t answer;  // given through the directory callbacks
    };
    struct Case {
        bool relative;
        std::vector<Step> steps;
    };
    // Both cases find "tree" missing and create it. They differ in how they enter it: by the full
    // path /pub/tree, or by the name alone from inside /pub, which is why only the second has to
    // climb back.
    const Case cases[] = {
        {false,
         {{"CWD /pub", 0},
          {"CWD tree", 0xE0000550},  // does the remote directory exist?
          {"MKD tree", 0},
          {"CWD /pub/tree", 0},
          // No look: the folder the run just made holds nothing it did not write.
          {"OPEN one.txt flags=22 offset=0", 0}}},
        // Relative mode enters the target once, then the new folder by name, and climbs back
        // by the path it took.
        {true,
         {{"CWD /pub", 0},
          {"CWD tree", 0xE0000550},
          {"MKD tree", 0},
          {"CWD tree", 0},
          {"OPEN one.txt flags=22 offset=0", 0},
          {"CWD /pub", 0}}},
    };
    std::filesystem::create_directories(dir_ / "local" / "tree");
    WriteFile(Local("tree/one.txt"), "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // Clears what the previous case recorded, so that completions is counted from zero again.
        owner_ = RecordingOwner();
        session_->SetDisableDirectoryTreeDetection(c.relative, false);
        auto source = std::make_unique<ShellFileObject>(Local("tree"));
        Script = [](FakeConnection& conn) { conn.answers["ATTR"] = 0xE0000550; };
        StartUpload({source.get()}, OverwriteMode::Always);
        for (const Step& step : c.steps) {
            ASSERT_EQ(LastCommand(), step.command);
            // An open file needs three callbacks to get through: opened, written, closed. The
            // other commands take one answer each, through the callback that belongs to their
            // verb.
            if (step.command.rfind("OPEN", 0) == 0) {
                Sink().OnOpenFile(Side(), 0);
                Sink().OnWrite(Side(), 0);
                Sink().OnCloseFile(Side(), 0);
            } else if (step.command.rfind("MKD", 0) == 0) {
                Sink().OnCreateDirectory(Side(), step.answer);
            } else if (step.command.rfind("SIZE", 0) == 0) {
                Sink().OnGetSize(Side(), step.answer, 0, 0);
            } else {
                Sink().OnChangeDirectory(Side(), step.answer);
            }
            Idle();
        }
        EXPECT_EQ(conn_->uploaded, "1");
        EXPECT_EQ(owner_.completions, 1);
        EXPECT_EQ(owner_.result, 0u);
    }
}

// Moving by name, the folder's files are stored from inside it: where MKD is refused, the walk
// stands in the folder that was to hold it, and storing them there would overwrite namesakes.
// The folder is given up whole and the walk climbs back to where its level began.
TEST_F(TransferTest, AnUploadByNameGivesUpAFolderTheServerWouldNotMake) {
    std::filesystem::create_directories(dir_ / "local" / "tree");
    WriteFile(Local("tree/one.txt"), "1");
    session_->SetDisableDirectoryTreeDetection(true, false);
    auto source = std::make_unique<ShellFileObject>(Local("tree"));
    Script = [](FakeConnection& conn) { conn.answers["ATTR"] = 0xE0000550; };
    StartUpload({source.get()}, OverwriteMode::Always);
    ASSERT_EQ(LastCommand(), "CWD /pub");
    Sink().OnChangeDirectory(Side(), 0);
    Idle();
    ASSERT_EQ(LastCommand(), "CWD tree");
    Sink().OnChangeDirectory(Side(), 0xE0000550);
    Idle();
    ASSERT_EQ(LastCommand(), "MKD tree");
    // The refusal must not be followed by a step into the folder or by an OPEN; the next command
    // has to be the way back to /pub.
    Sink().OnCreateDirectory(Side(), KMQ_E_FTP_REPLY(550));
    Idle();
    EXPECT_EQ(LastCommand(), "CWD /pub");
    Sink().OnChangeDirectory(Side(), 0);
    Idle();
    // Looks through every command sent, since a stored file would no longer show in the last one.
    for (const auto& command : conn_->commands) {
        EXPECT_NE(command.rfind("OPEN", 0), 0u) << command;
    }
    EXPECT_EQ(owner_.completions, 1);
    // The climb back was answered with success, yet the run still ends with the failure of the
    // folder it gave up.
    EXPECT_EQ(owner_.result, 0xE000001Cu);
    session_->SetDisableDirectoryTreeDetection(false, false);
}

}  // namespace
}  // namespace transfertest
