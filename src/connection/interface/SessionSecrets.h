#pragma once
// The secrets of a session's credentials that a server may echo back: its password, account and
// firewall password.

class ISessionServices;
class SecretList;

void AddSessionSecrets(ISessionServices& session, SecretList& secrets);
