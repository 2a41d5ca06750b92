/*
 * Copies a session's secrets into the list used for masking, then wipes each temporary string.
 */
#include "src/connection/interface/SessionSecrets.h"

#include <cstring>
#include <string>

#include "src/connection/interface/ISessionServices.h"
#include "src/util/SecretList.h"

namespace {

void AddWiped(SecretList& secrets, std::string secret) {
    secrets.Add(secret);
    // explicit_bzero is used because an ordinary clear of a dying string may be optimised away.
    explicit_bzero(secret.data(), secret.size());
}

}  // namespace

void AddSessionSecrets(ISessionServices& session, SecretList& secrets) {
    AddWiped(secrets, session.GetPassword());
    AddWiped(secrets, session.GetAccount());
    AddWiped(secrets, session.GetFirewallPassword());
}
