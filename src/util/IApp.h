#pragma once
// The application's services to the layers below it. The application object implements it and
// hands itself to the objects it makes; it also registers itself with SetAppInterface() at
// start-up for the places that look it up instead (the profile sections among them).

#include <cstdint>
#include <map>
#include <string>

class GlobalConfiguration;
class SessionConfiguration;
class ConnectionConfiguration;
class NetworkConnectionManager;
class Session;
class IPrompts;
class FileTypeManager;

class IApp {
  public:
    // Folder of the program file, with its trailing "/".
    virtual std::string GetAppDirectory() = 0;
    // "Brevant".
    virtual std::string GetAppName() = 0;
    // Folder that holds the session database; empty when unknown.
    virtual std::string GetConfigurationPath() = 0;
    virtual GlobalConfiguration& GetConfiguration() = 0;
    // Machine policy "Disable Passwords"; 0 when it cannot be read.
    virtual uint32_t ArePasswordsDisabled() = 0;
    virtual ConnectionConfiguration* CreateProtocolConfiguration(
        const std::string& protocolName, SessionConfiguration& configuration,
        const std::map<std::string, std::string>& values) = 0;
    // Always true here: prompts go to the console and command-line defaults apply.
    virtual bool IsCommandLine() = 0;
    // Registry path (below the current user's root) of a profile section:
    // "Software\<company>\Brevant\<section>".
    virtual std::string GetSectionKey(const std::string& section) = 0;
    virtual NetworkConnectionManager* CreateConnectionManager(const std::string& protocolName,
                                                              Session& session) = 0;
    virtual void ReleaseConnectionManager(const std::string& protocolName,
                                          NetworkConnectionManager* manager) = 0;
    // "brevcmd".
    virtual std::string GetProgramName() = 0;
    // Machine-wide policies from the machine hive's "<profile>\Global"; false when unreadable.
    virtual bool GetGlobalPolicyString(const std::string& name, std::string& out) = 0;
    virtual bool GetGlobalPolicyDword(const std::string& name, uint32_t& out) = 0;
    // False under /NoPrompt.
    virtual bool CanPrompt() = 0;
    // True while questions must wait (a transfer then polls until they may be asked).
    virtual bool ArePromptsPostponed() = 0;
    // The questions to the user; null where nobody can be asked.
    virtual IPrompts* GetPrompts() = 0;
    // The file-type table; null when it could not be loaded.
    virtual FileTypeManager* GetFileTypes() const = 0;
    // The working directory when the program started; relative local paths resolve against it.
    virtual const std::string& GetStartDirectory() const = 0;

  protected:
    ~IApp() = default;
};

// Null until the application registers itself.
IApp* GetAppInterface();
void SetAppInterface(IApp* app);
