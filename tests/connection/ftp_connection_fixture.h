/*
 * Lets a test hold a whole FTP conversation without real waiting, acting as server, user and clock
 * at once. The usual path is Greet or LoginReady, then a command on the connection, Reply for the
 * server's answer, and Sent and the sink's Take to see what came of it. Reply and Advance run the
 * loop until it is idle, so the resulting callbacks have been recorded when they return. Sent and
 * Take empty what they return, so a check covers what happened since the one before.
 */
#pragma once
// A test bench for FTPConnection: a fake clock and loop, a scripted network whose connections
// record what is sent and deliver what the test plays as the server, a session with scripted
// prompt answers, a sink that records every callback as text, and the global settings in a
// private hive.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "YUtils/YUnknown.h"
#include "platform/EventLoop.h"
#include "platform/FakeClock.h"
#include "platform/Registry.h"
#include "src/connection/ftp/FTPConnection.h"
#include "src/connection/interface/ConnectionSink.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/connection/net/NetworkConnection.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "tests/common/PrivateHives.h"
#include "tests/connection/ftp_fake_network.h"
#include "tools/common/StandInApp.h"

namespace conntest {

// Tests compare whole event strings, so the width and the upper case matter: 10061 becomes
// "0000274D".
inline std::string Hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIX32, code);
    return text;
}

// ---- The scripted network ----

using ScriptConnection = FakeConnection;
using ScriptManager = FakeManager;

// ---- The session ----

class TestSession final : public ISessionServices {
  public:
    explicit TestSession(const platform::Clock& clock, ScriptManager* manager)
        : os(clock), manager_(manager) {}

    NetworkConnectionManager* GetConnectionManager() override { return manager_; }
    OperatingSystem& GetOperatingSystem() override { return os; }
    std::string GetHostAddress() override { return host; }
    uint16_t GetHostPort() override { return port; }
    bool UseFirewall() override { return useFirewall; }
    DataConnectionType GetDataConnectionType() override { return dataConnectionType; }
    std::string GetInitialDirectory() override { return initialDirectory; }
    std::string GetLastDirectory() override { return lastDirectory; }
    std::string GetFileCreationMask() override { return fileCreationMask; }

    std::string GetUsername() override { return user; }
    std::string GetPassword() override { return password; }
    std::string GetAccount() override { return account; }
    std::string GetFirewallUser() override { return firewallUser; }
    std::string GetFirewallPassword() override { return firewallPassword; }
    bool IsUserKnown() override { return userKnown; }
    // Drops what is known for the server but not for the firewall. The old texts stay in their
    // fields; the cleared flags are what make the next prompt ask.
    void ForgetCredentials() override {
        userKnown = passwordKnown = accountKnown = false;
        ++forgotten;
    }
    void ClearAccountAsked() override { ++accountAskedCleared; }
    bool CanAskAgain() override { return canAskAgain; }

    // A prompt takes the next scripted answer; none left (or "") is a cancel.
    uint32_t PromptForUsername() override { return Ask("user", userKnown, user); }
    uint32_t PromptForPassword() override { return Ask("password", passwordKnown, password); }
    uint32_t PromptForAccount() override { return Ask("account", accountKnown, account); }
    uint32_t PromptForProxyUsername() override {
        return Ask("fwuser", firewallUserKnown, firewallUser);
    }
    // The text is kept even when the password is already known and nothing is asked. It is copied
    // because the view need not outlive the call.
    uint32_t PromptForProxyPassword(std::string_view replyText) override {
        proxyPromptText = std::string(replyText);
        return Ask("fwpassword", firewallPasswordKnown, firewallPassword);
    }

    int GetOperatingSystemType() override { return os.GetSystemType(); }
    void SetOperatingSystemType(int type) override { os.SetSystemType(type); }
    std::string GetTimeZone() override { return zone; }
    void SetTimeZone(std::string_view name) override {
        zone = std::string(name);
        ++zoneSets;
    }

    OperatingSystem os;
    std::string host = "ftp.example.com";
    uint16_t port = 21;
    bool useFirewall = false;
    DataConnectionType dataConnectionType = kDataConnectionPassive;
    std::string initialDirectory;
    std::string lastDirectory;
    std::string fileCreationMask;
    std::string user = "alice";
    std::string password = "s3cret-pw";
    std::string account;
    std::string firewallUser = "fwalice";
    std::string firewallPassword = "fw-s3cret";
    bool userKnown = true;
    bool passwordKnown = true;
    bool accountKnown = false;
    bool firewallUserKnown = true;
    bool firewallPasswordKnown = true;
    std::string zone;
    int zoneSets = 0;
    int forgotten = 0;
    int accountAskedCleared = 0;
    bool canAskAgain = true;  // false: the answers come from a pipe
    std::string proxyPromptText;
    // Answers for prompts, by kind ("user", "password", ...), in order.
    std::vector<std::pair<std::string, std::string>> answers;
    std::vector<std::string> asked;

