#pragma once
// The protocol table: maps a session's protocol name ("Connection Protocol ID") to the functions
// that create and release its protocol object and create its protocol configuration. The
// built-in "FTP" entry comes first; further entries would come from protocol libraries in the
// folder "Connection Protocols" beside the program, but only a library whose file digest is on
// the built-in list is accepted, and that list is empty. The table is built once, before any
// session exists; loaded libraries are never unloaded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ConnectionConfiguration;
class NetworkConnectionManager;
class Session;
class SessionConfiguration;
class YReportMessageRouter;

extern "C" {
typedef NetworkConnectionManager* (*ProtocolCreateManagerFunction)(Session* session);
typedef int (*ProtocolReleaseManagerFunction)(NetworkConnectionManager* manager);
typedef ConnectionConfiguration* (*ProtocolCreateConfigurationFunction)(
    SessionConfiguration* configuration, const std::map<std::string, std::string>* values);
}

// What the program hands to a protocol library: 0, then the accessor of its report router.
struct ProtocolHostBlock {
    uint32_t reserved = 0;
    YReportMessageRouter* (*getReportMessageRouter)() = nullptr;
};

// One protocol. A library receives a pointer to its entry and fills the function slots, so the
// layout is part of the library interface: keep it plain.
struct ProtocolEntry {
    const char* path = "";   // the library's full path; empty for the built-in entry
    const char* name = "";   // "FTP", or the library's file name without its extension
    void* module = nullptr;  // the library once loaded
    ProtocolCreateManagerFunction createConnectionManager = nullptr;
    ProtocolReleaseManagerFunction releaseConnectionManager = nullptr;
    ProtocolCreateConfigurationFunction createProtocolConfiguration = nullptr;
    void* reserved = nullptr;  // never called

    // Loads the library once and lets its export fill the slots; nothing without a path. A
    // failed load leaves the entry unloaded, so the next use tries again.
    void Load();
};

// The library export, called with the host block and the library's entry.
extern "C" {
typedef int (*ProtocolLoadFunction)(const ProtocolHostBlock* host, ProtocolEntry* entry);
}
inline constexpr const char* kProtocolLoadExport = "LoadProtocol_Brevant";
inline constexpr const char* kProtocolFolder = "Connection Protocols";

// Whether the library file is one this program accepts (its digest is on the built-in list).
bool IsAcceptedProtocolLibrary(const std::string& path);

class ProtocolTable {
  public:
    using AcceptLibrary = std::function<bool(const std::string& path)>;

    ProtocolTable() = default;
    ProtocolTable(const ProtocolTable&) = delete;
    ProtocolTable& operator=(const ProtocolTable&) = delete;

    // Builds the table: "FTP", then each accepted shared library ("*.so") found in
    // appDirectory + "Connection Protocols/", in the order the folder lists them. A missing
    // folder is no error. False only when the table cannot be made.
    bool Load(const std::string& appDirectory,
              const AcceptLibrary& accept = IsAcceptedProtocolLibrary);

    // Index of the first entry named so, without regard to case; -1 when none.
    int FindProtocol(std::string_view name) const;
    // The entry's name; false for an index out of range.
    bool GetProtocolName(int index, std::string& name) const;
    size_t GetCount() const { return records_.size(); }

    // The entry's create function applied to the session; null for an unknown protocol or one
    // without the function.
    NetworkConnectionManager* CreateConnectionManager(std::string_view name, Session* session);
    // The entry's release function; for an unknown protocol or one without it, the manager's
    // own Release. The function's result, else 0.
    int ReleaseConnectionManager(std::string_view name, NetworkConnectionManager* manager);
    ConnectionConfiguration* CreateProtocolConfiguration(
        std::string_view name, SessionConfiguration* configuration,
        const std::map<std::string, std::string>& values);

  private:
    struct Record {
        std::string path;
        std::string name;
        ProtocolEntry entry;
    };

    // The entry, loaded first when it comes from a library; null when unknown.
    ProtocolEntry* Use(std::string_view name);
    void Add(std::string path, std::string name);

    std::vector<std::unique_ptr<Record>> records_;
};
