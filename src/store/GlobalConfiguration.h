#pragma once
// The values of the profile section "Global": settings shared by all sessions, and the GUI
// client's layout and display values, which this program carries through unchanged. Loaded at
// construction; Save() writes back what the run changed and what the hive lacked, except the
// values the command line forced for this run and the few display values never written, and then
// the saved synchronize profile kept in the section's key "Quick Synchronize".

#include <cstdint>
#include <string>

#include "src/store/SynchronizeProfile.h"
#include "src/util/profile/ProfileListViewState.h"
#include "src/util/profile/ProfileNamedPair.h"
#include "src/util/profile/ProfileNumber.h"
#include "src/util/profile/ProfileSection.h"
#include "src/util/profile/ProfileString.h"
#include "src/util/profile/ProfileStringArray.h"
#include "src/util/profile/ProfileTriple.h"
#include "src/util/profile/ProfileWindowPlacement.h"

class IApp;

class GlobalConfiguration {
  public:
    // Loads from the "Global" section of `app`. The application also names the default session
    // database's folder; null: the built-in names and no configuration folder. Not owned.
    explicit GlobalConfiguration(IApp* app);
    // Loads from the given section (tests, tools).
    GlobalConfiguration(IApp* app, const ProfileSection& section);

    void Save();

    // "Anonymous Password", or the login name followed by "@" when it is empty.
    std::string GetAnonymousPassword() const;

    // The database path becomes `folder` joined with the stored path's file name (or the
    // application name when none is stored); an overridden path is not written back.
    void SetSessionDatabasePath(const std::string& folder, bool overridden);

    // Values the command line forces for this run; they are never written back.
    void OverrideTransferType(int32_t type);
    void OverrideOverwriteAction(int32_t action);
    void OverrideLog(int32_t enable, const std::string& path);
    void OverrideRetry(int32_t attempts, int32_t delaySeconds);

    bool IsSessionDatabasePathOverridden() const { return sessionDatabasePathOverridden_; }
    // The session database's per-user default below the application-data folder, which a first
    // run makes; empty when there is no such folder.
    static std::string DefaultSessionDatabasePath(IApp* app);
    bool IsTransferTypeOverridden() const { return transferTypeOverridden_; }
    bool IsOverwriteActionOverridden() const { return overwriteActionOverridden_; }
    bool IsLogOverridden() const { return logOverridden_; }
    bool IsRetryOverridden() const { return retryOverridden_; }

    const ProfileSection& GetSection() const { return section_; }

    // One member per key, in load order.
    ProfileString sessionDatabasePath;
    ProfileInt transferType;
    ProfileInt overwriteAction;
    ProfileString anonymousPassword;
    ProfileInt enableLogFile;
    ProfileString logFile;
    ProfileString filePermissions;
    ProfileString directoryPermissions;
    ProfileInt timeout;
    ProfileInt logBufferSize;
    ProfileString initialLocalFolder;
    ProfileString lastLocalDirectory;
    ProfileString cacheDirectory;
    ProfileString defaultDownloadDirectory;
    ProfileString downloadDirectory;
    ProfileInt receiveBufferSize;
    ProfileInt sendBufferSize;
    ProfileInt newSessionUsesWizard;
    ProfileInt enableTransferLog;
    ProfileInt moveFilesToRecycleBin;
    ProfileInt remoteEditUploadAction;
    ProfileInt remoteEditUploadOnModify;
    ProfileInt keepAlive;
    ProfileInt dataConnectionType;
    ProfileInt disableServerToServerTransfers;
    ProfileInt disableDirectoryTreeDetection;
    ProfileInt verifyRetrieveFileStatus;
    ProfileInt closeOnDisconnect;
    ProfileInt promptOnClose;
    ProfileInt openWithTransferType;
    ProfileString openWithProgramTitle;
    ProfileInt restoreSessionDirectory;
    ProfileInt retryAttempts;
    ProfileInt retryDelay;
    ProfileInt hideDotFiles;
    ProfileInt displayLocalTimeForRemoteFiles;
    ProfileInt hideHiddenFiles;
    ProfileInt displayPathInTitleBar;
    ProfileInt displayExplorerFilenames;
    ProfileInt displayAttributesColumn;
    ProfileInt listViewNumberStyle;
    ProfileInt transferViewNumberStyle;
    ProfileInt displayFolderTree;
    ProfileInt displayLog;
    ProfileInt retainFileVersionNumber;
    ProfileInt connectDialogOnStartup;
    ProfileInt showDetailOnTooltip;
    ProfileInt promptToResumeOnConnect;
    ProfileInt toolbarStyle;
    ProfileInt useFirewall;
    ProfileString firewallAddress;
    ProfileInt firewallPort;
    ProfileString firewallUser;
    ProfileScrambledString firewallPassword;
    ProfileInt firewallType;
    ProfileInt firewallVersion;
    ProfileStringArray firewallDomainExclusionList;
    ProfileUInt logCommandTextColor;
    ProfileUInt logResponseTextColor;
    ProfileUInt logStatusTextColor;
    ProfileUInt logWarningTextColor;
    ProfileUInt logErrorTextColor;
    ProfileWindowPlacement connectDialogSize;
    ProfileWindowPlacement mainFrameWindowSize;
    ProfileWindowPlacement localFrameWindowSize;
    ProfileWindowPlacement remoteFrameWindowSize;
    ProfileWindowPlacement transferWindowPlacement;
    ProfileInt saveSessionWindowAttributes;
    ProfileNamedPair connectTreeViewState;
    ProfileListViewState localListViewState;
    ProfileListViewState remoteListViewState;
    ProfileTriple localExplorerFrameState;
    ProfileTriple remoteExplorerFrameState;
    ProfileWindowPlacement synchronizeWindowPlacement;
    ProfileTriple synchronizeExplorerFrameState;
    ProfileListViewState synchronizeListViewState;
    ProfileInt maximumRecentFileListCount;
    ProfileInt alwaysPromptForAuthInfo;
    ProfileInt showToolbar;

    SynchronizeProfile quickSynchronize;

  private:
    // Calls visit(setting, key, default, writeBack) for every setting in load order.
    template <typename Visitor>
    void VisitSettings(Visitor&& visit);
    void LoadAll();
    void BuildDefaultSessionDatabasePath();
    void FallBackToOldListView(ProfileListViewState& current, const char* oldKey);

    IApp* app_;
    ProfileSection section_;
    bool sessionDatabasePathOverridden_ = false;
    bool transferTypeOverridden_ = false;
    bool overwriteActionOverridden_ = false;
    bool logOverridden_ = false;
    bool retryOverridden_ = false;
};
