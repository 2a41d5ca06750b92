// One source of a transfer command line: sessions from the endpoints, the login over the fake
// network, the parameters handed to the engine, the connections handed back, and every way the
// operation ends (once, and never by waiting for ever).

#include "src/app/manual/ManualOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "src/app/CommandLineOptions.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/transfer/TransferOperation.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ReportMessageManager.h"
#include "tests/connection/session_fixture.h"

namespace sessiontest {
namespace {

// What the engine was given.
struct Handed {
    std::optional<TransferRunMode> mode;
    bool sourceSession = false;
    bool targetSession = false;
    bool sourceConnection = false;
    bool targetConnection = false;
    std::vector<std::string> items;  // "path|name"
    std::string target;
    int32_t transferType = 0;
    int32_t defaultType = 0;
    int32_t saveRestartState = 1;
    int32_t id = -1;
    std::optional<OverwriteMode> overwriteMode;
};

std::string Describe(const FileSystemObject* object) {
    const auto* item = dynamic_cast<const FileAttributes*>(object);
    return item == nullptr ? "?" : item->GetPath() + "|" + item->GetName();
}

// An engine that keeps the parameters and the connections and ends when told.
class FakeEngine final : public TransferOperation {
  public:
    explicit FakeEngine(Handed& handed, bool accept)
        : TransferOperation(TransferEnvironment(nullptr)), handed_(handed), accept_(accept) {}

    int32_t GetDataPathMode() override { return 3; }
    const char* GetSessionName() override { return ""; }
    bool Initialize(TransferOperationParameters& params) override {
        handed_.mode = params.mode;
        handed_.sourceSession = params.sourceSession != nullptr;
        handed_.targetSession = params.targetSession != nullptr;
        handed_.sourceConnection = params.sourceConnection != nullptr;
        handed_.targetConnection = params.targetConnection != nullptr;
        for (FileSystemObject* item : params.items) {
            handed_.items.push_back(Describe(item));
        }
        handed_.target = Describe(params.targetDirectory);
        handed_.transferType = params.transferType;
        handed_.defaultType = params.defaultType;
        handed_.saveRestartState = params.saveRestartState;
        handed_.id = params.id;
        handed_.overwriteMode = params.overwriteMode;
        if (!accept_) {
            return false;
        }
        items_ = params.items;
        target_ = params.targetDirectory;
        sourceSession_ = params.sourceSession;
        targetSession_ = params.targetSession;
        sourceConnection_ = std::move(params.sourceConnection);
        targetConnection_ = std::move(params.targetConnection);
        mode_ = params.mode;
        return TransferOperation::Initialize(params);
    }
    void Abort() override {
        ++aborts;
        End(kTransferCancelled);
    }
    void End(uint32_t result) {
        TransferOperationParameters params(items_, target_);
        params.sourceSession = sourceSession_;
        params.targetSession = targetSession_;
        params.sourceConnection = std::move(sourceConnection_);
        params.targetConnection = std::move(targetConnection_);
        params.mode = mode_;
        sink_->OnTransferComplete(&params, result);
    }
    void ProcessNextItem(int32_t) override {}
    int32_t ProcessDirectory(int32_t) override { return 0; }
    void CloseDirectory() override {}
    void OpenFiles() override {}
    void CloseFiles(int32_t) override {}
    void Finish() override {}
    void CloseStep() override {}
    void Reconnect(int32_t) override {}
    int32_t OnTimer(uint32_t) override { return 0; }
    void ReadListing() override {}
    void OpenBothEnds(int64_t) override {}
    void SkipFile() override {}
    void AskSizes() override {}
    void FileWhole() override {}
    void ResumeCutFile(const std::string&) override {}
    void Log(int32_t, const char*, int32_t, int32_t) override {}

    int aborts = 0;

