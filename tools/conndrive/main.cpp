// conndrive: runs one FTPConnection against a server through a script of steps, or checks the
// protocol table.

#include <cstdio>
#include <string>

#include "ConnDriver.h"
#include "ConnOptions.h"
#include "DriverApp.h"
#include "DriverSession.h"
#include "ProtocolCheck.h"
#include "YUtils/IHostnameResolver.h"
#include "platform/EventLoop.h"
#include "src/connection/TCPConnectionManager.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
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
    int status = 1;
    {
        DriverApp app;
        ApplySettings(options, app.GetConfiguration());
        YRef<TCPConnectionManager> manager(new TCPConnectionManager(nullptr));
        DriverSession session(options, manager.Get());
        ConnDriver driver(options, session, loop);
        if (driver.Start()) {
            status = loop.run();
        } else {
            status = driver.ExitStatus() != 0 ? driver.ExitStatus() : 1;
        }
        std::fflush(stdout);
    }
    // A lookup still running must not post into the loop once it is gone.
    YSetHostnameResolver(nullptr);
    return status;
}
