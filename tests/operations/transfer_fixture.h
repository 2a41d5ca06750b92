#pragma once
// A bench for the single-server transfer: a fake connection that records the commands and
// answers them as the test scripts, a session for a UNIX server, a recording owner, the
// application's settings in a private hive, and a temporary local folder.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "YUtils/YString.h"
#include "platform/ErrorNumbers.h"
#include "platform/EventLoop.h"
#include "platform/FakeClock.h"
#include "platform/Registry.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IPrompts.h"
#include "tests/common/FakeConnectionBase.h"
#include "tests/common/PrivateHives.h"
#include "tests/util/UnansweredPrompts.h"
#include "tools/common/StandInApp.h"

namespace transfertest {

// Answers each call with the code the test set for that command (pending when none), and
// keeps what an upload sends.
class FakeConnection final : public FakeConnectionBase {
  public:
    bool IsConnected() override { return connected; }
    bool IsDisconnected() override { return !connected; }
    void GetLastReplyText(std::string& text) override { text = lastReply; }
    uint32_t Reconnect() override { return Call("RECONNECT"); }
    uint32_t Disconnect(bool) override {
        commands.push_back("DISCONNECT");
        connected = false;
        return 0;
    }
    uint32_t Rename(std::string_view, std::string_view) override { return Call("RNFR"); }
    uint32_t CreateDirectory(std::string_view path) override { return Call("MKD " + S(path)); }
    uint32_t OpenDirectory(uint32_t, std::string_view) override { return Call("LIST"); }
    uint32_t RemoveDirectory(std::string_view) override { return Call("RMD"); }
    uint32_t ChangeDirectory(std::string_view path) override {
        if (const auto named = replies.find("CWD " + S(path)); named != replies.end()) {
            lastReply = named->second;
        }
        return Call("CWD " + S(path));
    }
    uint32_t ChangeToParentDirectory() override { return Call("CDUP"); }
    uint32_t GetCurrentDirectory() override { return Call("PWD"); }
    uint32_t OpenFile(std::string_view path, uint32_t flags, uint32_t low, uint32_t) override {
        char text[64];
        std::snprintf(text, sizeof text, " flags=%" PRIX32 " offset=%" PRIu32, flags, low);
        return Call("OPEN " + S(path) + text);
    }
    uint32_t Read(const char*& data, uint32_t& length) override {
        if (chunks.empty()) {
            data = nullptr;
            length = 0;
            return readError != 0 ? readError : platform::kWouldBlock;
        }
        current = chunks.front();
        chunks.pop_front();
        data = current.data();
        length = static_cast<uint32_t>(current.size());
        return 0;
    }
    uint32_t Write(const void* data, uint32_t length, uint32_t& written) override {
        written = 0;
        if (writeError != 0) {
            return writeError;
        }
        const uint32_t n = std::min(length, writeLimit);
        uploaded.append(static_cast<const char*>(data), n);
        written = n;
        return n < length && !partialSendsSucceed ? platform::kWouldBlock : 0;
    }
    uint32_t DeleteFile(std::string_view path) override { return Call("DELE " + S(path)); }
    uint32_t CloseFile() override {
        commands.push_back("CLOSEFILE");
        return 0;
    }
    uint32_t GetAttributes(std::string_view path, const FileAttributes*, uint32_t) override {
        return Call("ATTR " + S(path));
    }
    uint32_t Noop() override { return Call("NOOP"); }
    uint32_t SetPermissionsOctal(std::string_view, uint32_t) override { return Call("CHMOD"); }
    uint32_t SetPermissions(std::string_view, uint32_t, const char*) override {
        return Call("CHMOD");
    }
    uint32_t Abort(int32_t) override { return Call("ABOR"); }
    uint32_t GetTransferBlockSize() override { return blockSize; }
    uint32_t GetSize(std::string_view path, uint32_t, uint32_t) override {
        const uint32_t code = Call("SIZE " + S(path));
        if (code == 0 && storedSize >= 0 && GetSink() != nullptr) {
            // The answer comes with the size, as the server tells it.
            const auto size = static_cast<uint64_t>(storedSize);
            GetSink()->OnGetSize(GetCookie(), 0, static_cast<uint32_t>(size),
                                 static_cast<uint32_t>(size >> 32));
            return platform::kWouldBlock;
        }
        return code;
    }
    // The stall limit (the wait for a final reply) started.
    uint32_t StartIdleTimer() override {
        commands.push_back("TIMEOUT");
        return 0;
    }
    // PASV without a peer, PORT with one (its address kept).
    uint32_t RequestDataConnection(uint32_t, const sockaddr_in* peer, socklen_t) override {
        if (peer == nullptr) {
            return Call("PASV");
        }
        portPeer = *peer;
        return Call("PORT");
    }

