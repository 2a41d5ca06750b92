#pragma once
// A server's reply as the user may be shown it.

#include <cstdint>
#include <string>

class Connection;
class SecretList;

// `reply` with `secrets` masked (a server may echo a password it was sent) and its control
// characters escaped.
std::string ShownReply(std::string reply, const SecretList& secrets);

// The connection's last reply, shown so; empty without a connection.
std::string ShownLastReply(Connection* connection, const SecretList& secrets);

// Why the connection's last command failed, as a report quotes it: the server's reply to it
// (shown as above), or where none answered it, what happened instead: the connection was lost,
// or the command was never sent (the text of `code`).
std::string ShownFailureCause(Connection* connection, uint32_t code, const SecretList& secrets);
