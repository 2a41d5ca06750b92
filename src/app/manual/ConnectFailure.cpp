#include "src/app/manual/ConnectFailure.h"

#include "YUtils/AsciiText.h"
#include "platform/ErrorNumbers.h"

std::string DescribeConnectFailure(uint32_t status, std::string_view host, uint16_t port) {
    // The connection trims the session's host the same way before it connects.
    const std::string name(TrimAsciiSpace(host));
    switch (status) {
        case platform::kErrHostNotFound:
            return "Could not connect to " + name + ": the host name does not exist.";
        case platform::kErrConnectionRefused:
            return "Could not connect to " + name + " port " + std::to_string(port) +
                   ": connection refused.";
        default:
            return {};
    }
}
