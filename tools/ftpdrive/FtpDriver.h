#pragma once
// Drives one FTP engine through the steps of a script: connect and log in, then each step in
// turn, then QUIT. Each step's outcome goes to stdout as "<step> 0x<code> [detail]"; listing and
// reply lines as "  | <line>"; the protocol log to the --log file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FtpScript.h"
#include "platform/EventLoop.h"
#include "platform/MessageTarget.h"
#include "src/connection/ftp/FTP.h"

class FtpDriver final : public IFTPOwner {
  public:
    FtpDriver(const FtpOptions& options, NetworkConnectionManager* manager,
              platform::EventLoop& loop);
    ~FtpDriver();
    FtpDriver(const FtpDriver&) = delete;
    FtpDriver& operator=(const FtpDriver&) = delete;

    // False when the connection could not even start.
    bool Start();
    // 0 when every step succeeded.
    int ExitStatus() const { return failed_ ? 1 : 0; }

    void OnGreeting(uint32_t code, const char* zone) override;
    void OnControlClosed(uint32_t code) override;
    void OnStructureReply(uint32_t code) override {}
    void OnModeReply(uint32_t code) override {}
    void OnLoginReply(uint32_t code) override;
    void OnRenameReply(uint32_t code) override { StepDone(code); }
    void OnMakeDirectoryReply(uint32_t code) override { StepDone(code); }
    void OnListStarted(uint32_t code) override;
    void OnListData(uint32_t code) override;
    void OnListDone(uint32_t code) override;
    void OnRemoveDirectoryReply(uint32_t code) override { StepDone(code); }
    void OnChangeDirectoryReply(uint32_t code) override { StepDone(code); }
    void OnPrintWorkingDirectoryReply(uint32_t code, const char* path) override;
    void OnTransferStarted(uint32_t code) override;
    void OnDataReadable(uint32_t code) override;
    void OnDataWritable(uint32_t code) override;
    void OnDeleteReply(uint32_t code) override { StepDone(code); }
    void OnTransferDone(uint32_t code) override;
    void OnAbortDone(uint32_t code) override;
    void OnStatusLines(const ReplyLines* lines, uint32_t code) override {}
    void OnFileInfoLines(std::vector<QualifiedString>* lines, uint32_t code) override;
    void OnSiteReply(const ReplyLines* lines, uint32_t code) override {}
    void OnSystemType(int32_t systemType, uint32_t code) override;
    void OnNoopReply(uint32_t code) override { StepDone(code); }
    void OnSizeReply(uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) override;
    void OnRawReply(const ReplyLines* lines, uint32_t code) override;
    void OnServerToServerAddress(uint32_t code, const sockaddr_in* address) override {}
    void OnTransferCommandSent() override {}
    void OnLogMessages(const MessageString* messages, int32_t count) override;

  private:
    enum class Phase { Connecting, User, Password, Steps, Quitting, Done };

    // The "sleep" step: a one-shot timer of the loop, which goes on running meanwhile.
    class Pause final : public platform::MessageTarget {
      public:
        Pause(platform::EventLoop& loop, FtpDriver& driver)
            : MessageTarget(loop), driver_(driver) {}

      protected:
        void onTimer(uint32_t id) override;

      private:
        FtpDriver& driver_;
    };

    void Next();
    void RunStep(const FtpStep& step);
    void StepDone(uint32_t code, const std::string& detail = std::string());
    void Finish();
    void DrainListing();
    void ReadData();
    void PumpUpload();
    void EndTransfer(uint32_t code);
    void CloseFile();
    bool OpenLocalFile();

    const FtpOptions& options_;
    platform::EventLoop& loop_;
    FTP engine_;
    std::FILE* log_ = nullptr;
    Phase phase_ = Phase::Connecting;
    size_t next_ = 0;
    const FtpStep* step_ = nullptr;
    bool failed_ = false;

    // The running transfer.
    int fd_ = -1;
    uint64_t offset_ = 0;
    uint64_t bytes_ = 0;
    uint64_t abortAfter_ = 0;
    bool abortSent_ = false;
    bool uploadEnded_ = false;
    uint32_t transferDoneCode_ = 0xFFFFFFFF;
    std::vector<char> chunk_;
    size_t chunkUsed_ = 0;
    size_t listed_ = 0;
    Pause pause_;
};
