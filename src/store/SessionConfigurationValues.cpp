// Reading a configuration from a stored session key and writing it back.

#include <string.h>

#include "YUtils/AsciiText.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/util/ConnectionConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/profile/ProfileScramble.h"

namespace {

// Shorter stored texts cannot hold a mask and a byte: they read as empty.
constexpr size_t kShortestScrambledText = 9;
// The listOptions bit that stands in for "Resolve Symbolic Links" when a session has no "LIST
// Options" value.
constexpr int32_t kFollowSymbolicLinks = 0x400;

// A missing value leaves the target alone, so the member's initial value, or one worked out just
// before the call, acts as the default.
template <typename T>
void ReadInt(const SessionValues& key, std::string_view name, T& value) {
    if (const auto found = key.GetInt(name)) {
        value = static_cast<T>(*found);
    }
}

// A text that is present but empty does replace the target: a stored empty "User Name" wins over
// the initial "anonymous".
void ReadString(const SessionValues& key, std::string_view name, std::string& value) {
    if (auto found = key.GetString(name)) {
        value = std::move(*found);
    }
}

YString Unscrambled(const std::string& stored) {
    // A text of 8 characters gives an empty secure string; one of 9 is the first to be
    // unscrambled.
    if (stored.size() < kShortestScrambledText) {
        return YString(true);
    }
    std::string plain = UnscrambleProfileText(stored);
    YString result(std::string_view(plain), true);
    // Wipes the clear text before the ordinary string releases its memory. explicit_bzero is used
    // because a plain memset just before destruction may be optimised away.
    explicit_bzero(plain.data(), plain.size());
    return result;
}

// The length is passed explicitly, so the text is not measured by looking for a terminating zero.
std::string Scrambled(const YString& plain) {
    return ScrambleProfileText(std::string_view(plain, static_cast<size_t>(plain.GetLength())));
}

}  // namespace

