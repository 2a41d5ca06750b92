#include "src/store/session/SessionDatabase.h"

#include <algorithm>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionFolder.h"
#include "src/store/SessionValues.h"
#include "src/store/session/LostValueMarks.h"
#include "src/store/session/SessionKeyNames.h"
#include "src/store/session/SessionOpenFailure.h"
#include "src/store/session/SessionStoreRepair.h"
#include "src/store/session/ValueUndo.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "src/store/tree/TreeStoreState.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/URLPasswordMask.h"
#include "src/util/local/LocalPaths.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

// The status of a store whose files cannot be opened (absent ones included).
constexpr int32_t kFilesCannotOpen = 12;
// The status of a creation that found the data file present.
constexpr int32_t kFilesExist = 15;

std::string PathPrefix() {
    return std::string("/") + kRootFolderName;
}

// The values of the key that damage took, each said as a warning at every load until the value
// is stored again, so that a default never stands in for a stored value without a word: those
// whose damaged records still name them, and those that a session lacks only when they were
// lost (which also tells of records lost whole, and of those a repair dropped).
void NoteUnreadableValues(CTCTreeRegistryKey& key, SessionValues& values, bool session) {
    const CTCTreeRegistry* store = key.GetStore();
    if (store != nullptr && store->DamageGeneration() != 0) {
        // Only a record its check mended names a setting: damaged bytes may spell any name.
        for (const tree::SalvagedRecord& record : store->DamagedRecords()) {
            if (!record.whole || record.parentId != key.GetId() ||
                (record.type != tree::kIntType && record.type != tree::kStringType) ||
                values.values.contains(record.name) || MarkedLostValue(record.name) ||
                std::find(values.unreadable.begin(), values.unreadable.end(), record.name) !=
                    values.unreadable.end()) {
                continue;
            }
            values.unreadable.push_back(record.name);
        }
    }
    if (session && !values.values.contains(kIsFolderValue)) {
        // A session that damage evidently reached lost whatever a save writes and it lacks.
        const auto always = SessionConfiguration::AlwaysStoredValues(false);
        const bool complete =
            values.values.contains("Transfer Restart Parameters") || !values.unreadable.empty() ||
            std::any_of(always.begin(), always.end(),
                        [&](std::string_view name) { return !values.values.contains(name); });
        for (const std::string_view name : SessionConfiguration::AlwaysStoredValues(complete)) {
            if (!values.values.contains(name) &&
                std::find(values.unreadable.begin(), values.unreadable.end(), name) ==
                    values.unreadable.end()) {
                values.unreadable.emplace_back(name);
            }
        }
    }
    if (values.unreadable.empty()) {
        return;
    }
    CTCTreeRegistryKey probe = key;
    std::string path = probe.GetPath();
    const std::string prefix = PathPrefix();
    if (path.compare(0, prefix.size(), prefix) == 0) {
        path.erase(0, prefix.size());
    }
    for (const std::string& name : values.unreadable) {
        ReportCode(kTopicWarning, KMQ_W_SESSION_SETTING_DAMAGED,
                   {std::string_view(path), std::string_view(name)});
    }
}

// A session's key: one holding its settings' key or one of the values every save writes, or
// an item of a folder that is no folder and holds none (a session that lost all it held).
bool IsSessionKey(CTCTreeRegistryKey& key, const SessionValues& values, bool holdsSettings) {
    if (values.values.contains(kIsFolderValue)) {
        return false;
    }
    const auto always = SessionConfiguration::AlwaysStoredValues(false);
    if (holdsSettings || std::any_of(always.begin(), always.end(), [&](std::string_view name) {
            return values.values.contains(name);
        })) {
        return true;
    }
    CTCTreeRegistry* store = key.GetStore();
    if (store == nullptr || values.values.contains(kFolderListValue) ||
        values.values.contains(kSessionListValue)) {
        return false;
    }
    CTCTreeRegistryKey parent = store->OpenKeyById(key.GetParentId());
    int32_t folder = 0;
    std::string child;
    return parent.IsValid() && parent.GetIntValue(kIsFolderValue, folder) && folder != 0 &&
           !CTCTreeRegistryEnumerator(key, 'K').Next(child);
}

