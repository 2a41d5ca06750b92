// xferdrive: downloads one URL into a local folder through the single-server transfer and
// prints how often the transfer's 500 ms tick fired, so a test can see that the tick keeps
// running while data arrives at full speed.
//
//   xferdrive URL FOLDER
//   prints: result 0x%08X bytes N seconds S ticks T longest-gap-ms G

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "YUtils/IHostnameResolver.h"
#include "platform/EventLoop.h"
#include "src/app/manual/TransferItems.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"
#include "src/store/SessionConfiguration.h"
#include "tools/common/DriverText.h"
#include "tools/conndrive/DriverApp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Receives the transfer's callbacks and measures the ticks on a steady clock, which changes to the
// system time cannot disturb. It prints log lines as they come and the summary at completion, then
// stops the loop, so it must be set as the sink before the transfer starts.
class TickCounter final : public ITransferOperationSink {
  public:
    // last_ copies start_, which works because start_ is declared first; the first gap thus counts
    // from construction, not from the start of the transfer.
    explicit TickCounter(platform::EventLoop& loop)
        : loop_(loop), start_(Clock::now()), last_(start_) {}

    void OnStatus(const char*) override {}
    void OnLog(const MessageString* lines, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) {
            // Built from the given length, so the text need not end in a null character.
            const std::string line(lines[i].text, static_cast<size_t>(lines[i].length));
            std::printf("log %s\n", driver::Printable(line).c_str());
        }
    }
    void OnProgress(int32_t) override {}
    // Keeps the largest distance between two ticks: ticks at 500, 1000 and 2600 ms give a longest
    // gap of 1600 ms.
    void OnTick() override {
        const auto now = Clock::now();
        longestGap_ = std::max(longestGap_, now - last_);
        last_ = now;
        ++ticks_;
    }
    int32_t OnWaitForPrompt(int32_t) override { return 0; }
    void OnFiles(const char*, const char*) override {}
    void OnTransferType(int32_t) override {}
    void OnDataPath(int32_t) override {}
    void OnTransferComplete(TransferOperationParameters*, uint32_t result) override {
        const auto now = Clock::now();
        longestGap_ = std::max(longestGap_, now - last_);  // a silent end counts too
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(longestGap_);
        std::printf("result 0x%08" PRIX32 " bytes %" PRId64
                    " seconds %.3f ticks %d "
                    "longest-gap-ms %lld\n",
                    result, bytes_ != nullptr ? bytes_->GetDoneBytes() : 0, seconds, ticks_,
                    static_cast<long long>(gap.count()));
        // Pushes the summary out at once rather than leaving it in the buffer until the process
        // ends.
        std::fflush(stdout);
        status_ = result == 0 ? 0 : 1;
        // Ends loop.run in Run, which then returns status_: 0 for a result of zero, 1 for any
        // other.
        loop_.quit(status_);
    }

    // Not owned. Run sets it once the transfer is initialized; while it is null the summary shows
    // 0 bytes.
    const TransferOperation* bytes_ = nullptr;
    int status_ = 1;

  private:
    platform::EventLoop& loop_;
    Clock::time_point start_;
    Clock::time_point last_;
    Clock::duration longestGap_{};
    int ticks_ = 0;
};

// A failure before the transfer starts prints one line naming the step and returns 2, which keeps
// it apart from a transfer that ran and failed with 1.
int Run(const std::string& url, const std::string& folder, DriverApp& app,
        platform::EventLoop& loop) {
    if (!app.UseProtocolTable()) {
        std::printf("protocols 0xE0000001\n");
        return 2;
    }
    SessionConfiguration configuration(&app, 1);
    int32_t type = -1;
    if (!configuration.SetFromURL(url, &type)) {
        std::printf("url %s\n", driver::Printable(configuration.GetErrorText()).c_str());
        return 2;
    }
    Session session(configuration, &app);
    TickCounter sink(loop);
    if (!session.Initialize(nullptr)) {
        std::printf("initialize 0xE0000001\n");
        return 2;
    }
    std::unique_ptr<FileAttributes> item;
    std::string problem;
    if (!BuildTransferItem(configuration.initialDirectory, &session, folder, item, problem)) {
        std::printf("item %s\n", driver::Printable(problem).c_str());
        return 2;
    }
    // The parameters hold plain pointers to the item, this target and the session. All of them are
    // declared before the transfer, so they are destroyed after it.
    ShellFileObject target(folder);
    TransferOperationParameters params({item.get()}, &target);
    params.sourceSession = &session;
    params.mode = TransferRunMode::DownloadPaths;
    params.overwriteMode = OverwriteMode::Always;
    params.transferType = 2;
    params.saveRestartState = 0;
    SingleServerTransferOperation transfer{TransferEnvironment(&app)};
    if (!transfer.Initialize(params)) {
        std::printf("transfer 0xE0000001\n");
        return 2;
    }
    // The sink and its byte source are both in place before Start, so that no callback finds them
    // missing.
    transfer.SetSink(&sink);
    sink.bytes_ = &transfer;
    transfer.Start();
    loop.run();
    return sink.status_;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xferdrive URL FOLDER\n");
        return 2;
    }
    platform::EventLoop loop;
    if (!loop.valid()) {
        std::fprintf(stderr, "xferdrive: no event loop\n");
        return 2;
    }
    int status = 2;
    {
        // The inner block destroys the application, and with it whatever Run used, before the
        // resolver is reset and while the loop still exists.
        DriverApp app;
        status = Run(argv[1], argv[2], app, loop);
    }
    YSetHostnameResolver(nullptr);
    return status;
}