// Reads over the defaults given in the class declaration. The protocol configuration is made at
// the very end, once the values it is built from are known.
SessionConfiguration::SessionConfiguration(IApp* app, const SessionValues& key)
    : app_(app), adHoc_(0) {
    SetName(key.name);
    SetKeyIds(static_cast<int32_t>(key.id), static_cast<int32_t>(key.parentId));
    // Null when there is no application; the fallbacks below then use built-in values instead of
    // global ones.
    const GlobalConfiguration* global = app_ != nullptr ? &app_->GetConfiguration() : nullptr;

    ReadInt(key, "Operating System", operatingSystem);
    ReadString(key, "Time Zone", timeZone);
    ReadString(key, "Host Address", hostAddress);
    if (const auto port = key.GetInt("Host Port")) {
        // Keeps the low 16 bits only: a stored 65557 (0x10015) becomes port 21, and -1 becomes
        // 65535.
        hostPort = static_cast<uint16_t>(static_cast<uint32_t>(*port) & 0xFFFFu);
    }
    if (const auto use = key.GetInt("Use Firewall")) {
        useFirewall = *use;
    } else {
        // Only an absent value inherits from the global settings. A stored 0 keeps the firewall
        // off for this session even when a global firewall type is set.
        useFirewall = global != nullptr && global->firewallType.GetValue() != 0 ? 1 : 0;
    }
    ReadString(key, "Description", description);
    ReadString(key, "User Name", userName);
    std::string storedPassword;
    ReadString(key, "Password", storedPassword);
    // A session without "Password Valid" counts its password as valid when any text is stored for
    // it. The next line lets a stored flag override this guess, so the order matters.
    passwordValid = storedPassword.empty() ? 0 : 1;
    ReadInt(key, "Password Valid", passwordValid);
    std::string storedAccount;
    ReadString(key, "Account", storedAccount);
    ReadString(key, "Initial Directory", initialDirectory);
    ReadInt(key, "Save Last Directory", saveLastDirectory);
    ReadString(key, "Last Directory", lastDirectory);
    ReadString(key, "Initial Local Directory", initialLocalDirectory);
    ReadString(key, "Default Download Directory", defaultDownloadDirectory);
    ReadInt(key, "File System Case", fileSystemCase);
    ReadString(key, "File Creation Mask", fileCreationMask);
    const auto type = key.GetInt("Data Connection Type");
    if (type) {
        dataConnectionType = *type;
    }
    // A stored type without its "Use" flag is taken as meant to be used. If the flag is stored
    // too, it decides: type 1 with flag 0 loads the type but leaves it switched off.
    useDataConnectionType = type ? 1 : 0;
    ReadInt(key, "Use Data Connection Type", useDataConnectionType);
    ReadInt(key, "Use Disable Directory Tree Detection", useDisableDirectoryTreeDetection);
    ReadInt(key, "Disable Directory Tree Detection", disableDirectoryTreeDetection);
    ReadInt(key, "Use Verify Retrieve File Status", useVerifyRetrieveFileStatus);
    ReadInt(key, "Verify Retrieve File Status", verifyRetrieveFileStatus);
    if (const auto options = key.GetInt("LIST Options")) {
        listOptions = *options;
    } else {
        // With neither value stored, value_or(1) turns the option on and listOptions becomes
        // 0x400; a stored "Resolve Symbolic Links" of 0 gives 0.
        listOptions =
            key.GetInt("Resolve Symbolic Links").value_or(1) != 0 ? kFollowSymbolicLinks : 0;
    }

    // Presence decides here, not content, and at most one of the two restart members is filled by
    // a load.
    if (auto record = key.GetString("Transfer Restart Parameters")) {
        transferRestartParameters = std::move(*record);
    } else {
        ReadString(key, "Restart Parameters", restartParameters);
    }

    password = Unscrambled(storedPassword);
    account = Unscrambled(storedAccount);
    // The scrambled texts are wiped as well, since UnscrambleProfileText can turn them back into
    // the clear ones. This has to wait until both have been unscrambled.
    explicit_bzero(storedPassword.data(), storedPassword.size());
    explicit_bzero(storedAccount.data(), storedAccount.size());

    ReadString(key, "Connection Protocol ID", connectionProtocolId);
    // "TCP" in any case is treated as the FTP protocol. The change must come before
    // CreateProtocolConfiguration(), which looks at this id, and the next Save() stores "FTP".
    if (EqualsNoCase(connectionProtocolId, "TCP")) {
        connectionProtocolId = "FTP";
    }

    // The global layout is turned into text first, so that a stored text can replace it and both
    // go through the same parser. The replacement is whole: fields that a cut-off stored text
    // lacks do not come from the global placement.
    std::string placementText =
        global != nullptr ? FormatWindowPlacementText(global->remoteFrameWindowSize.GetValue())
                          : FormatWindowPlacementText(WindowPlacement{});
    ReadString(key, "RemoteFrame Window Placement", placementText);
    remoteFramePlacement = ParseWindowPlacementText(placementText);
    std::string explorerText =
        global != nullptr ? global->remoteExplorerFrameState.GetText() : std::string();
    ReadString(key, "Remote ExplorerFrame State", explorerText);
    remoteExplorerFrameState.Parse(explorerText);
    std::string listViewText =
        global != nullptr ? global->remoteListViewState.GetText() : std::string();
    ReadString(key, "Remote ListView State", listViewText);
    remoteListViewState.Parse(listViewText);

    // Loaded before the protocol configuration is made, because the map is handed to it.
    LoadConnectionSettings(key, connectionSettings_);
    CreateProtocolConfiguration();
}

// The names must match the keys Save() writes. The three window layout values are in neither list,
// because Save() writes them only under a global setting. The views point to string literals, so
// they stay valid after the vector is gone.
std::vector<std::string_view> SessionConfiguration::AlwaysStoredValues(bool complete) {
    std::vector<std::string_view> names = {
        "Operating System",
        "Time Zone",
        "Host Address",
        "Host Port",
        "Use Firewall",
        "Description",
        "User Name",
        "Password",
        "Account",
        "Initial Directory",
        "Save Last Directory",
        "Last Directory",
        "Initial Local Directory",
        "Default Download Directory",
        "File System Case",
        "File Creation Mask",
        "Use Disable Directory Tree Detection",
        "Disable Directory Tree Detection",
        "Use Verify Retrieve File Status",
        "Verify Retrieve File Status",
        "Connection Protocol ID",
    };
    // Absence of these alone is no sign of damage, as the loading constructor can do without them:
    // it derives "Password Valid" from the password text, for example, and "LIST Options" from
    // "Resolve Symbolic Links".
    if (complete) {
        names.insert(names.end(),
                     {"Password Valid", "Use Data Connection Type", "Data Connection Type",
                      "LIST Options", "Restart Parameters", "Transfer Restart Parameters"});
    }
    return names;
}