int32_t StoreId(uint32_t id) {
    return static_cast<int32_t>(id);
}

}  // namespace

SessionDatabase::SessionDatabase(IApp* app) : app_(app) {
    const std::string path =
        app != nullptr ? app->GetConfiguration().sessionDatabasePath.GetValue() : std::string();
    if (path.empty()) {
        errorText_ = "Failed to open the session database.\n\nInvalid configuration path.";
        return;
    }
    // A first run makes the folders of the per-user default; any other folder, configured or
    // given for the run (/F), must exist.
    const bool makeFolders = !app->GetConfiguration().IsSessionDatabasePathOverridden() &&
                             path == GlobalConfiguration::DefaultSessionDatabasePath(app);
    writable_ = !app->IsCommandLine();
    open_ = OpenDatabase(store_, path, writable_, errorText_, makeFolders);
    // Damage met at the open (a store left dirty has had its index written anew without the
    // damaged records): what they held is marked while they can still be read.
    RepairIfDamaged();
}

SessionDatabase::~SessionDatabase() {
    // A writer's close writes the index anew without the damaged records it met: the same.
    if (writable_) {
        RepairIfDamaged();
    }
}

bool SessionDatabase::ChangeOutcomeUnknown() const {
    const isam::IndexedStore* files = store_.GetFiles();
    return files != nullptr && files->OutcomeUnknown();
}

bool SessionDatabase::RepairIfDamaged() {
    if (!open_ || store_.DamageGeneration() == damageSeen_) {
        return false;
    }
    bool repaired = false;
    if (writable_) {
        repaired = RepairSessionStructure(store_);
    } else {
        const std::string path = store_.GetFilePath();
        store_.Close();
        repaired = RepairSessionStructureAt(path);
        store_.Open(path, false);
        open_ = store_.IsValid();
        if (!open_) {
            errorText_ = OpenFailureText(LastStoreFailure(), path);
        }
    }
    damageSeen_ = store_.DamageGeneration();
    return repaired && open_;
}

bool SessionDatabase::OpenDatabase(CTCTreeRegistry& store, const std::string& path, bool writable,
                                   std::string& errorText, bool makeFolders) {
    errorText.clear();
    store.Open(path, writable);
    StoreFailure failure = LastStoreFailure();
    // A root that damage took: a writer puts it back at open; a reader has one do it. When that
    // fails, its own failure (a busy store, a full disk) is what the user is told.
    if (!store.IsValid() && !writable && failure.error == tree::kErrorStore) {
        StoreFailure repair;
        if (RepairSessionStructureAt(path, &repair)) {
            store.Open(path, writable);
            failure = LastStoreFailure();
        } else if (repair.error != 0) {
            failure = repair;
        }
    }
    if (!store.IsValid()) {
        if (failure.error != kFilesCannotOpen) {
            errorText = OpenFailureText(failure, path);
            return false;
        }
        if (makeFolders) {
            std::string folder;
            std::string name;
            SplitPath(path, folder, name);
            // Private: the database holds the users' logins.
            CreateDirectoryPath(folder, 0700);
        }
        // The root folder is part of the creation: a first run killed before it is written
        // leaves no database rather than one without it.
        bool rootMade = true;
        store.Create(path, [&] {
            CTCTreeRegistryKey root = store.CreateSubKey(kRootFolderName);
            rootMade = root.IsValid();
            if (rootMade) {
                root.SetIntValue(kIsFolderValue, 1);
                root.SetIntValue("MPTP", 1);
            }
            return rootMade;
        });
        if (!store.IsValid() && CTCTreeRegistry::GetLastError() == kFilesExist) {
            // Another first run made it meanwhile.
            store.Open(path, writable);
            if (!store.IsValid()) {
                errorText = OpenFailureText(LastStoreFailure(), path);
                return false;
            }
        } else if (!rootMade) {
            errorText = "Failed to create session database root key:\n\n" + path + ".";
            return false;
        } else if (!store.IsValid()) {
            errorText = "Failed to create session database:\n\n" + path + ".";
            return false;
        }
    }
    // A root folder that damage took (or a file cut short before it) is put back before the
    // database is used.
    StoreFailure repair;
    if (!store.OpenPath(kRootFolderName).IsValid()) {
        if (writable) {
            if (!RepairSessionStructure(store)) {
                repair.systemError =
                    store.GetFiles() != nullptr ? store.GetFiles()->SystemError() : 0;
            }
        } else {
            store.Close();
            RepairSessionStructureAt(path, &repair);
            store.Open(path, writable);
        }
    }
    if (!store.IsValid() || !store.OpenPath(kRootFolderName).IsValid()) {
        errorText =
            WithFailureReason("Failed to open session database root key:\n\n" + path, repair);
        return false;
    }
    return true;
}

