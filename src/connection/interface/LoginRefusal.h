#pragma once
// How every operation tells that the server refused the login: in the server's own words.

#include <cstdint>
#include <string>

class Connection;
class SecretList;

// Whether a connect status is the server's refusal of the user name or the password.
bool IsLoginRefusal(uint32_t status);

// The line that tells the refusal, quoting the reply that refused the login last (see
// ShownReply), or giving the reason why this side stopped the login itself.
std::string LoginRefusalText(Connection* connection, const SecretList& secrets);
