#pragma once
// A server's last reply as the user may be shown it.

#include <string>

class Connection;
class SecretList;

// The connection's last reply with `secrets` masked (a server may echo a password it was sent)
// and its control characters escaped; empty without a connection.
std::string ShownLastReply(Connection* connection, const SecretList& secrets);