uint32_t SessionDatabase::FindKey(std::string_view sessionPath) {
    // Session paths are absolute; any other text would name "FTP Sites" itself or nothing.
    if (!open_ || sessionPath.empty() || sessionPath.front() != '/') {
        return 0;
    }
    const std::string storePath = kRootFolderName + std::string(sessionPath);
    CTCTreeRegistryKey key = store_.OpenPath(storePath);
    if (!key.IsValid() && RepairIfDamaged()) {
        key = store_.OpenPath(storePath);
    }
    return key.IsValid() ? static_cast<uint32_t>(key.GetId()) : 0;
}

uint32_t SessionDatabase::FindSession(std::string_view sessionPath, std::string& problem) {
    problem.clear();
    const uint32_t id = FindKey(sessionPath);
    if (id == 0) {
        problem = "'" + MaskURLPassword(sessionPath) + "' was not found in the session database.";
        return 0;
    }
    // A folder has no host to connect to: its values are all defaults.
    if (IsFolder(id)) {
        problem = "'" + MaskURLPassword(sessionPath) +
                  "' is a folder of the session database, not a session.";
        return 0;
    }
    return id;
}

void SessionDatabase::LoadSessionConfiguration(uint32_t id, SessionConfiguration& configuration) {
    CTCTreeRegistryKey key = GetKeyById(id);
    configuration = SessionConfiguration(app_, key.IsValid() ? ReadValues(key) : SessionValues());
}

std::string SessionDatabase::GetSessionPath(uint32_t id) {
    CTCTreeRegistryKey key = GetKeyById(id);
    if (!key.IsValid()) {
        return {};
    }
    const std::string path = key.GetPath();
    const std::string prefix = PathPrefix();
    // "FTP Sites" itself or a key below it; a key beside it ("FTP SitesX") has no session path.
    if (path.compare(0, prefix.size(), prefix) != 0 ||
        (path.size() > prefix.size() && path[prefix.size()] != '/')) {
        return {};
    }
    return path.substr(prefix.size());
}

CTCTreeRegistryKey SessionDatabase::GetKeyById(uint32_t id) {
    if (!open_) {
        return CTCTreeRegistryKey::ErrorKey(&store_);
    }
    return store_.OpenKeyById(StoreId(id));
}

CTCTreeRegistryKey SessionDatabase::RootKey() {
    return open_ ? store_.OpenPath(kRootFolderName) : CTCTreeRegistryKey::ErrorKey(&store_);
}

uint32_t SessionDatabase::GetRootId() {
    const CTCTreeRegistryKey root = RootKey();
    return root.IsValid() ? static_cast<uint32_t>(root.GetId()) : 0;
}

bool SessionDatabase::OpenRootKey(CTCTreeRegistryKey& root) {
    root = RootKey();
    if (!root.IsValid()) {
        errorText_ = "Failed to open root key";
        return false;
    }
    return true;
}

