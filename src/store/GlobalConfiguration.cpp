/*
 * Holds the program's global settings, backed by one profile section. VisitSettings is the single
 * list that ties settings to their keys, defaults and write-back conditions, and both LoadAll and
 * Save walk it, so the two cannot drift apart. The constructors load at once, after which LoadAll
 * fills in a default database path and older list layouts. The override methods change a value for
 * the run and raise a flag that keeps Save from storing it.
 */
#include "src/store/GlobalConfiguration.h"

#include "YUtils/AppDataFolder.h"
#include "src/util/DefaultUserName.h"
#include "src/util/IApp.h"
#include "src/util/local/LocalPaths.h"

namespace {

constexpr const char kSectionName[] = "Global";
constexpr const char kQuickSynchronizeKey[] = "Quick Synchronize";
constexpr const char kDefaultAppName[] = "Brevant";
constexpr const char kCompanyFolder[] = "Zandrell";
constexpr const char kDefaultPlacement[] = "0,1,0,0,0,0";
constexpr uint32_t kDefaultColor = 0xFFFFFFFFu;

// Falls back to the fixed name when there is no app or it reports an empty one, so paths built
// from the result always get a real element.
std::string AppName(IApp* app) {
    std::string name = app != nullptr ? app->GetAppName() : std::string();
    return name.empty() ? std::string(kDefaultAppName) : name;
}

}  // namespace

GlobalConfiguration::GlobalConfiguration(IApp* app)
    : app_(app), section_(AppProfileSection(app, kSectionName)) {
    LoadAll();
}

GlobalConfiguration::GlobalConfiguration(IApp* app, const ProfileSection& section)
    : app_(app), section_(section) {
    LoadAll();
}

