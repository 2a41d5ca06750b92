/*
 * Keeps a list of protocols and calls their create and release functions through pointers in the
 * entry found by name. ProtocolTable::Load fills the list, FTP first, and must run before a lookup
 * can find anything. Calls reach an entry through Use, which tries again to load a library that
 * did not load earlier. The default accept function refuses every file, so a table loaded with it
 * holds FTP alone.
 */
#include "src/connection/session/ProtocolTable.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <new>

#include "YUtils/AsciiText.h"
#include "YUtils/YReportMessageRouter.h"
#include "src/connection/net/TCPConnectionManager.h"

namespace {

int ReleaseBuiltin(NetworkConnectionManager* manager) {
    ReleaseBuiltinConnectionManager(manager);
    return 0;
}

bool IsSharedLibraryName(std::string_view name) {
    constexpr std::string_view kSuffix = ".so";
    return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

// The shared libraries of the folder, in the order it lists them; regular files only.
std::vector<std::string> ListLibraries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file counts. The folder must already
        // end in '/'.
        if (IsSharedLibraryName(name) && ::stat((folder + name).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

}  // namespace

bool IsAcceptedProtocolLibrary(const std::string&) {
    // The built-in list of accepted digests is empty: no file can match it, so none is read.
    return false;
}

void ProtocolEntry::Load() {
    if (path == nullptr || path[0] == '\0' || module != nullptr) {
        return;
    }
    // RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
    // RTLD_LOCAL keeps its symbols from libraries loaded after it.
    module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return;
    }
    auto load = reinterpret_cast<ProtocolLoadFunction>(::dlsym(module, kProtocolLoadExport));
    if (load == nullptr) {
        return;  // stays loaded with empty slots
    }
    // Static, so the block outlives the call and a library may keep the pointer.
    static const ProtocolHostBlock host{0, &GetReportMessageRouter};
    load(&host, this);
}

void ProtocolTable::Add(std::string path, std::string name) {
    // Each record has its own heap block because the entry points into the record's strings: when
    // the vector grows, neither the text nor the entry a library was given moves.
    auto record = std::make_unique<Record>();
    record->path = std::move(path);
    record->name = std::move(name);
    record->entry.path = record->path.c_str();
    record->entry.name = record->name.c_str();
    records_.push_back(std::move(record));
}

bool ProtocolTable::Load(const std::string& appDirectory, const AcceptLibrary& accept) {
    records_.clear();
    std::string folder = appDirectory;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    folder += kProtocolFolder;
    folder += '/';
    std::vector<std::string> accepted;
    for (const std::string& name : ListLibraries(folder)) {
        // An empty accept function admits nothing. The check comes before dlopen, which would
        // already run the library's initialisers.
        if (accept && accept(folder + name)) {
            accepted.push_back(name);
        }
    }

    // First place lets "FTP" win over a library of the same name, and the empty path makes
    // ProtocolEntry::Load do nothing for it.
    Add(std::string(), "FTP");
    ProtocolEntry& builtin = records_.front()->entry;
    builtin.createConnectionManager = &CreateBuiltinConnectionManager;
    builtin.releaseConnectionManager = &ReleaseBuiltin;

    for (const std::string& name : accepted) {
        // Only the last extension goes, so "a.b.so" is listed as "a.b", and it stays listed even
        // if loading it fails.
        const size_t dot = name.rfind('.');
        Add(folder + name, name.substr(0, dot));
        records_.back()->entry.Load();
    }
    return true;
}

int ProtocolTable::FindProtocol(std::string_view name) const {
    for (size_t i = 0; i < records_.size(); ++i) {
        if (EqualsNoCase(records_[i]->name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ProtocolTable::GetProtocolName(int index, std::string& name) const {
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) {
        return false;
    }
    name = records_[static_cast<size_t>(index)]->name;
    return true;
}

ProtocolEntry* ProtocolTable::Use(std::string_view name) {
    const int index = FindProtocol(name);
    if (index < 0) {
        return nullptr;
    }
    ProtocolEntry& entry = records_[static_cast<size_t>(index)]->entry;
    entry.Load();
    return &entry;
}

NetworkConnectionManager* ProtocolTable::CreateConnectionManager(std::string_view name,
                                                                 Session* session) {
    ProtocolEntry* entry = Use(name);
    if (entry == nullptr || entry->createConnectionManager == nullptr) {
        return nullptr;
    }
    return entry->createConnectionManager(session);
}

int ProtocolTable::ReleaseConnectionManager(std::string_view name,
                                            NetworkConnectionManager* manager) {
    // The name must be the one used at creation, so that the manager returns to the code that made
    // it. Null is skipped only in the fallback; a release function receives it as it is.
    ProtocolEntry* entry = Use(name);
    if (entry != nullptr && entry->releaseConnectionManager != nullptr) {
        return entry->releaseConnectionManager(manager);
    }
    if (manager != nullptr) {
        manager->Release();
    }
    return 0;
}

ConnectionConfiguration* ProtocolTable::CreateProtocolConfiguration(
    std::string_view name, SessionConfiguration* configuration,
    const std::map<std::string, std::string>& values) {
    ProtocolEntry* entry = Use(name);
    // The built-in entry leaves this slot empty, so "FTP" gives null here.
    if (entry == nullptr || entry->createProtocolConfiguration == nullptr) {
        return nullptr;
    }
    return entry->createProtocolConfiguration(configuration, &values);
}
