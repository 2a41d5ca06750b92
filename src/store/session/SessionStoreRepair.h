#pragma once
// Puts back what damage took from the structure of a session database, from what the other
// records still say, so that one lost record costs no session and the database stays writable:
// - a key record that children still name (the root folder "FTP Sites", a folder) comes back with
//   its id, and with its name and parent as its damaged bytes still tell them; else "FTP Sites"
//   is the one holding "MPTP", and another folder goes where an order list names it (else under
//   "FTP Sites") as "Recovered folder <id>";
// - a key without "Is Folder" that holds items (keys other than "Connection Configuration", or
//   order lists) is a folder again.
// The store's own root and its id counter are put back by the store itself (CTCTreeRegistry).

#include <string>

class CTCTreeRegistry;

// `store` is open for writing. False when the repair could not be written.
bool RepairSessionStructure(CTCTreeRegistry& store);

// Opens the database at `path` for writing without waiting for other users, repairs it and closes
// it: what a reader does, which cannot write. False when it could not.
bool RepairSessionStructureAt(const std::string& path);
