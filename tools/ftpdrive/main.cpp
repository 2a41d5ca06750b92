// ftpdrive: runs the FTP engine against a server through a script of steps.

#include <cstdio>
#include <string>

#include "FtpDriver.h"
#include "FtpScript.h"
#include "platform/EventLoop.h"
#include "src/connection/net/TCPConnectionManager.h"

int main(int argc, char** argv) {
    FtpOptions options;
    std::string error;
    if (!ParseFtpOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "ftpdrive: %s\n%s", error.c_str(), FtpUsage());
        return 2;
    }
    platform::EventLoop loop;
    if (!loop.valid()) {
        std::fprintf(stderr, "ftpdrive: no event loop\n");
        return 2;
    }
    YRef<TCPConnectionManager> manager(new TCPConnectionManager(nullptr));
    // Stays 1 when Start returns false, so a run that never enters the loop does not report
    // success.
    int status = 1;
    {
        // The inner block ends the driver's life while the manager and the loop it was given still
        // exist; the status is declared outside so that it survives.
        FtpDriver driver(options, manager.Get(), loop);
        if (driver.Start()) {
            status = loop.run();
        }
        std::fflush(stdout);
    }
    return status;
}