// Calls visit with the setting, its key, its default and whether Save may write it. The settings
// and defaults have different types, so the visitor has to be generic. The override flags are read
// at the time of the call, so an override made after loading still counts at the next Save. A new
// setting needs one line here to be both loaded and saved; changing a key would leave values
// stored under the old one unread.
template <typename Visitor>
void GlobalConfiguration::VisitSettings(Visitor&& visit) {
    const bool always = true;
    // Marks settings that are loaded here but that Save leaves alone, whatever their value in this
    // run.
    const bool never = false;
    visit(sessionDatabasePath, "Session Database Path", "", !sessionDatabasePathOverridden_);
    visit(transferType, "Transfer Type", 0, !transferTypeOverridden_);
    visit(overwriteAction, "Overwrite Action", 0, !overwriteActionOverridden_);
    visit(anonymousPassword, "Anonymous Password", "", always);
    // The switch and the path share one flag because OverrideLog replaces both; storing just one
    // would mix the run's values with the user's.
    visit(enableLogFile, "Enable Log File", 0, !logOverridden_);
    visit(logFile, "Log File", "", !logOverridden_);
    visit(filePermissions, "File Permissions", "", always);
    visit(directoryPermissions, "Directory Permissions", "", always);
    visit(timeout, "Timeout", 180, always);
    visit(logBufferSize, "Log Buffer Size", 500, always);
    visit(initialLocalFolder, "Initial Local Folder", "", always);
    visit(lastLocalDirectory, "Last Local Directory", "", always);
    visit(cacheDirectory, "Cache Directory", "", always);
    visit(defaultDownloadDirectory, "Default Download Directory", "", always);
    visit(downloadDirectory, "Download Directory", "", always);
    visit(receiveBufferSize, "Receive Buffer Size", -1, always);
    visit(sendBufferSize, "Send Buffer Size", -1, always);
    visit(newSessionUsesWizard, "New Session Uses Wizard", 1, always);
    visit(enableTransferLog, "Enable Transfer Log", 1, always);
    visit(moveFilesToRecycleBin, "Move Files To Recycle Bin", 1, always);
    visit(remoteEditUploadAction, "Remote Edit Upload Action", 0, always);
    visit(remoteEditUploadOnModify, "Remote Edit Upload On Modify", 0, always);
    visit(keepAlive, "Keep Alive", 0, always);
    visit(dataConnectionType, "Data Connection Type", 2, always);
    visit(disableServerToServerTransfers, "Disable Server To Server Transfers", 0, always);
    visit(disableDirectoryTreeDetection, "Disable Directory Tree Detection", 0, always);
    visit(verifyRetrieveFileStatus, "Verify Retrieve File Status", 1, always);
    visit(closeOnDisconnect, "Close on Disconnect", 0, always);
    visit(promptOnClose, "Prompt on Close", 1, always);
    visit(openWithTransferType, "Open With Transfer Type", 1, always);
    visit(openWithProgramTitle, "Open With Program Title", "Notepad", always);
    visit(restoreSessionDirectory, "Restore Session Directory", 0, always);
    visit(retryAttempts, "Retry Attempts", 20, !retryOverridden_);
    visit(retryDelay, "Retry Delay", 10, !retryOverridden_);
    visit(hideDotFiles, "Hide Dot Files", 1, always);
    visit(displayLocalTimeForRemoteFiles, "Display Local Time for Remote Files", 0, always);
    visit(hideHiddenFiles, "Hide Hidden Files", 0, always);
    visit(displayPathInTitleBar, "Display Path in Title Bar", 0, always);
    visit(displayExplorerFilenames, "Display Explorer Filenames", 0, always);
    visit(displayAttributesColumn, "Display Attributes Column", 0, always);
    visit(listViewNumberStyle, "List View Number Style", 0, never);
    visit(transferViewNumberStyle, "Transfer View Number Style", 2, always);
    visit(displayFolderTree, "Display Folder Tree", 1, always);
    visit(displayLog, "Display Log", 1, always);
    visit(retainFileVersionNumber, "Retain File Version Number", 0, never);
    visit(connectDialogOnStartup, "Connect Dialog on Startup", 1, always);
    visit(showDetailOnTooltip, "Show Detail on Tooltip", 1, always);
    visit(promptToResumeOnConnect, "Prompt to Resume on Connect", 1, always);
    visit(toolbarStyle, "Toolbar Style", 2048, always);
    visit(useFirewall, "Use Firewall", 0, always);
    visit(firewallAddress, "Firewall Address", "", always);
    visit(firewallPort, "Firewall Port", 0, always);
    visit(firewallUser, "Firewall User", "", always);
    visit(firewallPassword, "Firewall Password", "", always);
    visit(firewallType, "Firewall Type", 0, always);
    visit(firewallVersion, "Firewall Version", -1, always);
    visit(firewallDomainExclusionList, "Firewall Domain Exclusion List", "", always);
    visit(logCommandTextColor, "Log Command Text Color", kDefaultColor, never);
    visit(logResponseTextColor, "Log Response Text Color", kDefaultColor, never);
    visit(logStatusTextColor, "Log Status Text Color", kDefaultColor, never);
    visit(logWarningTextColor, "Log Warning Text Color", kDefaultColor, never);
    visit(logErrorTextColor, "Log Error Text Color", kDefaultColor, never);
    visit(connectDialogSize, "Connect Dialog Size", kDefaultPlacement, always);
    visit(mainFrameWindowSize, "MainFrame Window Size", kDefaultPlacement, always);
    visit(localFrameWindowSize, "LocalFrame Window Size", kDefaultPlacement, always);
    visit(remoteFrameWindowSize, "RemoteFrame Window Size", kDefaultPlacement, always);
    visit(transferWindowPlacement, "Transfer Window Placement", kDefaultPlacement, always);
    visit(saveSessionWindowAttributes, "Save Session Window Attributes", 0, always);
    visit(connectTreeViewState, "Connect TreeView State", "", always);
    visit(localListViewState, "Local ListView State v2", "", always);
    visit(remoteListViewState, "Remote ListView State v2", "", always);
    visit(localExplorerFrameState, "Local ExplorerFrame State", "1,-1,200", always);
    visit(remoteExplorerFrameState, "Remote ExplorerFrame State", "1,1000,200", always);
    visit(synchronizeWindowPlacement, "Synchronize Window Placement", kDefaultPlacement, always);
    visit(synchronizeExplorerFrameState, "Synchronize ExplorerFrame State", "1,0,-1", always);
    visit(synchronizeListViewState, "Synchronize ListView State", "", always);
    visit(maximumRecentFileListCount, "Maximum Recent File List Count", 4, always);
    visit(alwaysPromptForAuthInfo, "Always Prompt For Auth Info", 0, always);
    visit(showToolbar, "Show Toolbar", 1, always);
}

// The list is loaded first because the steps after it examine loaded values: whether the path is
// empty, how large the count is, and whether a list layout has columns.
void GlobalConfiguration::LoadAll() {
    VisitSettings([this](auto& setting, const char* key, auto defaultValue, bool) {
        setting.Load(section_, key, defaultValue);
    });
    BuildDefaultSessionDatabasePath();
    // Clamping is not the run's change: the stored value stays as it is.
    maximumRecentFileListCount.ClampLoaded(0, 9);
    FallBackToOldListView(localListViewState, "Local ListView State");
    FallBackToOldListView(remoteListViewState, "Remote ListView State");
    // Handled outside VisitSettings because its Load takes no default value, while the visitor
    // passes one; Save has the matching separate call.
    quickSynchronize.Load(section_, kQuickSynchronizeKey);
}

