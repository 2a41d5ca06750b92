#pragma once
// A bench for the runtime session: the application with its global settings in a private hive,
// a protocol object over the engine tests' fake network, scripted prompt answers, and a sink
// that records the connection's callbacks and log.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "YUtils/YString.h"
#include "src/connection/session/ILogSink.h"
#include "src/connection/session/Session.h"
#include "src/util/IPrompts.h"
#include "tests/common/PrivateHives.h"
#include "tests/connection/ftp_connection_fixture.h"
#include "tools/common/StandInApp.h"

namespace sessiontest {

using conntest::RecordingSink;
using conntest::ScriptManager;

inline std::string Plain(const YString& text) {
    return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
}

// Answers each question with the next scripted answer of its kind; none left is a cancel.
class ScriptedPrompts final : public IPrompts {
  public:
    struct Question {
        std::string kind;
        int variant = 0;
        bool masked = false;
        bool saveOffered = false;
        bool secure = false;
        std::string reply;
    };

    int PromptUsername(YString& username, int variant, bool& save) override {
        return Answer({"user", variant, false, save, username.IsSecure(), {}}, username, save);
    }
    int PromptPassword(YString& password, bool masked, int variant, bool& save) override {
        return Answer({"password", variant, masked, save, password.IsSecure(), {}}, password, save);
    }
    int PromptAccount(YString& account, int variant, bool& save) override {
        return Answer({"account", variant, false, save, account.IsSecure(), {}}, account, save);
    }
    int PromptProxyUsername(YString& username, bool& save) override {
        return Answer({"fwuser", 0, false, save, username.IsSecure(), {}}, username, save);
    }
    int PromptProxyPassword(YString& password, std::string_view replyText, bool& save) override {
        return Answer({"fwpassword", 0, false, save, password.IsSecure(), std::string(replyText)},
                      password, save);
    }

    bool InputEnded() const override { return inputEnded; }

    std::deque<std::pair<std::string, std::string>> answers;
    std::vector<Question> asked;
    // The answers' input has ended: what is not answered was cancelled for that.
    bool inputEnded = false;
    // The answer's choice to store it.
    bool chooseSave = false;

  private:
    int Answer(Question question, YString& value, bool& save) {
        const std::string kind = question.kind;
        asked.push_back(std::move(question));
        if (answers.empty() || answers.front().first != kind) {
            return 2;
        }
        value = YString(std::string_view(answers.front().second));
        answers.pop_front();
        save = chooseSave;
        return 1;
    }
};

class SessionApp final : public StandInApp {
  public:
    SessionApp() { canPrompt = true; }

    GlobalConfiguration& GetConfiguration() override { return *config; }
    NetworkConnectionManager* CreateConnectionManager(const std::string& protocol,
                                                      Session&) override {
        if (protocol != "FTP" || manager == nullptr) {
            return nullptr;
        }
        manager->AddRef();
        ++managersMade;
        return manager;
    }
    void ReleaseConnectionManager(const std::string&, NetworkConnectionManager* made) override {
        ++managersReleased;
        made->Release();
    }
    IPrompts* GetPrompts() override { return hasPrompts ? &scripted : nullptr; }

    std::unique_ptr<GlobalConfiguration> config;
    ScriptManager* manager = nullptr;
    ScriptedPrompts scripted;
    bool hasPrompts = true;
    int managersMade = 0;
    int managersReleased = 0;
};

class LogLines final : public ILogSink {
  public:
    void Log(int side, std::string_view text) override {
        lines.push_back(std::to_string(side) + " " + std::string(text));
    }
    std::vector<std::string> lines;
};

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("sesstest");
        app_.config = std::make_unique<GlobalConfiguration>(&app_);
        app_.manager = manager_.Get();
        Config().retryAttempts.SetValue(0);
        Config().anonymousPassword.SetValue("guest@example.com");
    }
    void TearDown() override {
        app_.config.reset();
        hives_.reset();
    }

    GlobalConfiguration& Config() { return *app_.config; }

    // A configuration from the URL; fails the test when it is refused.
    SessionConfiguration FromURL(const std::string& url, int32_t* type = nullptr) {
        SessionConfiguration configuration(&app_, 1);
        int32_t ignored = 0;
        EXPECT_TRUE(configuration.SetFromURL(url, type != nullptr ? type : &ignored))
            << configuration.GetErrorText();
        return configuration;
    }
    std::unique_ptr<Session> MakeSession(const std::string& url) {
        auto session = std::make_unique<Session>(FromURL(url), &app_, clock_);
        EXPECT_TRUE(session->Initialize(&log_));
        return session;
    }

    // Server lines (split at '\n') on the newest control connection.
    void Reply(const std::string& lines) {
        std::string bytes;
        size_t start = 0;
        for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
            bytes += lines.substr(start, end - start) + "\r\n";
        }
        bytes += lines.substr(start) + "\r\n";
        manager_->Last()->Deliver(bytes);
        loop_.runUntilIdle();
    }
    std::vector<std::string> Sent() { return manager_->Last()->TakeLines(); }
    void Advance(int64_t ms) {
        clock_.advance(ms);
        ASSERT_TRUE(loop_.runUntilIdle());
    }

    std::optional<PrivateHives> hives_;
    platform::FakeClock clock_;
    platform::EventLoop loop_{clock_};
    SessionApp app_;
    YRef<ScriptManager> manager_ = YRef<ScriptManager>::Adopt(new ScriptManager);
    RecordingSink sink_;
    LogLines log_;
};

}  // namespace sessiontest