  private:
    Handed& handed_;
    bool accept_;
    std::vector<FileSystemObject*> items_;
    FileSystemObject* target_ = nullptr;
    Session* sourceSession_ = nullptr;
    Session* targetSession_ = nullptr;
    std::unique_ptr<Connection> sourceConnection_;
    std::unique_ptr<Connection> targetConnection_;
    TransferRunMode mode_ = TransferRunMode::QueueItem;
};

class Outcome final : public IManualOperationSink, public YReportMessageDestination {
  public:
    Outcome() {
        AddTopic(100, "CRITICAL");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~Outcome() override { ReportMessageManager::Instance().RemoveDestination(this); }
    void OnOperationComplete(uint32_t status) override { results.push_back(status); }
    void OnOperationMessage(std::string_view text) override { messages.emplace_back(text); }
    void Report(IReportMessageParams& message) override {
        if (message.GetTopic() == 100) {
            std::string text(message.GetText());
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
                text.resize(text.size() - 2);
            }
            critical.push_back(text);
        }
    }
    std::string Messages() const {
        std::string all;
        for (const std::string& m : messages) {
            all += m + "\n";
        }
        return all;
    }

    std::vector<uint32_t> results;
    std::vector<std::string> messages;
    std::vector<std::string> critical;
};

class ManualOperationTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        Config().transferType.SetValue(2);
    }

    // Parses the command line and creates the operation of source 0.
    uint32_t Create(std::vector<const char*> args) {
        args.insert(args.begin(), "brevcmd");
        options_ = CommandLineOptions();
        EXPECT_TRUE(options_.Parse(static_cast<int>(args.size()), args.data()));
        const uint32_t result = ManualOperation::Create(options_, 0, outcome_, &app_, 7, operation_,
                                                        mode_, items_, target_);
        if (operation_) {
            operation_->SetLocalBase("/work/base");
            operation_->SetDefaultTransferType(2);
        }
        if (operation_ && fakeEngine_) {
            operation_->SetTransferFactory(
                [this](TransferRunMode) -> std::unique_ptr<TransferOperation> {
                    if (!engineExists_) {
                        return nullptr;
                    }
                    auto engine = std::make_unique<FakeEngine>(handed_, engineAccepts_);
                    engine_ = engine.get();
                    return engine;
                });
        }
        return result;
    }
    // The greeting and an anonymous login on the newest control connection.
    void LogIn() {
        LogInWithoutPwd();
        if (outcome_.results.empty() && !handed_.mode) {
            Reply("257 \"/\" is current");
        }
    }

    void LogInWithoutPwd() {
        manager_->Last()->CompleteConnect(0);
        loop_.runUntilIdle();
        Reply("220 ready");
        Reply("331 password please");
        Reply("230 in");
        Reply("215 UNIX Type: L8");
    }

    CommandLineOptions options_;
    Outcome outcome_;
    std::unique_ptr<ManualOperation> operation_;
    std::optional<ManualOperation::Mode> mode_;
    std::vector<std::string> items_;
    std::string target_;
    Handed handed_;
    FakeEngine* engine_ = nullptr;
    bool engineExists_ = true;
    // False: the program's own engines.
    bool fakeEngine_ = true;
    bool engineAccepts_ = true;
};