    bool GetServerAddress(sockaddr_in& address) override {
        if (serverAddress) {
            address = *serverAddress;
        }
        return serverAddress.has_value();
    }

    IConnectionSink* Sink() { return GetSink(); }
    uint32_t Cookie() { return GetCookie(); }

    bool connected = true;
    // Where the control connection leads; none: it cannot tell.
    std::optional<sockaddr_in> serverAddress;
    std::string lastReply;
    // The reply text a directory change gets, by the whole command ("CWD sub").
    std::map<std::string, std::string> replies;
    // Answers by the whole command, else by its first word; missing: pending.
    std::map<std::string, uint32_t> answers;
    std::vector<std::string> commands;
    std::deque<std::string> chunks;
    std::string current;
    std::string uploaded;
    uint32_t writeLimit = UINT32_MAX;
    // A send that took part of the block succeeds, as send() does: no write notice follows.
    bool partialSendsSucceed = false;
    // What Read answers once the chunks are gone (0: would block), and what every Write answers.
    uint32_t readError = 0;
    uint32_t writeError = 0;
    // A SIZE answered 0 tells this size when it is not negative.
    int64_t storedSize = -1;
    uint32_t blockSize = 8;
    sockaddr_in portPeer{};
    // Shared by several connections: their commands in the order sent, each after `name`.
    std::vector<std::string>* journal = nullptr;
    std::string name;

