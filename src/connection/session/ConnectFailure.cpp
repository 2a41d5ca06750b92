#include "src/connection/session/ConnectFailure.h"

#include "YUtils/AsciiText.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/interface/ShownReply.h"
#include "src/connection/session/Session.h"
#include "src/util/FormatErrorText.h"
#include "src/util/ResultCodes.h"

namespace {

// The cause in words, for after "Could not connect to ...: "; `aboutName` when it concerns the
// host name, which then stands without its port. Empty for a cancel and for a failure that was
// told already.
std::string Cause(uint32_t status, bool& aboutName) {
    aboutName = false;
    switch (status) {
        case platform::kErrHostNotFound:
            aboutName = true;
            return "the host name does not exist.";
        case platform::kErrNoData:
            aboutName = true;
            return "the host name has no IPv4 address.";
        case platform::kErrConnectionRefused:
            return "connection refused.";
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
            return text;
        }
    }
}

// A socket error: the connection to the first host on the way failed, not a step past it.
bool IsSocketError(uint32_t status) {
    return status >= 10000 && status < 12000;
}

bool IsErrorReply(std::string_view reply) {
    return !reply.empty() && (reply.front() == '4' || reply.front() == '5');
}

}  // namespace

std::string DescribeConnectFailure(uint32_t status, std::string_view host, uint16_t port) {
    bool aboutName = false;
    const std::string cause = Cause(status, aboutName);
    if (cause.empty()) {
        return {};
    }
    // The connection trims the session's host the same way before it connects.
    const std::string name(TrimAsciiSpace(host));
    return "Could not connect to " + (aboutName ? name : name + " port " + std::to_string(port)) +
           ": " + cause;
}

std::string DescribeFirewallConnectFailure(uint32_t status, std::string_view host, uint16_t port,
                                           std::string_view firewall, std::string_view reply) {
    bool aboutName = false;
    std::string cause = Cause(status, aboutName);
    if (cause.empty()) {
        return {};
    }
    if (IsSocketError(status)) {
        return "Could not connect to " + std::string(firewall) + ": " + cause;
    }
    // Past the firewall: in its own words where it gave an error reply.
    if (IsErrorReply(reply)) {
        cause = reply;
    } else if (status == KMQ_E_NOT_CONNECTED) {
        cause = "it closed the connection.";
    }
    return "Could not connect to " + std::string(TrimAsciiSpace(host)) + " port " +
           std::to_string(port) + " through " + std::string(firewall) + ": " + cause;
}

std::string DescribeSessionFirewallConnectFailure(Session& session, uint32_t status,
                                                  Connection* connection,
                                                  const SecretList& secrets) {
    const std::string firewall = session.FirewallShownName();
    if (firewall.empty()) {
        return {};
    }
    return DescribeFirewallConnectFailure(status, session.GetHostAddress(), session.GetHostPort(),
                                          firewall, ShownLastReply(connection, secrets));
}
