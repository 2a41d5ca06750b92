#pragma once
// Puts back what damage took from the structure of a session database, from what the other
// records still say, so that one lost record costs no session and the database stays writable:
// - a key record that children still name (the root folder "FTP Sites", a folder, a session)
//   comes back with its id, and with its name and parent when its check mends them (one flipped
//   bit); a name is never taken from bytes that fail their check. Else "FTP Sites" is the lost
//   key holding "MPTP", or the lowest one no folder lists that holds no session's settings;
//   another key goes where an order list names it (else under "FTP Sites") as "Recovered folder
//   <id>" or "Recovered session <id>", which a warning names; so does a key record that a newer
//   one of the same parent and name shadows (found only by its id);
// - a key that cannot be put back is told in a warning, with the advice to restore the files;
// - with nothing left that can be "FTP Sites" (a file cut short) an empty one is made, with a
//   warning;
// - a key without "Is Folder" that holds items (keys other than "Connection Configuration", or
//   order lists) is a folder again.
// The store's own root and its id counter are put back by the store itself (CTCTreeRegistry).

#include <string>

class CTCTreeRegistry;
struct StoreFailure;

// `store` is open for writing. False when the repair could not be written or left a key out;
// what it put back is warned about either way.
bool RepairSessionStructure(CTCTreeRegistry& store);

// Opens the database at `path` for writing without waiting for other users, repairs it and closes
// it: what a reader does, which cannot write. False when it could not, with why in `failure`.
bool RepairSessionStructureAt(const std::string& path, StoreFailure* failure = nullptr);