  private:
    // Asks nothing while the value is known. Otherwise the first answer of the same kind is used
    // up, whatever others stand before it: with "account" and then "user" queued, a prompt for the
    // user takes the second entry. Once answered, the value counts as known until its flag is
    // cleared, so a second prompt returns 0 without being recorded.
    uint32_t Ask(const std::string& kind, bool& known, std::string& value) {
        if (known) {
            return 0;
        }
        asked.push_back(kind);
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            if (it->first == kind) {
                value = it->second;
                answers.erase(it);
                known = true;
                return 0;
            }
        }
        return KMQ_E_CANCELLED;
    }

    ScriptManager* manager_;
};

// ---- The sink ----

class RecordingSink final : public IConnectionSink {
  public:
    void OnConnectStatus(uint32_t, uint32_t code) override { Note("status " + Hex(code)); }
    void OnDisconnect(uint32_t, uint32_t code) override { Note("disconnect " + Hex(code)); }
    void OnOpenDirectory(uint32_t, uint32_t code) override { Note("opendir " + Hex(code)); }
    void OnReadDirectory(uint32_t, uint32_t code) override { Note("readdir " + Hex(code)); }
    void OnCloseDirectory(uint32_t, uint32_t code) override { Note("closedir " + Hex(code)); }
    void OnCreateDirectory(uint32_t, uint32_t code) override { Note("mkdir " + Hex(code)); }
    void OnChangeDirectory(uint32_t, uint32_t code) override { Note("cwd " + Hex(code)); }
    void OnGetCurrentDirectory(uint32_t, uint32_t code, const char* path) override {
        Note("pwd " + Hex(code) + (path != nullptr ? " " + std::string(path) : ""));
    }
    void OnRemoveDirectory(uint32_t, uint32_t code) override { Note("rmdir " + Hex(code)); }
    void OnOpenFile(uint32_t, uint32_t code) override { Note("openfile " + Hex(code)); }
    void OnRead(uint32_t, uint32_t code) override { Note("read " + Hex(code)); }
    void OnWrite(uint32_t, uint32_t code) override { Note("write " + Hex(code)); }
    void OnCloseFile(uint32_t, uint32_t code) override { Note("closefile " + Hex(code)); }
    void OnDeleteFile(uint32_t, uint32_t code) override { Note("delete " + Hex(code)); }
    void OnRename(uint32_t, uint32_t code) override { Note("rename " + Hex(code)); }
    void OnGetAttributes(uint32_t, uint32_t code, FileAttributes* attributes) override {
        Note("attributes " + Hex(code) +
             (attributes != nullptr && code == 0 ? " " + attributes->GetName() : ""));
    }
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 705032704 give 5000000000.
    void OnGetSize(uint32_t, uint32_t code, uint32_t low, uint32_t high) override {
        Note("size " + Hex(code) + " " + std::to_string((uint64_t{high} << 32) | low));
    }
    void OnSetPermissions(uint32_t, uint32_t code) override { Note("chmodtext " + Hex(code)); }
    void OnAbort(uint32_t, uint32_t code) override { Note("abort " + Hex(code)); }
    void OnNoop(uint32_t, uint32_t code) override { Note("noop " + Hex(code)); }
    // Each reply line is joined on with a bar in front. A null list skips the loop and leaves just
    // the code in the text.
    void OnRawReply(uint32_t, uint32_t code, const ReplyLines* lines) override {
        std::string text = "raw " + Hex(code);
        for (int32_t i = 0; lines != nullptr && i < lines->count; ++i) {
            text += "|" +
                    std::string(lines->lines[i].text, static_cast<size_t>(lines->lines[i].length));
        }
        Note(text);
    }
    void OnForcedClose(uint32_t) override { Note("forcedclose"); }
    void OnSetPermissionsOctal(uint32_t, uint32_t code, const ReplyLines* lines) override {
        Note("chmod " + Hex(code) + " " + std::to_string(lines != nullptr ? lines->count : -1));
    }
    // Messages go to log and not through Note, so they are absent from Take and do not trigger
    // onEvent. A negative length marks text that ends at its null; otherwise the length is obeyed.
    void OnLog(uint32_t, const MessageString* messages, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            const MessageString& m = messages[i];
            log.push_back(std::to_string(m.kind) + " " +
                          (m.length < 0 ? std::string(m.text)
                                        : std::string(m.text, static_cast<size_t>(m.length))));
        }
    }
    void OnDataConnectionAddress(uint32_t, uint32_t code, const sockaddr_in*) override {
        Note("s2s " + Hex(code));
    }

    std::vector<std::string> Take() { return std::exchange(events, {}); }
    // The log as one text, for checks that a secret never appears.
    std::string LogText() const {
        std::string text;
        for (const std::string& line : log) {
            text += line + "\n";
        }
        return text;
    }

    std::vector<std::string> events;
    std::vector<std::string> log;
    std::function<void(const std::string&)> onEvent;

  private:
    // The event is stored before the hook runs, so a hook may inspect or take the events, its own
    // included. It runs inside the connection's callback, which lets a test act at that very
    // moment.
    void Note(const std::string& event) {
        events.push_back(event);
        if (onEvent) {
            onEvent(event);
        }
    }
};

// ---- The application: the global settings of the test ----

