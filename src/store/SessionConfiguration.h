#pragma once
// Every stored value of one session: where and how to connect, the login, the start folders,
// the session's own overrides of global transfer settings, the restart record of an interrupted
// transfer, the GUI client's layout (carried through unchanged) and the connection protocol's
// settings. Filled from a URL or bare host name (SetFromURL), from a stored session key, or as a
// copy of another configuration. The password and account stay in secure strings in memory and
// are stored only scrambled.
//
// SetFromURL is defined with the connection layer's URL reader (src/connection/session); only
// callers at that layer or above use it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "YUtils/YString.h"
#include "src/store/SessionObject.h"
#include "src/util/profile/ProfileListViewState.h"
#include "src/util/profile/ProfileTriple.h"
#include "src/util/profile/ProfileWindowPlacement.h"

class ConnectionConfiguration;
class IApp;
struct SessionValues;

// "flags,show command,left,top,right,bottom"; parsing starts from an all-zero placement of length
// 44 and fills what matches.
WindowPlacement ParseWindowPlacementText(std::string_view text);
std::string FormatWindowPlacementText(const WindowPlacement& placement);

class SessionConfiguration : public SessionObject {
  public:
    using StringMap = std::map<std::string, std::string>;

    // `app` gives the global defaults, the protocol configuration, the session database and the
    // password policy; null where there is no application (built-in defaults, no protocol
    // configuration, no database). Not owned; copies share it.
    // Every value at its default; adHoc is 1 for a configuration built from the command line.
    explicit SessionConfiguration(IApp* app, int32_t adHoc = 0);
    // Every value of a stored session key; missing values take their defaults.
    SessionConfiguration(IApp* app, const SessionValues& key);
    SessionConfiguration(const SessionConfiguration& other);
    SessionConfiguration& operator=(const SessionConfiguration& other);
    ~SessionConfiguration() override;

    // An ftp URL or a bare host name. transferType receives the URL's ";type=" choice, -1 when
    // none. On failure the error text says why and no value changes.
    bool SetFromURL(std::string_view text, int32_t* transferType);
    // The session stored under the session path; false with the error text on failure.
    bool LoadFromDatabase(std::string_view sessionPath);
    // The session path of this configuration's own key; empty when unknown.
    std::string GetSessionPath() const;
    // Writes every value into the key record (creating what is absent; other values stay).
    void Save(SessionValues& key) const;
    // The values a stored session lacks only when damage took them: those that every save
    // writes and that the loader has no rule for the absence of (stores of earlier versions
    // lack those). With `complete`, all that a save writes (a session holding "Transfer Restart
    // Parameters" was written by such a save, and one that lost others to damage lost these).
    static std::vector<std::string_view> AlwaysStoredValues(bool complete);

    // "anonymous" or "ftp" in any case.
    bool IsAnonymous() const;
    const std::string& GetErrorText() const { return errorText_; }
    void SetIdentityFile(std::string_view path);
    uint16_t GetHostPort() const { return hostPort; }
    void SetId(int32_t id);
    int32_t SetProtocolId(std::string_view id);

    int32_t IsAdHoc() const { return adHoc_; }
    const StringMap& GetConnectionSettings() const { return connectionSettings_; }
    ConnectionConfiguration* GetConnectionConfiguration() const { return protocolConfig_.get(); }

    // The child key "Connection Configuration" of a stored session into the map (emptied first).
    static void LoadConnectionSettings(const SessionValues& key, StringMap& settings);
    // Each pair as an 'S' value of the child key, which is created when absent.
    static void SaveConnectionSettings(SessionValues& key, const StringMap& settings);

    // ---- The values, in stored order ----
    int32_t operatingSystem = 0;
    std::string timeZone;
    std::string hostAddress;
    uint16_t hostPort = 21;
    int32_t useFirewall = 0;
    std::string description;
    std::string userName = "anonymous";
    YString password{true};
    int32_t passwordValid = 0;
    YString account{true};
    std::string initialDirectory;
    int32_t saveLastDirectory = 0;
    std::string lastDirectory;
    std::string initialLocalDirectory;
    std::string defaultDownloadDirectory;
    int32_t fileSystemCase = 0;
    std::string fileCreationMask;
    int32_t useDataConnectionType = 0;
    int32_t dataConnectionType = 2;
    int32_t useDisableDirectoryTreeDetection = 0;
    int32_t disableDirectoryTreeDetection = 0;
    int32_t useVerifyRetrieveFileStatus = 0;
    int32_t verifyRetrieveFileStatus = 1;
    WindowPlacement remoteFramePlacement;
    ProfileTriple remoteExplorerFrameState;
    ProfileListViewState remoteListViewState;
    int32_t listOptions = 0;
    // The old text form of the restart record, read only when the new one is not stored.
    std::string restartParameters;
    // The restart record's stored text; kept as stored until the record itself is read.
    std::string transferRestartParameters;
    std::string connectionProtocolId = "FTP";

  private:
    void CreateProtocolConfiguration();
    void CopyFrom(const SessionConfiguration& other);

    IApp* app_;
    StringMap connectionSettings_;
    std::unique_ptr<ConnectionConfiguration> protocolConfig_;
    int32_t adHoc_ = 0;
    std::string errorText_;
};
