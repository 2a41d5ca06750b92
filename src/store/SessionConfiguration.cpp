/*
 * Creates, copies and looks up the values of one session. A new configuration takes its firewall
 * flag and window layout from the global settings, and both construction and copying end by having
 * the application make a protocol configuration from the values already in place. A load by path
 * opens the session database for that call, turns the path into a key id and hands this object
 * over to be filled. Failures are reported through a false result and errorText_, which the
 * setters and the load clear first.
 */
#include "src/store/SessionConfiguration.h"

#include "YUtils/AsciiText.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/session/SessionDatabase.h"
#include "src/util/ConnectionConfiguration.h"
#include "src/util/IApp.h"

WindowPlacement ParseWindowPlacementText(std::string_view text) {
    WindowPlacement placement = ProfileWindowPlacement::Parse(text);
    // The global setting's parser puts the maximised position at (-4, -4); a session's stays 0.
    placement.minPosition = {};
    placement.maxPosition = {};
    return placement;
}

std::string FormatWindowPlacementText(const WindowPlacement& placement) {
    return ProfileWindowPlacement::Format(placement);
}

SessionConfiguration::SessionConfiguration(IApp* app, int32_t adHoc) : app_(app), adHoc_(adHoc) {
    if (app_ != nullptr) {
        const GlobalConfiguration& global = app_->GetConfiguration();
        // A firewall type becomes a plain flag here: type 3 gives 1 and type 0 gives 0. Without an
        // application the member keeps its 0.
        useFirewall = global.firewallType.GetValue() != 0 ? 1 : 0;
        remoteFramePlacement = global.remoteFrameWindowSize.GetValue();
        remoteExplorerFrameState.SetValue(global.remoteExplorerFrameState.GetValue());
        remoteListViewState.AssignLayout(global.remoteListViewState);
    }
    // Runs last because it passes *this to the application, which should find the global defaults
    // already filled in.
    CreateProtocolConfiguration();
}

SessionConfiguration::SessionConfiguration(const SessionConfiguration& other)
    : SessionObject(other), app_(other.app_) {
    CopyFrom(other);
}

SessionConfiguration& SessionConfiguration::operator=(const SessionConfiguration& other) {
    // Without this test a self-assignment would destroy the protocol configuration, and CopyFrom
    // would then find none in `other` and make no new one.
    if (this != &other) {
        protocolConfig_.reset();
        CopyFrom(other);
    }
    return *this;
}

// Defined here, where ConnectionConfiguration is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
SessionConfiguration::~SessionConfiguration() = default;

// Both the copy constructor and the assignment rely on this list, so a member added to the class
// must be added here too or copies silently keep its default or old value.
void SessionConfiguration::CopyFrom(const SessionConfiguration& other) {
    operatingSystem = other.operatingSystem;
    timeZone = other.timeZone;
    hostAddress = other.hostAddress;
    hostPort = other.hostPort;
    useFirewall = other.useFirewall;
    description = other.description;
    userName = other.userName;
    password = other.password;
    passwordValid = other.passwordValid;
    account = other.account;
    initialDirectory = other.initialDirectory;
    saveLastDirectory = other.saveLastDirectory;
    lastDirectory = other.lastDirectory;
    initialLocalDirectory = other.initialLocalDirectory;
    defaultDownloadDirectory = other.defaultDownloadDirectory;
    fileSystemCase = other.fileSystemCase;
    fileCreationMask = other.fileCreationMask;
    useDataConnectionType = other.useDataConnectionType;
    dataConnectionType = other.dataConnectionType;
    useDisableDirectoryTreeDetection = other.useDisableDirectoryTreeDetection;
    disableDirectoryTreeDetection = other.disableDirectoryTreeDetection;
    useVerifyRetrieveFileStatus = other.useVerifyRetrieveFileStatus;
    verifyRetrieveFileStatus = other.verifyRetrieveFileStatus;
    remoteFramePlacement = other.remoteFramePlacement;
    remoteExplorerFrameState = other.remoteExplorerFrameState;
    remoteListViewState = other.remoteListViewState;
    listOptions = other.listOptions;
    restartParameters = other.restartParameters;
    transferRestartParameters = other.transferRestartParameters;
    connectionProtocolId = other.connectionProtocolId;
    SessionObject::operator=(other);
    app_ = other.app_;
    connectionSettings_ = other.connectionSettings_;
    adHoc_ = other.adHoc_;
    // An error belongs to the object it happened on, so the copy starts without one.
    errorText_.clear();
    // Protocol configurations have no copy operation of their own: the copy gets one made
    // afresh from the same protocol and settings.
    if (other.protocolConfig_) {
        // Must follow the copying of app_, connectionProtocolId and connectionSettings_, since the
        // new configuration is made from all three.
        CreateProtocolConfiguration();
    }
}

// Takes ownership of what the application returns. With no application the pointer stays null, and
// GetConnectionConfiguration() returns null.
void SessionConfiguration::CreateProtocolConfiguration() {
    protocolConfig_.reset();
    if (app_ != nullptr) {
        protocolConfig_.reset(
            app_->CreateProtocolConfiguration(connectionProtocolId, *this, connectionSettings_));
    }
}

bool SessionConfiguration::IsAnonymous() const {
    return EqualsNoCase(userName, "anonymous") || EqualsNoCase(userName, "ftp");
}

void SessionConfiguration::SetIdentityFile(std::string_view path) {
    errorText_.clear();
    // Only a protocol's own configuration uses an identity file; the built-in FTP protocol has
    // none, and protocol configurations offer no operation for it yet.
    (void)path;
}

void SessionConfiguration::SetId(int32_t id) {
    errorText_.clear();
    // The two ids are set together, so the present parent is passed back unchanged.
    SetKeyIds(id, GetParentId());
}

int32_t SessionConfiguration::SetProtocolId(std::string_view id) {
    errorText_.clear();
    protocolConfig_.reset();
    // Stored before the rebuild, which reads the id from this member. The connection settings stay
    // as they were.
    connectionProtocolId.assign(id);
    CreateProtocolConfiguration();
    return 1;
}

bool SessionConfiguration::LoadFromDatabase(std::string_view sessionPath) {
    errorText_.clear();
    SessionDatabase database(app_);
    if (!database.IsOpen()) {
        errorText_ = database.GetErrorText();
        return false;
    }
    // Id 0 means that no session was found; the reason is left to FindSession, which gets
    // errorText_ to fill.
    const uint32_t id = database.FindSession(sessionPath, errorText_);
    if (id == 0) {
        return false;
    }
    // Fills this object directly, so when the host check below fails the loaded values stay in it
    // although the result is false.
    database.LoadSessionConfiguration(id, *this);
    // A session that damage left without its host has nowhere to connect to ("" is no host).
    if (hostAddress.empty()) {
        errorText_ =
            "'" + std::string(sessionPath) + "' has no host address in the session database.";
        return false;
    }
    return true;
}

std::string SessionConfiguration::GetSessionPath() const {
    // Key id 0 stands for a configuration without a stored key, so the database need not be
    // opened.
    if (GetId() == 0) {
        return {};
    }
    SessionDatabase database(app_);
    return database.IsOpen() ? database.GetSessionPath(static_cast<uint32_t>(GetId()))
                             : std::string();
}