TEST_F(ManualOperationTest, DownloadHandsTheLoggedInConnectionAndTakesItBack) {
    ASSERT_EQ(Create({"ftp://alice:s3cret@ftp.example.com/pub/a.txt;type=a", "/tmp/in"}), 0u);
    EXPECT_EQ(mode_, ManualOperation::Mode::Download);
    EXPECT_EQ(items_, std::vector<std::string>{"pub/a.txt"});
    EXPECT_EQ(target_, "/tmp/in");
    operation_->Download(items_, target_);
    EXPECT_EQ(handed_.mode, std::nullopt) << "nothing starts before the login";
    LogIn();
    ASSERT_NE(engine_, nullptr);
    EXPECT_EQ(handed_.mode, TransferRunMode::DownloadPaths);
    EXPECT_TRUE(handed_.sourceSession && handed_.sourceConnection);
    EXPECT_FALSE(handed_.targetSession || handed_.targetConnection);
    EXPECT_EQ(handed_.items, std::vector<std::string>{"pub/|a.txt"});
    EXPECT_EQ(handed_.target, "/tmp|in");
    EXPECT_EQ(handed_.transferType, 1) << "the URL's type suffix";
    EXPECT_EQ(handed_.defaultType, 2);
    EXPECT_EQ(handed_.saveRestartState, 0);
    EXPECT_EQ(handed_.id, 0);
    EXPECT_EQ(handed_.overwriteMode, std::nullopt);
    EXPECT_TRUE(outcome_.results.empty());

    engine_->End(0);
    EXPECT_EQ(outcome_.results, std::vector<uint32_t>{0});
    // The connection came back to this operation: its later close reaches nobody else.
    const std::string messages = outcome_.Messages();
    EXPECT_NE(messages.find(", 00007: Session 00007 established for transfer from "
                            "ftp://alice:****@ftp.example.com/pub/a.txt;type=a"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("Connecting to ftp.example.com ...\n"), std::string::npos);
    EXPECT_NE(messages.find("Logged in successfully.\n"), std::string::npos);
    EXPECT_EQ(messages.find("s3cret"), std::string::npos);
    operation_.reset();
    loop_.runUntilIdle();
}

TEST_F(ManualOperationTest, UploadTakesLocalPathsBelowTheStartDirectory) {
    ASSERT_EQ(Create({"a.txt", "/abs/b.txt", "ftp://ftp.example.com/up/dir"}), 0u);
    EXPECT_EQ(mode_, ManualOperation::Mode::Upload);
    EXPECT_EQ(target_, "up/dir");
    operation_->Upload(items_, target_);
    LogInWithoutPwd();
    Reply("250 Directory changed.");  // two sources: the folder is checked first
    EXPECT_EQ(handed_.mode, TransferRunMode::UploadPaths);
    EXPECT_TRUE(handed_.targetSession && handed_.targetConnection);
    EXPECT_FALSE(handed_.sourceSession || handed_.sourceConnection);
    EXPECT_EQ(handed_.items, (std::vector<std::string>{"/work/base|a.txt", "/abs|b.txt"}));
    // The login folder is not known yet: the transfer goes into the folder it stands in.
    EXPECT_EQ(handed_.target, "|");
    EXPECT_EQ(handed_.transferType, -1);
    EXPECT_NE(outcome_.Messages().find("established for transfer to ftp://ftp.example.com/up/dir"),
              std::string::npos);
    ASSERT_NE(engine_, nullptr);
    engine_->Abort();
    operation_->Abort();  // after the end: nothing more
    EXPECT_EQ(engine_->aborts, 1);
    EXPECT_EQ(outcome_.results, std::vector<uint32_t>{KMQ_E_CANCELLED});
}

// Several sources go into a folder, which is made when missing; the transfer starts only once
// the connection stands in it.
TEST_F(ManualOperationTest, SeveralSourcesGoIntoAFolderMadeWhenMissing) {
    struct Case {
        const char* name;
        std::vector<const char*> replies;
        std::vector<std::string> sent;
        bool started;
    };
    const Case cases[] = {
        {"exists", {"250 Directory changed."}, {"CWD up/dir"}, true},
        {"made",
         {"550 No such directory.", "257 \"/up/dir\" created.", "250 Directory changed."},
         {"CWD up/dir", "MKD up/dir", "CWD up/dir"},
         true},
        {"cannot be made",
         {"550 No such directory.", "550 Not a directory."},
         {"CWD up/dir", "MKD up/dir"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handed_ = Handed();
        engine_ = nullptr;
        outcome_.results.clear();
        outcome_.critical.clear();
        ASSERT_EQ(Create({"a.txt", "b.txt", "ftp://ftp.example.com/up/dir"}), 0u);
        operation_->Upload(items_, target_);
        LogInWithoutPwd();
        std::vector<std::string> sent = Sent();
        for (const char* reply : c.replies) {
            Reply(reply);
            for (std::string& line : Sent()) {
                sent.push_back(line);
            }
        }
        // What followed the login (which ends with SYST).
        sent.erase(sent.begin(), std::find(sent.begin(), sent.end(), "SYST") + 1);
        if (c.started) {
            EXPECT_EQ(sent, c.sent);
            ASSERT_NE(engine_, nullptr);
            EXPECT_EQ(handed_.target, "|") << "the folder the connection stands in";
            engine_->End(0);
            EXPECT_EQ(outcome_.results, std::vector<uint32_t>{0});
        } else {
            EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 2), c.sent)
                << "then the connection is closed";
            EXPECT_EQ(engine_, nullptr);
            EXPECT_EQ(outcome_.critical,
                      std::vector<std::string>{"The destination folder 'up/dir' does not exist "
                                               "and could not be created: 550 Not a directory."});
            Reply("221 Bye.");
            EXPECT_EQ(outcome_.results, std::vector<uint32_t>{KMQ_E_OPERATION_FAILED});
        }
        operation_.reset();
        loop_.runUntilIdle();
    }
}

TEST_F(ManualOperationTest, AbortReachesARunningTransfer) {
    ASSERT_EQ(Create({"ftp://ftp.example.com/a.txt", "/tmp/in"}), 0u);
    operation_->Download(items_, target_);
    LogIn();
    ASSERT_NE(engine_, nullptr);
    EXPECT_TRUE(operation_->Abort());
    EXPECT_EQ(engine_->aborts, 1);
    EXPECT_EQ(outcome_.results, std::vector<uint32_t>{KMQ_E_CANCELLED});
    EXPECT_FALSE(operation_->Abort());  // nothing is left to stop
}

// Before the transfer runs (the connection being made, the login under way), Ctrl-C ends the
// operation cancelled at once: nothing waits for the server, and no transfer starts later.
TEST_F(ManualOperationTest, AbortWhileConnectingOrLoggingInEndsCancelled) {
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "logging in" : "connecting");
        outcome_.results.clear();
        ASSERT_EQ(Create({"ftp://ftp.example.com/a.txt", "/tmp/in"}), 0u);
        operation_->Download(items_, target_);
        if (connected) {
            manager_->Last()->CompleteConnect(0);
            loop_.runUntilIdle();
            Reply("220 ready");
        }
        EXPECT_TRUE(operation_->Abort());
        loop_.runUntilIdle();
        EXPECT_EQ(outcome_.results, std::vector<uint32_t>{KMQ_E_CANCELLED});
        EXPECT_EQ(engine_, nullptr);
        operation_.reset();
        loop_.runUntilIdle();
    }
}

