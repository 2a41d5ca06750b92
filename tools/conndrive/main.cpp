// conndrive: runs one FTPConnection against a server through a script of steps, or checks the
// protocol table.

#include <cstdio>
#include <string>

#include "ConnDriver.h"
#include "ConnOptions.h"
#include "DriverApp.h"
#include "DriverFirewall.h"
#include "DriverPrompts.h"
#include "DriverSession.h"
#include "ProtocolCheck.h"
#include "YUtils/IHostnameResolver.h"
#include "platform/EventLoop.h"
#include "src/app/prompts/ConsolePrompts.h"
#include "src/connection/net/TCPConnectionManager.h"
#include "src/connection/session/Session.h"
#include "src/store/SessionConfiguration.h"
#include "tools/common/DriverText.h"

namespace {

// Copies the command line's settings into the configuration. Retry attempts, retry delay and
// timeout are optional, and leaving one out keeps the value the configuration already has. The
// prompt and firewall settings are written every time, so an empty firewall host replaces whatever
// was there.
void ApplySettings(const ConnOptions& options, GlobalConfiguration& config) {
    if (options.retryAttempts) {
        config.retryAttempts.SetValue(*options.retryAttempts);
    }
    if (options.retryDelay) {
        config.retryDelay.SetValue(*options.retryDelay);
    }
    if (options.timeout) {
        config.timeout.SetValue(*options.timeout);
    }
    config.alwaysPromptForAuthInfo.SetValue(options.alwaysPrompt ? 1 : 0);
    config.firewallAddress.SetValue(options.firewallHost);
    config.firewallPort.SetValue(options.firewallPort);
    config.firewallType.SetValue(options.firewallType);
}

// The run over a runtime session built from the URL: its protocol object comes from the
// protocol table, its questions go to the --prompt answers.
int RunWithSession(const ConnOptions& options, DriverApp& app, platform::EventLoop& loop) {
    if (!app.UseProtocolTable()) {
        std::printf("protocols 0xE0000001\n");
        return 2;
    }
    DriverPrompts answers(options.answers);
    ConsolePrompts console(app);
    // Both prompt objects exist whichever is chosen, and both are declared before the session, so
    // they are destroyed after it.
    app.SetPrompts(options.consolePrompts ? static_cast<IPrompts*>(&console) : &answers,
                   !options.noPrompt);
    SessionConfiguration configuration(&app, 1);
    int32_t transferType = -1;
    // A URL that does not parse ends the run with status 2, before a session exists.
    if (!configuration.SetFromURL(options.url, &transferType)) {
        std::printf("url %s\n", driver::Printable(configuration.GetErrorText()).c_str());
        return 2;
    }
    std::printf("session %s %u %s type %d\n", driver::Printable(configuration.hostAddress).c_str(),
                static_cast<unsigned>(configuration.hostPort),
                driver::Printable(configuration.userName).c_str(), transferType);
    Session session(configuration, &app);
    ConnDriver driver(options, session, loop);
    // The driver is built from the session and then handed to it here, so this call has to come
    // between building the driver and starting it.
    if (!session.Initialize(&driver)) {
        std::printf("initialize 0xE0000001\n");
        return 1;
    }
    int status = 1;
    if (driver.Start()) {
        status = loop.run();
    } else {
        // A failed start must not look like success: an ExitStatus of 0 becomes 1, and another
        // value is passed on.
        status = driver.ExitStatus() != 0 ? driver.ExitStatus() : 1;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before option parsing, because this mode has its own arguments and needs no event
    // loop.
    if (argc > 1 && std::string(argv[1]) == "protocols") {
        return RunProtocolCheck(argc, argv);
    }
    ConnOptions options;
    std::string error;
    if (!ParseConnOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "conndrive: %s\n%s", error.c_str(), ConnUsage());
        return 2;
    }
    platform::EventLoop loop;
    if (!loop.valid()) {
        std::fprintf(stderr, "conndrive: no event loop\n");
        return 2;
    }
    // The block below ends before the resolver is reset, so the app, session and driver are
    // destroyed while the loop they use still exists. Moving their declarations out of the block
    // would change that order.
    int status = 1;
    {
        DriverApp app;
        ApplySettings(options, app.GetConfiguration());
        if (!options.url.empty()) {
            status = RunWithSession(options, app, loop);
        } else {
            DriverFirewall proxy(options);
            // Declared after the proxy, so this reference to the manager is dropped before the
            // proxy it may point to is destroyed.
            YRef<TCPConnectionManager> manager(new TCPConnectionManager(nullptr));
            if (options.useGenericProxy) {
                manager->SetFirewallUI(&proxy);
            }
            DriverSession session(options, manager.Get());
            ConnDriver driver(options, session, loop);
            if (driver.Start()) {
                // Control stays here until the loop is told to quit, and the value it returns
                // becomes the exit status.
                status = loop.run();
            } else {
                status = driver.ExitStatus() != 0 ? driver.ExitStatus() : 1;
            }
            std::fflush(stdout);
        }
    }
    // A lookup still running must not post into the loop once it is gone.
    YSetHostnameResolver(nullptr);
    return status;
}
