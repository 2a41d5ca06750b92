#pragma once
// Copying the old product's session database files into the new product's folder.

#include <string>

// The new product's database in `targetFolder`: that folder followed by "/Ferrowyn".
std::string MigratedDatabasePath(const std::string& targetFolder);

// Copies `oldDatabasePath` + ".dat" and ".idx" to the new product's database in `targetFolder`.
// A new database already holding the same bytes counts as copied and is left alone. Otherwise
// each existing new file is first kept as the same name + ".bak"; a backup already there is never
// replaced, and then nothing is copied. The copies appear whole or not at all and never replace a
// file; when one cannot be made, the copy made before it is removed and the backups are put back.
// True when the new database holds the old one's files.
bool CopyDatabaseFiles(const std::string& oldDatabasePath, const std::string& targetFolder);
