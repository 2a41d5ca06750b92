/*
 * Supplies server settings and credentials to the connection, asking for a missing credential
 * through Ask, which uses up a private copy of the answer list.
 */
#include "DriverSession.h"

#include <cstdio>

#include "src/util/ResultCodes.h"

DriverSession::DriverSession(const ConnOptions& options, NetworkConnectionManager* manager)
    : options_(options),
      manager_(manager),
      answers_(options.answers),
      user_(options.user),
      password_(options.password),
      account_(options.account),
      firewallUser_(options.firewallUser),
      firewallPassword_(options.firewallPassword),
      userKnown_(!options.user.empty()),
      passwordKnown_(!options.user.empty()),
      accountKnown_(!options.account.empty()),
      firewallUserKnown_(!options.firewallUser.empty()),
      firewallPasswordKnown_(!options.firewallPassword.empty()) {}

void DriverSession::ForgetCredentials() {
    // The values stay in place and only the flags drop, so the next prompt for user, password or
    // account takes a new answer. Firewall credentials stay known.
    userKnown_ = false;
    passwordKnown_ = false;
    accountKnown_ = false;
}

uint32_t DriverSession::Ask(const char* kind, bool& known, std::string& value) {
    if (known) {
        return 0;
    }
    std::printf("prompt %s\n", kind);
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->first == kind) {
            value = it->second;
            // Each answer serves once: with two "password" entries, the prompt after
            // ForgetCredentials gets the second.
            answers_.erase(it);
            known = true;
            return 0;
        }
    }
    return KMQ_E_CANCELLED;
}

void DriverSession::SetOperatingSystemType(int type) {
    // A type the model refuses falls back to 0.
    if (!os_.SetSystemType(type)) {
        os_.SetSystemType(0);
    }
}

void DriverSession::SetTimeZone(std::string_view name) {
    zone_ = std::string(name);
    if (!os_.SetTimeZone(zone_)) {
        zone_.clear();
    }
}
