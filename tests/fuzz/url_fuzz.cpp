// Fuzz target: FTP URLs as typed on a command line.

#include <cstdint>
#include <string>

#include "src/connection/session/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t scheme = 0;
    std::string host, path, user, password;
    uint16_t port = 0;
    int32_t type = 0;
    ParseFTPURL(text, "guest@", scheme, host, port, path, user, password, type);
    IsURL(text);
    return 0;
}