  private:
    uint32_t Call(const std::string& command) {
        commands.push_back(command);
        if (journal != nullptr) {
            journal->push_back(name + command);
        }
        auto it = answers.find(command);
        if (it == answers.end()) {
            it = answers.find(command.substr(0, command.find(' ')));
        }
        return it == answers.end() ? platform::kWouldBlock : it->second;
    }
};

class RecordingOwner final : public ITransferOperationSink {
  public:
    void OnStatus(const char* text) override { statuses.push_back(text); }
    void OnLog(const MessageString* lines, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) {
            logs.emplace_back(lines[i].text, static_cast<size_t>(lines[i].length));
        }
    }
    void OnProgress(int32_t) override {}
    void OnTick() override {}
    int32_t OnWaitForPrompt(int32_t waiting) override {
        waits.push_back(waiting);
        return 0;
    }
    void OnFiles(const char*, const char*) override {}
    void OnTransferType(int32_t) override {}
    void OnDataPath(int32_t relayed) override { dataPaths.push_back(relayed); }
    void OnTransferComplete(TransferOperationParameters* params, uint32_t code) override {
        ++completions;
        result = code;
        returned = params->sourceConnection != nullptr || params->targetConnection != nullptr;
        // Taken back, as an owner does.
        kept.push_back(std::move(params->sourceConnection));
        kept.push_back(std::move(params->targetConnection));
        if (deleteOnComplete != nullptr) {
            deleteOnComplete->reset();  // owners may delete the operation here
        }
    }
    bool Logged(const std::string& part) const {
        for (const auto& line : logs) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> statuses;
    std::vector<std::string> logs;
    std::vector<int32_t> waits;  // OnWaitForPrompt answers in order
    std::vector<int32_t> dataPaths;
    int completions = 0;
    uint32_t result = 0xFFFFFFFF;
    bool returned = false;
    std::vector<std::unique_ptr<Connection>> kept;
    std::unique_ptr<SingleServerTransferOperation>* deleteOnComplete = nullptr;
};

class CountingPrompts final : public UnansweredPrompts {
  public:
    int ConfirmOverwrite(int&, uint32_t, bool&, bool, std::string_view) override {
        ++overwriteQuestions;
        return 2;
    }
    int overwriteQuestions = 0;
};

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("xfer");
        dir_ = hives_->Dir();
        ASSERT_FALSE(dir_.empty());
        config_ = std::make_unique<GlobalConfiguration>(&app_);
        app_.configuration = config_.get();
        app_.prompts = &prompts_;
        app_.startDirectory = dir_.string();
        SessionConfiguration configuration(&app_, 1);
        int32_t type = 0;
        ASSERT_TRUE(configuration.SetFromURL("ftp://ftp.example.com/", &type));
        session_ = std::make_unique<Session>(configuration, &app_, clock_);
        session_->SetOperatingSystemType(kSystemUnix);
        session_->SetServerDirectory("/home/user");
        std::filesystem::create_directories(dir_ / "local");
    }
    void TearDown() override {
        operation_.reset();
        config_.reset();
        hives_.reset();
    }

    std::string Local(const std::string& name) const { return (dir_ / "local" / name).string(); }
    static void WriteFile(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // A remote file record in /pub.
    FileAttributes& Remote(const std::string& name, uint64_t size, uint64_t lastWrite = 0) {
        auto item = std::make_unique<FileAttributes>();
        item->SetName(name);
        item->SetPath("/pub");
        item->attributes = kAttributeFile;
        item->size = size;
        item->lastWriteTime = lastWrite;
        remote_.push_back(std::move(item));
        return *remote_.back();
    }

    // Starts a download of the items into the local folder; the connection is already connected.
    void StartDownload(std::vector<FileSystemObject*> items, OverwriteMode overwrite,
                       int32_t type = 2) {
        target_ = std::make_unique<ShellFileObject>((dir_ / "local").string());
        TransferOperationParameters params(std::move(items), target_.get());
        params.sourceSession = session_.get();
        auto connection = std::make_unique<FakeConnection>();
        conn_ = connection.get();
        Script(*conn_);
        params.sourceConnection = std::move(connection);
        params.overwriteMode = overwrite;
        params.transferType = type;
        params.mode = TransferRunMode::DownloadPaths;
        params.saveRestartState = saveRestart_;
        Run(params);
    }
    // Starts an upload of local paths to /pub (as the queue does, with what its owner knew of
    // the targets, when mode says so).
    void StartUpload(std::vector<FileSystemObject*> items, OverwriteMode overwrite,
                     int32_t type = 2, TransferRunMode mode = TransferRunMode::UploadPaths,
                     KnownTarget known = {}) {
        remoteTarget_ = std::make_unique<FileAttributes>();
        remoteTarget_->SetName("pub");
        remoteTarget_->SetPath("/");
        remoteTarget_->attributes = kAttributeDirectory;
        TransferOperationParameters params(std::move(items), remoteTarget_.get());
        params.targetSession = session_.get();
        auto connection = std::make_unique<FakeConnection>();
        conn_ = connection.get();
        Script(*conn_);
        params.targetConnection = std::move(connection);
        params.overwriteMode = overwrite;
        params.transferType = type;
        params.mode = mode;
        params.knownTarget = known;
        params.saveRestartState = saveRestart_;
        Run(params);
    }
    void Run(TransferOperationParameters& params) {
        operation_ = std::make_unique<SingleServerTransferOperation>(
            TransferEnvironment(GetAppInterface()), clock_);
        operation_->SetTrace([this](const std::string& line) { trace_.push_back(line); });
        ASSERT_TRUE(operation_->Initialize(params));
        operation_->SetSink(&owner_);
        operation_->Start();
        Idle();
    }
    void Idle() { ASSERT_TRUE(loop_.runUntilIdle()); }
    int32_t saveRestart_ = 0;  // the runs' save flag; the owners of this program clear it
    IConnectionSink& Sink() { return *operation_; }
    uint32_t Side() { return conn_->Cookie(); }
    std::string LastCommand() const {
        return conn_->commands.empty() ? std::string() : conn_->commands.back();
    }

    // The default script: directory changes and deletes succeed; attribute and size queries say
    // "no such file"; opens, reads and closes wait for the test.
    std::function<void(FakeConnection&)> Script = [](FakeConnection& c) {
        c.answers["CWD"] = 0;
        c.answers["DELE"] = 0;
        c.answers["ATTR"] = 0xE0000550;
        c.answers["SIZE"] = 0xE0000550;
    };

    std::optional<PrivateHives> hives_;
    std::filesystem::path dir_;
    platform::FakeClock clock_;
    platform::EventLoop loop_{clock_};
    StandInApp app_;
    CountingPrompts prompts_;
    std::unique_ptr<GlobalConfiguration> config_;
    std::unique_ptr<Session> session_;
    std::vector<std::unique_ptr<FileAttributes>> remote_;
    std::unique_ptr<ShellFileObject> target_;
    std::unique_ptr<FileAttributes> remoteTarget_;
    std::unique_ptr<SingleServerTransferOperation> operation_;
    FakeConnection* conn_ = nullptr;
    RecordingOwner owner_;
    std::vector<std::string> trace_;  // the run's state changes
};

}  // namespace transfertest
