// brevcmd: runs the one operation that its command line names.

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "YUtils/IHostnameResolver.h"
#include "platform/CrashSignals.h"
#include "platform/EventLoop.h"
#include "platform/Interrupt.h"
#include "src/app/BrevantApp.h"
#include "src/app/CommandLineEcho.h"
#include "src/app/ExitStatus.h"
#include "src/app/SettingsNotices.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/ConsoleDestination.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportMessageManager.h"
#include "src/util/report/ReportTopics.h"

namespace {

void SetConsoleTopics(ConsoleDestination& console, bool quiet) {
    console.RemoveAllTopics();
    console.AddTopic(kTopicCritical, "CRITICAL");
    console.AddTopic(kTopicWarning, "WARNING");
    // /Q silences the progress and the trace only: a failure is still told.
    if (!quiet) {
        console.AddTopic(kTopicInformation, "INFORMATION");
    }
}

// Room set aside at start and given back when an allocation fails, so that the run can still
// end in order and say why.
std::unique_ptr<char[]> gMemoryReserve;
constexpr size_t kMemoryReserveBytes = 4 * 1024 * 1024;

uint32_t RunApplication(BrevantApp& app, platform::EventLoop& loop, ConsoleDestination& console,
                        int argc, char** argv) {
    const bool started = app.Startup();
    // A settings file that is not one is told before anything else the run says.
    ReportSettingsNotices(stderr);
    if (!started) {
        return 1;
    }
    const bool parsed = app.ProcessCommandLine(argc, argv);
    // Read: from now on nobody else needs to see the passwords it held.
    WipeCommandLineSecrets(argc, argv, app.GetCommandLineOptions());
    if (!parsed) {
        return 1;
    }
    SetConsoleTopics(console, app.GetCommandLineOptions().quiet);
    if (app.GetConfigurationPath().empty()) {
        ReportCode(kTopicCritical, KMQ_E_NO_CONFIG_PATH);
        ReportResultCode(KMQ_E_NO_CONFIG_PATH);
        app.CloseLogFile();
        return KMQ_E_NO_CONFIG_PATH;
    }
    if (app.InitInstance()) {
        const int code = loop.run();
        (void)code;  // the status word is the result
    }
    const uint32_t status = app.ExitInstance();
    return app.InitFailed() && status == 0 ? 1 : status;
}

uint32_t RunUntilOutOfMemory(BrevantApp& app, platform::EventLoop& loop,
                             ConsoleDestination& console, int argc, char** argv) {
    try {
        return RunApplication(app, loop, console, argc, argv);
    } catch (const std::bad_alloc&) {
        // Wherever it failed, the run ends as out of memory; the loop is not run again.
        gMemoryReserve.reset();
        return app.EndOutOfMemory();
    }
}

int Main(int argc, char** argv) {
    // Before anything reads a password: no core of this process ever holds one.
    platform::forbidCoreDumps();
    // A write past the file-size limit then fails with EFBIG and is told like a full disk,
    // instead of the signal ending the run silently with the partial file looking new.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::EventLoop loop;
    if (!loop.valid()) {
        std::fputs("brevcmd: cannot start the event loop\n", stderr);
        return 1;
    }
    BrevantApp& app = GetApplication();
    SetAppInterface(&app);
    platform::installInterruptHandler(loop, [&app](platform::InterruptKind kind) {
        if (kind == platform::InterruptKind::CtrlC) {
            app.CancelOperations();
        } else {
            app.EndOperations();
        }
    });

    ReportMessageManager& router = ReportMessageManager::Instance();
    ConsoleDestination console;
    SetConsoleTopics(console, false);
    router.AddDestination(&console);

    gMemoryReserve.reset(new (std::nothrow) char[kMemoryReserveBytes]);
    const uint32_t result = RunUntilOutOfMemory(app, loop, console, argc, argv);
    router.RemoveDestination(&console);
    // The run's status stays the operation's, whatever happened to the settings (saved and told
    // when the run ended).
    ReportSettingsNotices(stderr);
    platform::uninstallInterruptHandler();
    // A lookup still running must not post into the loop once it is gone.
    YSetHostnameResolver(nullptr);
    SetAppInterface(nullptr);
    return ExitStatusFromResult(result);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        // Even ending in order took memory that was not there: the two lines by hand.
        static constexpr char kText[] = "Not enough memory.\nResult code 0xE0000002.\n";
        (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
        return ExitStatusFromResult(KMQ_E_OUTOFMEMORY);
    }
}
