#pragma once
// The steps of an ftpdrive run, read from the command line.

#include <cstdint>
#include <string>
#include <vector>

struct FtpStep {
    std::string verb;
    std::vector<std::string> args;
};

struct FtpOptions {
    std::string host;
    uint16_t port = 21;
    std::string user = "anonymous";
    std::string password = "ftpdrive@";
    bool active = false;
    int32_t timeoutSeconds = 30;
    int32_t receiveBufferSize = -1;
    int32_t sendBufferSize = -1;
    // Bounds of a listing; 0 keeps the engine's own.
    uint64_t listingBytes = 0;
    size_t listingLines = 0;
    // Protocol log destination; empty for none.
    std::string logPath;
    std::vector<FtpStep> steps;
};

// Reads "[options] HOST PORT STEP...". False with a message in error.
bool ParseFtpOptions(int argc, char** argv, FtpOptions& options, std::string& error);

// The usage text.
const char* FtpUsage();
