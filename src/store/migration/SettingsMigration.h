#pragma once
// Moving a user of the Brevant family over to Ferrowyn: the family's registry settings (file
// types, global settings, recent files) are copied into the new product's key and the session
// database files into the new product's folder. A one-shot, interactive procedure: what it tells
// and asks goes through MigrationPrompts. Nothing runs it at start-up.

#include <optional>
#include <string>

class MigrationPrompts {
  public:
    enum class Icon { Information, Exclamation };

    virtual ~MigrationPrompts() = default;
    virtual void Tell(const std::string& text, Icon icon) = 0;
    // The folder the user picked, or nullopt when the picker was cancelled.
    virtual std::optional<std::string> ChooseFolder(const std::string& title,
                                                    const std::string& startFolder) = 0;
};

// The Brevant family's key under the current user: "Software\Zandrell\Brevant" when the machine
// has "SOFTWARE\Zandrell\Brevant", otherwise "Software\Zandrell Technologies\Brevant".
std::string OldSettingsKey();

// Copies the old key's values and its "File Types", "Global" and "Recent File List" subkeys into
// `newKey` (both under the current user). When `newDatabasePath` is not empty it becomes the new
// key's "Global\Session Database Path". False when a key cannot be opened or made, or a copy fails.
bool CopyRegistrySettings(const std::string& oldKey, const std::string& newKey,
                          const std::string& newDatabasePath);

// The whole procedure into `newKey`, the running application's registry base. True when every
// step succeeded; the registry changes are written back before it returns.
bool MigrateToFerrowyn(const std::string& newKey, MigrationPrompts& prompts);
