// The write side of the session database: items created, deleted, renamed, reordered and
// saved, with the folder's order lists kept in step. Each call is one batch of the store's
// files, so it becomes durable as a whole at its end.
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionFolder.h"
#include "src/store/SessionValues.h"
#include "src/store/isam/IndexedStore.h"
#include "src/store/session/SessionDatabase.h"
#include "src/store/session/SessionKeyNames.h"
#include "src/util/report/Report.h"

namespace {

// The checks that need no database.
bool CheckNameText(std::string_view name, std::string& errorText) {
    if (name.find('/') != std::string_view::npos) {
        errorText = "Session names cannot contain: /";
        return false;
    }
    if (name.empty()) {
        errorText = "Invalid session name.\n\nSession name must be non-empty.";
        return false;
    }
    return true;
}

}  // namespace

bool SessionDatabase::ValidateSessionName(IApp* app, const SessionObject& item,
                                          std::string_view newName, std::string& errorText) {
    if (!CheckNameText(newName, errorText)) {
        return false;
    }
    SessionDatabase database(app);
    if (!database.IsOpen()) {
        errorText = database.GetErrorText();
        return false;
    }
    return database.CheckSessionName(item, newName, errorText);
}

bool SessionDatabase::CheckSessionName(const SessionObject& item, std::string_view newName,
                                       std::string& errorText) {
    if (!CheckNameText(newName, errorText)) {
        return false;
    }
    if (!open_) {
        errorText = errorText_;
        return false;
    }
    std::string oldPath;
    std::string newPath;
    if (item.GetId() != 0) {
        oldPath = GetSessionPath(static_cast<uint32_t>(item.GetId()));
        const size_t slash = oldPath.rfind('/');
        newPath = oldPath.substr(0, slash == std::string::npos ? 0 : slash + 1);
    } else {
        newPath = GetSessionPath(static_cast<uint32_t>(item.GetParentId())) + "/";
    }
    newPath += newName;
    if (newPath == oldPath || FindKey(newPath) == 0) {
        return true;
    }
    errorText = "Invalid session name.\n\nSession name must be unique within a folder.";
    return false;
}

uint32_t SessionDatabase::CreateItem(uint32_t folderId, std::string_view name, int32_t anchorId,
                                     bool after, bool showMessage, SessionConfiguration* session) {
    CTCTreeRegistryKey folder = GetKeyById(folderId);
    if (!folder.IsValid()) {
        return 0;
    }
    if (HasChild(folderId, name)) {
        if (showMessage) {
            ReportCriticalError(session != nullptr
                                    ? "Attempted to create session with pre-existing name"
                                    : "Attempted to create folder with pre-existing name");
        }
        return 0;
    }
    isam::WriteBatch batch(store_.GetFiles());
    // Loaded before the key exists: a folder whose lists are filled at load would list the new
    // id already, and the anchor would not place it.
    SessionFolder order(app_, folder);
    CTCTreeRegistryKey created = folder.CreateSubKey(name);
    if (!created.IsValid()) {
        return 0;
    }
    const int32_t id = created.GetId();
    bool written = false;
    if (session != nullptr) {
        session->SetId(id);
        SessionValues values;
        session->Save(values);
        written =
            WriteValues(created, values) && order.AddSessionToOrder(folder, anchorId, id, after);
    } else {
        written = created.SetIntValue(kIsFolderValue, 1) &&
                  order.AddFolderToOrder(folder, anchorId, id, after);
    }
    if (!written) {
        // Nothing of an item that could not be stored whole stays.
        folder.DeleteKey(id);
        if (session != nullptr) {
            session->SetId(0);
        }
        return 0;
    }
    return batch.End() == isam::Status::Ok ? static_cast<uint32_t>(id) : 0;
}

uint32_t SessionDatabase::CreateFolder(uint32_t folderId, std::string_view name, int32_t anchorId,
                                       bool after, bool showMessage) {
    return CreateItem(folderId, name, anchorId, after, showMessage, nullptr);
}

uint32_t SessionDatabase::CreateSession(uint32_t folderId, SessionConfiguration& configuration,
                                        int32_t anchorId, bool after, bool showMessage) {
    return CreateItem(folderId, configuration.GetName(), anchorId, after, showMessage,
                      &configuration);
}

bool SessionDatabase::DeleteItem(uint32_t folderId, uint32_t itemId) {
    // The store's root (id 0) holds the id counter and "FTP Sites" holds everything: deleting
    // either would leave a database that no longer opens.
    if (itemId == 0 || itemId == GetRootId()) {
        return false;
    }
    CTCTreeRegistryKey item = GetKeyById(itemId);
    if (!item.IsValid()) {
        return false;
    }
    // The item leaves its folder's order and the store as one change, or stays in both.
    isam::WriteBatch batch(store_.GetFiles());
    const CTCTreeRegistryKey folder = GetKeyById(folderId);
    if (folder.IsValid()) {
        SessionFolder order(app_, folder);
        const bool removed =
            IsFolder(itemId) ? order.RemoveFolderFromOrder(folder, static_cast<int32_t>(itemId))
                             : order.RemoveSessionFromOrder(folder, static_cast<int32_t>(itemId));
        if (!removed) {
            return false;
        }
    }
    return item.DeleteKey(static_cast<int32_t>(itemId)) && batch.End() == isam::Status::Ok;
}

bool SessionDatabase::RenameItem(const SessionObject& item) {
    // Id 0 is the store's root, not an item.
    const auto id = static_cast<uint32_t>(item.GetId());
    if (id == 0 || id == GetRootId()) {
        return false;
    }
    CTCTreeRegistryKey key = GetKeyById(id);
    if (!key.IsValid()) {
        return false;
    }
    isam::WriteBatch batch(store_.GetFiles());
    return key.Rename(item.GetName()) && batch.End() == isam::Status::Ok;
}

void SessionDatabase::MoveItem(uint32_t folderId, uint32_t itemId, int32_t anchorId, bool after) {
    const CTCTreeRegistryKey folder = GetKeyById(folderId);
    if (!folder.IsValid()) {
        return;
    }
    const isam::WriteBatch batch(store_.GetFiles());
    SessionFolder order(app_, folder);
    if (IsFolder(itemId)) {
        order.MoveFolderInOrder(folder, static_cast<int32_t>(itemId), anchorId, after);
    } else {
        order.MoveSessionInOrder(folder, static_cast<int32_t>(itemId), anchorId, after);
    }
}

bool SessionDatabase::SaveSessionConfiguration(const SessionConfiguration& configuration) {
    // Id 0 is a configuration not in the database; its key would be the store's root.
    if (configuration.GetId() == 0) {
        return false;
    }
    CTCTreeRegistryKey key = GetKeyById(static_cast<uint32_t>(configuration.GetId()));
    if (!key.IsValid()) {
        return false;
    }
    isam::WriteBatch batch(store_.GetFiles());
    const std::string storedName = key.GetName();
    const bool renamed = storedName != configuration.GetName();
    if (renamed && !key.Rename(configuration.GetName())) {
        return false;
    }
    SessionValues values;
    configuration.Save(values);
    if (!WriteValues(key, values)) {
        // All or nothing: the key takes its name back too.
        if (renamed) {
            key.Rename(storedName);
        }
        return false;
    }
    return batch.End() == isam::Status::Ok;
}