void SessionConfiguration::Save(SessionValues& key) const {
    std::string scrambledPassword = Scrambled(password);
    std::string scrambledAccount = Scrambled(account);

    key.SetInt("Operating System", operatingSystem);
    key.SetString("Time Zone", timeZone);
    key.SetString("Host Address", hostAddress);
    key.SetInt("Host Port", hostPort);
    key.SetInt("Use Firewall", useFirewall);
    key.SetString("Description", description);
    key.SetString("User Name", userName);
    // Under the "Disable Passwords" policy only anonymous logins keep their password. A blanked
    // password is not valid, so the next load asks for it instead of sending an empty one.
    const bool blank = !IsAnonymous() && app_ != nullptr && app_->ArePasswordsDisabled() != 0;
    key.SetString("Password", blank ? std::string() : scrambledPassword);
    // The account falls under the same policy as the password.
    key.SetString("Account", blank ? std::string() : scrambledAccount);
    // Only the stored flag is cleared. Save() is const, so this object keeps its password and flag
    // for the rest of the run, while a later load finds an empty text and 0.
    key.SetInt("Password Valid", blank ? 0 : passwordValid);
    key.SetString("Initial Directory", initialDirectory);
    key.SetInt("Save Last Directory", saveLastDirectory);
    key.SetString("Last Directory", lastDirectory);
    key.SetString("Initial Local Directory", initialLocalDirectory);
    key.SetString("Default Download Directory", defaultDownloadDirectory);
    key.SetInt("File System Case", fileSystemCase);
    key.SetString("File Creation Mask", fileCreationMask);
    key.SetInt("Use Data Connection Type", useDataConnectionType);
    key.SetInt("Data Connection Type", dataConnectionType);
    key.SetInt("Use Disable Directory Tree Detection", useDisableDirectoryTreeDetection);
    key.SetInt("Disable Directory Tree Detection", disableDirectoryTreeDetection);
    key.SetInt("Use Verify Retrieve File Status", useVerifyRetrieveFileStatus);
    key.SetInt("Verify Retrieve File Status", verifyRetrieveFileStatus);
    key.SetInt("LIST Options", listOptions);
    key.SetString("Restart Parameters", restartParameters);
    key.SetString("Transfer Restart Parameters", transferRestartParameters);
    key.SetString("Connection Protocol ID", connectionProtocolId);

    // When the setting is off or there is no application, the three layout values are not touched,
    // and whatever the key record already holds for them remains.
    if (app_ != nullptr && app_->GetConfiguration().saveSessionWindowAttributes.GetValue() != 0) {
        key.SetString("RemoteFrame Window Placement",
                      FormatWindowPlacementText(remoteFramePlacement));
        key.SetString("Remote ExplorerFrame State", remoteExplorerFrameState.Format());
        key.SetString("Remote ListView State", remoteListViewState.Format());
    }

    // The protocol configuration writes its settings into a fresh map; the built-in protocol has
    // none, so the child key is only made sure of and keeps what it holds.
    SaveConnectionSettings(key, StringMap());
}

void SessionConfiguration::LoadConnectionSettings(const SessionValues& key, StringMap& settings) {
    // A key without the child thus yields an empty map, not settings left over from an earlier
    // load.
    settings.clear();
    if (key.connectionSettings) {
        settings = *key.connectionSettings;
    }
}

void SessionConfiguration::SaveConnectionSettings(SessionValues& key, const StringMap& settings) {
    auto& child = key.connectionSettings;
    // An existing child is kept, so an empty `settings` creates the child at most and changes no
    // pair in it.
    if (!child) {
        child.emplace();
    }
    // Merges by name: a child holding a=1 and b=2 given b=3 ends with a=1 and b=3. Names missing
    // from `settings` are not removed.
    for (const auto& [name, value] : settings) {
        (*child)[name] = value;
    }
}