// A stored path wins. Otherwise the app's configuration folder is used with the app name added, so
// "D:\Conf" and "App" give "D:\Conf\App"; without such a folder the application-data default
// applies.
void GlobalConfiguration::BuildDefaultSessionDatabasePath() {
    if (!sessionDatabasePath.GetValue().empty()) {
        return;
    }
    std::string folder = app_ != nullptr ? app_->GetConfigurationPath() : std::string();
    if (folder.empty()) {
        // The program's own folder is no place for user data here: without an application-data
        // folder no default is built.
        if (std::string path = DefaultSessionDatabasePath(app_); !path.empty()) {
            sessionDatabasePath.SetValue(path);
        }
        return;
    }
    AppendPathElement(folder, AppName(app_));
    sessionDatabasePath.SetValue(folder);
}

std::string GlobalConfiguration::DefaultSessionDatabasePath(IApp* app) {
    std::string folder;
    if (!GetAppDataFolder(folder)) {
        return {};
    }
    AppendPathElement(folder, kCompanyFolder);
    AppendPathElement(folder, AppName(app));
    // The name is added twice on purpose of the layout: first as a folder, then as the last
    // element, which SetSessionDatabasePath keeps when it changes the folder.
    AppendPathElement(folder, AppName(app));
    return folder;
}

// No columns means that the current key gave no usable layout. The old key is read into a local
// object that is not saved here, so its stored value stays untouched.
void GlobalConfiguration::FallBackToOldListView(ProfileListViewState& current, const char* oldKey) {
    if (current.GetColumnCount() != 0) {
        return;
    }
    ProfileListViewState old;
    old.Load(section_, oldKey, "");
    // Only a real old layout replaces the current text, which may be one this program cannot
    // parse but the GUI client can.
    if (old.WasStored() && old.GetColumnCount() != 0) {
        current.AssignLayout(old);
    }
}

// Settings whose flag is false are passed over, so the profile keeps the value it had before an
// override.
void GlobalConfiguration::Save() {
    VisitSettings([this](auto& setting, const char*, auto, bool writeBack) {
        if (writeBack) {
            setting.Save(section_);
        }
    });
    quickSynchronize.Save(section_);
}

// The fallback is worked out at each call and not put into the setting: for the user name "user"
// it is "user@", while the stored value remains empty.
std::string GlobalConfiguration::GetAnonymousPassword() const {
    if (!anonymousPassword.GetValue().empty()) {
        return anonymousPassword.GetValue();
    }
    return GetDefaultUserName() + "@";
}

// Changes the folder but keeps the last element of the current path: with "C:\Data\Sites" and the
// folder "D:\Work" the result is "D:\Work\Sites". The app name is used when the current path is
// empty or has no last element. The old path must be read before SetValue replaces it.
void GlobalConfiguration::SetSessionDatabasePath(const std::string& folder, bool overridden) {
    std::string filePart = AppName(app_);
    if (!sessionDatabasePath.GetValue().empty()) {
        std::string directory;
        std::string name;
        SplitPath(sessionDatabasePath.GetValue(), directory, name);
        if (!name.empty()) {
            filePart = name;
        }
    }
    // Assigned and not just raised, so a later call with false lets Save write the path again.
    sessionDatabasePathOverridden_ = overridden;
    std::string path = folder;
    AppendPathElement(path, filePart);
    sessionDatabasePath.SetValue(path);
}

// While the flag is set, Save also holds back any later change to the setting, not only the value
// given here. The type is taken as it is, without a range check.
void GlobalConfiguration::OverrideTransferType(int32_t type) {
    transferTypeOverridden_ = true;
    transferType.SetValue(type);
}

void GlobalConfiguration::OverrideOverwriteAction(int32_t action) {
    overwriteActionOverridden_ = true;
    overwriteAction.SetValue(action);
}

// Both values are replaced together, even when path is empty, and neither is written back.
void GlobalConfiguration::OverrideLog(int32_t enable, const std::string& path) {
    logOverridden_ = true;
    enableLogFile.SetValue(enable);
    logFile.SetValue(path);
}

// One flag covers attempts and delay, matching the shared condition on both in VisitSettings.
void GlobalConfiguration::OverrideRetry(int32_t attempts, int32_t delaySeconds) {
    retryOverridden_ = true;
    retryAttempts.SetValue(attempts);
    retryDelay.SetValue(delaySeconds);
}