class TestApp final : public StandInApp {
  public:
    // Separate from construction because the fixture opens the private hive first.
    // GetConfiguration dereferences the pointer unchecked, so it must not be called before this or
    // after TearDown has reset it.
    void MakeConfiguration() { config = std::make_unique<GlobalConfiguration>(this); }

    GlobalConfiguration& GetConfiguration() override { return *config; }

    std::unique_ptr<GlobalConfiguration> config;
};

using Lines = std::vector<std::string>;

// ---- The bench ----

class FtpConnectionTest : public ::testing::Test {
  protected:
    // The order matters: the hive comes before the configuration kept in it, and the settings are
    // in place before the connection is made. With retries at 0 a failed connect is final; tests
    // of retrying raise the number before they connect.
    void SetUp() override {
        hives_.emplace("conntest");
        app_.MakeConfiguration();
        Config().retryAttempts.SetValue(0);
        Config().retryDelay.SetValue(10);
        Config().timeout.SetValue(180);
        connection_ = std::make_unique<FTPConnection>();
        ASSERT_TRUE(connection_->AttachSession(&session_));
        connection_->SetSink(&sink_, 7);
    }
    // Undoes SetUp in reverse: the connection goes while its session, sink and loop still exist,
    // and the configuration goes before its hive.
    void TearDown() override {
        connection_.reset();
        app_.config.reset();
        hives_.reset();
    }

    GlobalConfiguration& Config() { return *app_.config; }
    // Counts connections in the order made, data connections included. Index 0 stays the first
    // control connection after a reconnect, since closed ones remain in the list. An index too
    // high throws, whereas Last needs at least one connection to exist.
    ScriptConnection* Control(size_t index = 0) { return manager_->made.at(index).Get(); }
    ScriptConnection* Last() { return manager_->made.back().Get(); }
    // The newest control connection (data connections are made by address, not by name).
    ScriptConnection* Ctl() {
        for (auto it = manager_->made.rbegin(); it != manager_->made.rend(); ++it) {
            if (!(*it)->connectHost.empty()) {
                return it->Get();
            }
        }
        // Sent and Reply use this result unchecked, so a test has to start a connect, or name a
        // connection, before calling them.
        return nullptr;
    }
    size_t Made() const { return manager_->made.size(); }

    // Plays server lines (split at '\n', each sent with CR LF) on a connection.
    void Reply(const std::string& lines, ScriptConnection* to = nullptr) {
        // Two lines joined by one newline become two lines that each end in CR LF, handed over in
        // one delivery. The last piece has no newline after it and is added behind the loop, so
        // text ending in a newline would send an extra empty line.
        std::string bytes;
        size_t start = 0;
        for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
            bytes += lines.substr(start, end - start) + "\r\n";
        }
        bytes += lines.substr(start) + "\r\n";
        (to != nullptr ? to : Ctl())->Deliver(bytes);
        loop_.runUntilIdle();
    }
    Lines Sent(ScriptConnection* from = nullptr) {
        return (from != nullptr ? from : Ctl())->TakeLines();
    }
    // The clock jumps once and then the loop runs, so a delay started by a firing timer counts
    // from the new time. A one-second report followed by a three-second retry takes Advance(1000)
    // and then Advance(3000), not Advance(4000).
    void Advance(int64_t ms) {
        clock_.advance(ms);
        ASSERT_TRUE(loop_.runUntilIdle());
    }
    // Connect and greeting; the USER line (if any) is then outstanding.
    void Greet(const std::string& greeting = "220 ready") {
        ASSERT_EQ(connection_->Connect(), KMQ_E_CONNECTING);
        Ctl()->CompleteConnect(0);
        loop_.runUntilIdle();
        Reply(greeting);
    }
    // A whole login against a UNIX server; the connection is then ready.
    void LoginReady() {
        // With the system type known beforehand, the login has no need to send SYST, and the 230
        // can lead straight to Ready.
        session_.os.SetSystemType(kSystemUnix);
        Greet();
        Reply("331 password please");
        Reply("230 in");
        Sent();
        sink_.Take();
        ASSERT_EQ(connection_->GetLoginPhase(), FTPConnection::LoginPhase::Ready);
    }
    // A passive data connection for the outstanding data command.
    ScriptConnection* OpenPassive() {
        // The last two numbers are the port, 4 * 256 + 1 = 1025. A data command must already be
        // waiting for this reply; the connection it brings about is the newest one, which is why
        // Last finds it.
        Reply("227 Entering Passive Mode (127,0,0,1,4,1)");
        ScriptConnection* data = Last();
        data->CompleteConnect(0);
        loop_.runUntilIdle();
        return data;
    }

    // Members are built in this order and destroyed in reverse: the loop and the session are built
    // from the clock, and the session also from the manager, so those have to stand above them.
    std::optional<PrivateHives> hives_;
    platform::FakeClock clock_;
    platform::EventLoop loop_{clock_};
    TestApp app_;
    YRef<ScriptManager> manager_ = YRef<ScriptManager>::Adopt(new ScriptManager);
    TestSession session_{clock_, manager_.Get()};
    RecordingSink sink_;
    std::unique_ptr<FTPConnection> connection_;
};

}  // namespace conntest
