#pragma once
// Drives one FTPConnection: connect and log in, then each step of the script, then QUIT. The
// connect progress goes to stdout as "status 0x<code>", each step's outcome as
// "<step> 0x<code> [detail]", listing entries and reply lines as "  | <text>"; the protocol log
// goes to the --log file, and with it the warnings reported meanwhile as "warning <text>".

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ConnOptions.h"
#include "YUtils/YReportMessageDestination.h"
#include "platform/EventLoop.h"
#include "platform/MessageTarget.h"
#include "src/connection/ftp/FTPConnection.h"
#include "src/connection/interface/ConnectionSink.h"
#include "src/connection/session/ILogSink.h"

class Session;

class ConnDriver final : public IConnectionSink, public ILogSink {
  public:
    // An FTPConnection of its own over the given session services.
    ConnDriver(const ConnOptions& options, ISessionServices& session, platform::EventLoop& loop);
    // The connection that the runtime session makes and starts.
    ConnDriver(const ConnOptions& options, Session& session, platform::EventLoop& loop);
    ~ConnDriver();
    ConnDriver(const ConnDriver&) = delete;
    ConnDriver& operator=(const ConnDriver&) = delete;

    // False when the connection could not even start.
    bool Start();
    int ExitStatus() const { return failed_ ? 1 : 0; }

    void OnConnectStatus(uint32_t cookie, uint32_t code) override;
    void OnDisconnect(uint32_t cookie, uint32_t code) override;
    void OnOpenDirectory(uint32_t cookie, uint32_t code) override;
    void OnReadDirectory(uint32_t cookie, uint32_t code) override;
    void OnCloseDirectory(uint32_t cookie, uint32_t code) override;
    void OnCreateDirectory(uint32_t, uint32_t code) override { StepDone(code); }
    void OnChangeDirectory(uint32_t, uint32_t code) override { StepDone(code); }
    void OnGetCurrentDirectory(uint32_t cookie, uint32_t code, const char* path) override;
    void OnRemoveDirectory(uint32_t, uint32_t code) override { StepDone(code); }
    void OnOpenFile(uint32_t cookie, uint32_t code) override;
    void OnRead(uint32_t cookie, uint32_t code) override;
    void OnWrite(uint32_t cookie, uint32_t code) override;
    void OnCloseFile(uint32_t cookie, uint32_t code) override;
    void OnDeleteFile(uint32_t, uint32_t code) override { StepDone(code); }
    void OnRename(uint32_t, uint32_t code) override { StepDone(code); }
    void OnGetAttributes(uint32_t cookie, uint32_t code, FileAttributes* attributes) override;
    void OnGetSize(uint32_t cookie, uint32_t code, uint32_t low, uint32_t high) override;
    void OnSetPermissions(uint32_t, uint32_t code) override { StepDone(code); }
    void OnAbort(uint32_t, uint32_t code) override { StepDone(code); }
    void OnNoop(uint32_t, uint32_t code) override { StepDone(code); }
    void OnRawReply(uint32_t cookie, uint32_t code, const ReplyLines* lines) override;
    void OnForcedClose(uint32_t) override {}
    void OnSetPermissionsOctal(uint32_t cookie, uint32_t code, const ReplyLines* lines) override;
    void OnLog(uint32_t cookie, const MessageString* messages, int32_t count) override;
    void OnDataConnectionAddress(uint32_t, uint32_t code, const sockaddr_in*) override {
        StepDone(code);
    }
    // The session's lines (its banner) go to the log as status lines.
    void Log(int side, std::string_view text) override;

  private:
    enum class Phase { Connecting, Steps, Quitting, Done };

    // Ends a stuck QUIT.
    class QuitTimer final : public platform::MessageTarget {
      public:
        explicit QuitTimer(ConnDriver& driver) : driver_(driver) {}

      protected:
        void onTimer(uint32_t) override { driver_.Done(); }

      private:
        ConnDriver& driver_;
    };

    // Writes reported warnings into the protocol log.
    class WarningLog final : public YReportMessageDestination {
      public:
        explicit WarningLog(ConnDriver& driver) : driver_(driver) {}
        void Report(IReportMessageParams& message) override;

      private:
        ConnDriver& driver_;
    };

    void Next();
    void RunStep(const ConnStep& step);
    void StepDone(uint32_t code, const std::string& detail = std::string());
    void PrintLines(const ReplyLines* lines);
    void Finish();
    void Done();
    void DrainListing();
    void ReadData();
    void PumpUpload();
    bool OpenLocalFile(const ConnStep& step, uint64_t offset);
    void CloseLocalFile();

    const ConnOptions& options_;
    platform::EventLoop& loop_;
    void OpenLog();

    Session* session_ = nullptr;
    std::unique_ptr<Connection> connection_;
    QuitTimer quitTimer_{*this};
    std::FILE* log_ = nullptr;
    WarningLog warnings_{*this};
    Phase phase_ = Phase::Connecting;
    size_t next_ = 0;
    const ConnStep* step_ = nullptr;
    bool failed_ = false;

    int fd_ = -1;
    uint64_t bytes_ = 0;
    bool uploadEnded_ = false;
    std::vector<char> chunk_;
    size_t chunkUsed_ = 0;
    size_t listed_ = 0;
};
