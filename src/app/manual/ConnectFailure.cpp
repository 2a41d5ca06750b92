#include "src/app/manual/ConnectFailure.h"

#include "YUtils/AsciiText.h"
#include "platform/ErrorNumbers.h"
#include "src/util/FormatErrorText.h"
#include "src/util/ResultCodes.h"

std::string DescribeConnectFailure(uint32_t status, std::string_view host, uint16_t port) {
    // The connection trims the session's host the same way before it connects.
    const std::string name(TrimAsciiSpace(host));
    const std::string where = name + " port " + std::to_string(port);
    switch (status) {
        case platform::kErrHostNotFound:
            return "Could not connect to " + name + ": the host name does not exist.";
        case platform::kErrNoData:
            return "Could not connect to " + name + ": the host name has no IPv4 address.";
        case platform::kErrConnectionRefused:
            return "Could not connect to " + where + ": connection refused.";
        case 0:
        case KMQ_E_CANCELLED:
        case KMQ_E_CONNECT_REPORTED:  // told already, in its own words
            return {};
        default: {
            // Otherwise the code's own words: without them a failing run would end with the
            // bare number on stderr (a reply time-out, a lookup that failed for the moment).
            std::string text;
            FormatErrorText(status, text);
            while (!text.empty() &&
                   (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
                text.pop_back();
            }
            return text.empty() ? std::string() : "Could not connect to " + where + ": " + text;
        }
    }
}
