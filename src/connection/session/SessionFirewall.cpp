// The session's firewall decisions: whether this host goes through the firewall, the answers to
// the proxy sockets, and the log line that names the firewall.

#include "YUtils/AsciiText.h"
#include "src/connection/interface/ConnectionSink.h"
#include "src/connection/session/Session.h"
#include "src/connection/session/SessionGlobals.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/FirewallTypeName.h"
#include "src/util/HostPatterns.h"

namespace {

constexpr int32_t kFirewallSocks = 1;
// The FTP-level logins, "OPEN host" to "USER user@host login".
constexpr int32_t kFirewallOpenHost = 2;
constexpr int32_t kFirewallLastFtp = 6;
constexpr int32_t kLogStatus = 4;

}  // namespace

// The session's own switch comes first, then the host exclusions, then the global switch. True
// implies that the global settings exist, which the other methods here rely on when they use the
// pointer unchecked.
bool Session::UseFirewall() {
    if (configuration_.useFirewall == 0) {
        return false;
    }
    const GlobalConfiguration* global = GetGlobalConfiguration();
    if (global == nullptr || MatchHostPatterns(configuration_.hostAddress,
                                               global->firewallDomainExclusionList.GetValues())) {
        return false;
    }
    return global->useFirewall.GetValue() != 0;
}

std::string Session::FirewallShownName() {
    if (!UseFirewall()) {
        return {};
    }
    const GlobalConfiguration* global = GetGlobalConfiguration();
    const int32_t type = global->firewallType.GetValue();
    // Type 1 is SOCKS, 2 to 6 are FTP proxies, and a type outside 1 to 6 gets the neutral wording.
    // Type 3 with the address " proxy1 " and port 2121 gives "the FTP proxy proxy1 port 2121".
    const char* kind = type == kFirewallSocks ? "the SOCKS firewall "
                       : type >= kFirewallOpenHost && type <= kFirewallLastFtp ? "the FTP proxy "
                                                                               : "the firewall ";
    return kind + std::string(TrimAsciiSpace(global->firewallAddress.GetValue())) + " port " +
           std::to_string(global->firewallPort.GetValue());
}

// Only SOCKS is named here. The FTP proxies answer "None" although UseFirewall() is true, as their
// logins are made with FTP commands and not by the socket. A SOCKS version other than 4, 5 or 6
// gives "None" too.
YString Session::GetType() {
    const GlobalConfiguration* global = GetGlobalConfiguration();
    if (UseFirewall() && global->firewallType.GetValue() == kFirewallSocks) {
        switch (global->firewallVersion.GetValue()) {
            case 4:
                return YString("SOCKSv4");
            case 5:
                return YString("SOCKSv5");
            case 6:
                return YString("SOCKSv5_USERPASS");
            default:
                break;
        }
    }
    return YString("None");
}

YString Session::GetHost() {
    if (!UseFirewall()) {
        return YString();
    }
    return YString(std::string_view(GetGlobalConfiguration()->firewallAddress.GetValue()));
}

uint16_t Session::GetPort() {
    if (!UseFirewall()) {
        return 0;
    }
    return static_cast<uint16_t>(GetGlobalConfiguration()->firewallPort.GetValue());
}

// True means that a firewall is in use, not that a name is known: firewallUser_ may be empty.
// GetPassword() answers in the same way.
bool Session::GetUser(IString& user) {
    if (!UseFirewall()) {
        return false;
    }
    user.Assign(static_cast<const char*>(firewallUser_), firewallUser_.GetLength(), false);
    return true;
}

bool Session::GetPassword(IString& password) {
    if (!UseFirewall()) {
        return false;
    }
    password.Assign(static_cast<const char*>(firewallPassword_), firewallPassword_.GetLength(),
                    true);
    return true;
}

void Session::LogFirewall(IConnectionSink* sink) {
    if (sink == nullptr || !UseFirewall()) {
        return;
    }
    const GlobalConfiguration* global = GetGlobalConfiguration();
    // Names the type, version, address and port but not the firewall's user or password, as this
    // line goes to the log.
    const std::string text =
        "Initializing Firewall[" +
        GetFirewallTypeName(global->firewallType.GetValue(), global->firewallVersion.GetValue()) +
        "]: " + global->firewallAddress.GetValue() + ":" +
        std::to_string(global->firewallPort.GetValue());
    MessageString record;
    // The record only points into `text`, so `text` must stay alive and unchanged until OnLog
    // returns.
    record.text = text.c_str();
    record.length = static_cast<int32_t>(text.size());
    record.kind = kLogStatus;
    sink->OnLog(0, &record, 1);
}
