/*
 * Decides whether a host name matches one of several simple patterns and whether it means the
 * local machine. Both tests work on text alone and make no name lookup.
 */
#include "src/util/HostPatterns.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "YUtils/AsciiText.h"

namespace {

bool MatchOne(std::string_view host, std::string_view pattern) {
    if (pattern == "*") {
        return true;
    }
    // The pattern must not be empty here; the caller skips empty ones. "*.lan" matches "ftp.lan"
    // but not "lan", and the size test keeps the substr offset from wrapping below zero.
    if (pattern.front() == '*') {
        std::string_view suffix = pattern.substr(1);
        return host.size() >= suffix.size() &&
               EqualsNoCase(host.substr(host.size() - suffix.size()), suffix);
    }
    // A pattern with a star at both ends was already taken by the branch above, where its last
    // star counts as a plain character.
    if (pattern.back() == '*') {
        std::string_view prefix = pattern.substr(0, pattern.size() - 1);
        return host.size() >= prefix.size() && EqualsNoCase(host.substr(0, prefix.size()), prefix);
    }
    return EqualsNoCase(host, pattern);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool MatchHostPatterns(std::string_view host, const std::vector<std::string>& patterns) {
    if (host.empty()) {
        return false;
    }
    for (const std::string& pattern : patterns) {
        if (!pattern.empty() && MatchOne(host, pattern)) {
            return true;
        }
    }
    return false;
}

bool IsLocalHostName(std::string_view host) {
    while (!host.empty() && IsBlank(host.front())) {
        host.remove_prefix(1);
    }
    while (!host.empty() && IsBlank(host.back())) {
        host.remove_suffix(1);
    }
    if (host.empty()) {
        return false;
    }
    if (EqualsNoCase(host, "localhost")) {
        return true;
    }
    // inet_aton needs a NUL-terminated string, which a string_view does not promise.
    std::string text(host);
    in_addr address{};
    return ::inet_aton(text.c_str(), &address) != 0 && ntohl(address.s_addr) == INADDR_LOOPBACK;
}