std::string SessionDatabase::GetFullPath(uint32_t id) {
    CTCTreeRegistryKey key = GetKeyById(id);
    return key.IsValid() ? key.GetPath() : std::string();
}

bool SessionDatabase::IsFolder(uint32_t id) {
    CTCTreeRegistryKey key = GetKeyById(id);
    int32_t folder = 0;
    return key.IsValid() && key.GetIntValue(kIsFolderValue, folder) && folder != 0;
}

bool SessionDatabase::HasSubKeys(uint32_t id) {
    const CTCTreeRegistryKey key = GetKeyById(id);
    if (!key.IsValid()) {
        return false;
    }
    CTCTreeRegistryEnumerator children(key, 'K');
    std::string name;
    return children.Next(name);
}

bool SessionDatabase::HasChild(uint32_t folderId, std::string_view name) {
    CTCTreeRegistryKey folder = GetKeyById(folderId);
    return folder.IsValid() && folder.OpenSubKey(name).IsValid();
}

void SessionDatabase::LoadFolder(uint32_t id, SessionFolder& folder) {
    folder = SessionFolder(app_, GetKeyById(id));
}

SessionValues SessionDatabase::ReadValues(CTCTreeRegistryKey& key) {
    SessionValues values;
    values.name = key.GetName();
    values.id = static_cast<uint32_t>(key.GetId());
    values.parentId = static_cast<uint32_t>(key.GetParentId());
    CTCTreeRegistryEnumerator children(key, '*');
    std::string name;
    std::vector<std::string> marked;
    for (;;) {
        if (!children.Next(name)) {
            break;
        }
        if (const auto lost = MarkedLostValue(name)) {
            marked.emplace_back(*lost);
            continue;
        }
        if (children.GetType() == 'I') {
            int32_t number = 0;
            if (key.GetIntValue(name, number)) {
                values.SetInt(name, number);
            }
        } else if (children.GetType() == 'S') {
            std::string text;
            if (key.GetStringValue(name, text)) {
                values.SetString(name, text);
            }
        }
    }
    // Values a repair saw lost to damage, until they are stored again.
    for (std::string& lost : marked) {
        if (!values.values.contains(lost)) {
            values.unreadable.push_back(std::move(lost));
        }
    }
    CTCTreeRegistryKey settingsKey = key.OpenSubKey(kConnectionSettingsKey);
    NoteUnreadableValues(key, values, IsSessionKey(key, values, settingsKey.IsValid()));
    if (settingsKey.IsValid()) {
        auto& settings = values.connectionSettings.emplace();
        CTCTreeRegistryEnumerator texts(settingsKey, 'S');
        while (texts.Next(name)) {
            std::string text;
            if (settingsKey.GetStringValue(name, text)) {
                settings[name] = text;
            }
        }
    }
    return values;
}

bool SessionDatabase::WriteValues(CTCTreeRegistryKey& key, const SessionValues& values) {
    ValueUndo undo;
    for (const auto& [name, value] : values.values) {
        if (!undo.Set(key, name, value)) {
            undo.Restore();
            return false;
        }
    }
    if (!values.connectionSettings) {
        return true;
    }
    CTCTreeRegistryKey settingsKey = key.OpenSubKey(kConnectionSettingsKey);
    const bool created = !settingsKey.IsValid();
    if (created) {
        settingsKey = key.CreateSubKey(kConnectionSettingsKey);
    }
    bool written = settingsKey.IsValid();
    for (auto it = values.connectionSettings->begin();
         written && it != values.connectionSettings->end(); ++it) {
        written = undo.Set(settingsKey, it->first, it->second);
    }
    if (!written) {
        undo.Restore();
        if (created && settingsKey.IsValid()) {
            CTCTreeRegistryKey parent = key;
            parent.DeleteKey(settingsKey.GetId());
        }
    }
    return written;
}
