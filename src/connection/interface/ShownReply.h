#pragma once
// A server's reply as the user may be shown it.

#include <string>

class Connection;
class SecretList;

// `reply` with `secrets` masked (a server may echo a password it was sent) and its control
// characters escaped.
std::string ShownReply(std::string reply, const SecretList& secrets);

// The connection's last reply, shown so; empty without a connection.
std::string ShownLastReply(Connection* connection, const SecretList& secrets);