// A transfer that cannot start ends the source with a message instead of waiting for ever.
TEST_F(ManualOperationTest, RefusedTransfersEndFailedOnce) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool engineExists;
        bool engineAccepts;
        const char* message;
    };
    const Case cases[] = {
        {"engine refuses",
         {"ftp://ftp.example.com/a.txt", "/tmp/in"},
         true,
         false,
         "The transfer could not be started."},
        {"no engine",
         {"ftp://ftp.example.com/a.txt", "/tmp/in"},
         false,
         true,
         "The transfer could not be created."},
        {"no item",
         {"ftp://ftp.example.com/", "/tmp/in"},
         true,
         true,
         "No files were named for the transfer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcome_.results.clear();
        outcome_.critical.clear();
        handed_ = Handed();
        engineExists_ = c.engineExists;
        engineAccepts_ = c.engineAccepts;
        ASSERT_EQ(Create(c.args), 0u);
        operation_->Download(items_, target_);
        LogIn();
        loop_.runUntilIdle();
        EXPECT_EQ(outcome_.results, std::vector<uint32_t>{KMQ_E_OPERATION_FAILED});
        EXPECT_EQ(outcome_.critical, std::vector<std::string>{c.message});
        operation_.reset();
        loop_.runUntilIdle();
    }
}

// Two servers: the transfer waits for both logins, whichever comes first.
TEST_F(ManualOperationTest, ServerToServerStartsOnlyWhenBothAreLoggedIn) {
    for (const bool destinationFirst : {false, true}) {
        SCOPED_TRACE(destinationFirst ? "destination first" : "source first");
        handed_ = Handed();
        ASSERT_EQ(Create({"ftp://src.example.com/a.bin", "ftp://dst.example.com/in"}), 0u);
        EXPECT_EQ(mode_, ManualOperation::Mode::ServerToServer);
        EXPECT_EQ(target_, "in");
        operation_->TransferServerToServer(items_, target_);
        const size_t count = manager_->made.size();
        ASSERT_GE(count, 2u);
        conntest::ScriptConnection* source = manager_->made[count - 2].Get();
        conntest::ScriptConnection* destination = manager_->made[count - 1].Get();
        conntest::ScriptConnection* order[] = {source, destination};
        if (destinationFirst) {
            std::swap(order[0], order[1]);
        }
        for (conntest::ScriptConnection* side : order) {
            EXPECT_EQ(handed_.mode, std::nullopt);
            side->CompleteConnect(0);
            loop_.runUntilIdle();
            for (const char* line : {"220 ready", "331 password please", "230 in",
                                     "215 UNIX Type: L8", "257 \"/\" is current"}) {
                side->Deliver(std::string(line) + "\r\n");
                loop_.runUntilIdle();
            }
        }
        EXPECT_EQ(handed_.mode, TransferRunMode::ServerToServer);
        EXPECT_TRUE(handed_.sourceSession && handed_.sourceConnection);
        EXPECT_TRUE(handed_.targetSession && handed_.targetConnection);
        EXPECT_EQ(handed_.items, std::vector<std::string>{"|a.bin"});
        EXPECT_EQ(handed_.target, "|in");
        operation_.reset();
        loop_.runUntilIdle();
    }
}

TEST_F(ManualOperationTest, ServerToServerRunsItsEngineOnceBothAreLoggedIn) {
    fakeEngine_ = false;
    ASSERT_EQ(Create({"ftp://src.example.com/a.bin", "ftp://dst.example.com/in"}), 0u);
    operation_->TransferServerToServer(items_, target_);
    const size_t count = manager_->made.size();
    for (size_t i = count - 2; i < count; ++i) {
        conntest::ScriptConnection* side = manager_->made[i].Get();
        side->CompleteConnect(0);
        loop_.runUntilIdle();
        for (const char* line : {"220 ready", "331 password please", "230 in", "215 UNIX Type: L8",
                                 "257 \"/\" is current"}) {
            side->Deliver(std::string(line) + "\r\n");
            loop_.runUntilIdle();
        }
    }
    // The engine starts: it asks the source for its working directory.
    EXPECT_TRUE(outcome_.results.empty());
    EXPECT_TRUE(outcome_.critical.empty());
    const std::vector<std::string> sent = manager_->made[count - 2].Get()->TakeLines();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "PWD");
    operation_.reset();
    loop_.runUntilIdle();
}

TEST_F(ManualOperationTest, ConnectOutcomes) {
    struct Case {
        const char* name;
        uint32_t connectError;
        uint32_t result;
    };
    for (const Case& c : {Case{"refused", 10061, 10061}}) {
        SCOPED_TRACE(c.name);
        Config().retryAttempts.SetValue(0);
        ASSERT_EQ(Create({"ftp://ftp.example.com/a.txt", "/tmp/in"}), 0u);
        operation_->Download(items_, target_);
        manager_->Last()->CompleteConnect(c.connectError);
        loop_.runUntilIdle();
        EXPECT_EQ(outcome_.results, std::vector<uint32_t>{c.result});
        EXPECT_EQ(handed_.mode, std::nullopt);
    }
}

TEST_F(ManualOperationTest, ACancelledPromptEndsAtOnce) {
    app_.canPrompt = false;
    ASSERT_EQ(Create({"ftp://alice@ftp.example.com/a.txt", "/tmp/in"}), 0u);
    operation_->Download(items_, target_);
    manager_->Last()->CompleteConnect(0);
    loop_.runUntilIdle();
    Reply("220 ready");
    Reply("331 password please");
    EXPECT_EQ(outcome_.results, std::vector<uint32_t>{KMQ_E_CANCELLED});
    loop_.runUntilIdle();
    EXPECT_EQ(outcome_.results.size(), 1u) << "completion is reported once";
}

TEST_F(ManualOperationTest, SessionsThatCannotOpen) {
    const char* kNoDatabase = "Failed to create session database:\n\n/nonexistent/brev/Brevant.";
    struct Case {
        const char* name;
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {"session database", {"/S", "/site", "/a.txt", "/tmp/in"}, kNoDatabase},
        {"other scheme", {"sftp://h/a.txt", "/tmp/in"}, "Only ftp:// URLs are supported."},
        {"destination session", {"ftp://h/a.txt", "/S", "/site", "/up"}, kNoDatabase},
    };
    Config().sessionDatabasePath.SetValue("/nonexistent/brev/Brevant");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcome_.critical.clear();
        EXPECT_EQ(Create(c.args), KMQ_E_OPERATION_FAILED);
        EXPECT_EQ(operation_, nullptr);
        EXPECT_EQ(outcome_.critical, std::vector<std::string>{c.message});
    }
    std::unique_ptr<ManualOperation> none;
    std::optional<ManualOperation::Mode> mode;
    std::vector<std::string> items;
    std::string target;
    EXPECT_EQ(ManualOperation::Create(options_, 5, outcome_, &app_, 1, none, mode, items, target),
              KMQ_E_FAILED);
}

}  // namespace
}  // namespace sessiontest
