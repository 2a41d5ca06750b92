#pragma once
// File-backed stand-in for the system registry: a current-user hive and a machine hive, each a
// text file in the registry editor's export format. Keys and value names are case-insensitive and
// keep their case. Changes stay in memory until flushRegistry() writes them back, merged into what
// is on disk then, so values another process changed meanwhile and values we never touched survive.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace hive {
class KeyNode;
struct Hive;
}  // namespace hive

// Win32-style result numbers used by the registry calls.
inline constexpr uint32_t kRegOk = 0;
inline constexpr uint32_t kRegNotFound = 2;      // key or value missing
inline constexpr uint32_t kRegAccessDenied = 5;  // write through a read-only handle, or a table key
inline constexpr uint32_t kRegInvalidHandle = 6;  // handle not open, or its key was deleted
inline constexpr uint32_t kRegInvalidParam = 87;
inline constexpr uint32_t kRegMoreData = 234;
inline constexpr uint32_t kRegNoMoreItems = 259;
inline constexpr uint32_t kRegWriteFault = 29;

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };

enum class RegType : uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

// One value's type and raw bytes. A string value's bytes include its terminating NUL, so its
// size counts the NUL as the system's does.
struct RegValue {
    RegType type = RegType::None;
    std::vector<uint8_t> data;

    static RegValue fromString(std::string_view text, RegType type = RegType::Sz);
    static RegValue fromDword(uint32_t value);
    // The text of a Sz/ExpandSz value up to its first NUL; nullopt for other types.
    std::optional<std::string> asString() const;
    // A Dword value (exactly 4 bytes, little-endian); nullopt otherwise.
    std::optional<uint32_t> asDword() const;
};

// An open key. Movable, not copyable; closing is implicit. The handle names its key by path, so a
// key deleted while a handle is open makes later calls through it fail with kRegInvalidHandle.
class RegistryKey {
  public:
    RegistryKey() = default;
    // A moved-from handle finds its key by its (moved-from) path again, as before the cache.
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool isOpen() const { return open_; }
    const std::string& path() const { return path_; }
    RegRoot root() const { return root_; }

    // Opens an existing key; subKey uses '\' separators ("Software\\Zandrell\\Brevant\\Global").
    static uint32_t open(RegRoot root, std::string_view subKey, bool writable, RegistryKey& out);
    // Opens or creates the key and every missing key above it (always writable).
    static uint32_t create(RegRoot root, std::string_view subKey, RegistryKey& out);

    uint32_t openSubKey(std::string_view name, bool writable, RegistryKey& out) const;
    uint32_t createSubKey(std::string_view name, RegistryKey& out) const;

    uint32_t queryValue(std::string_view name, RegValue& out) const;
    uint32_t setValue(std::string_view name, const RegValue& value);
    uint32_t deleteValue(std::string_view name);
    // Deletes a direct subkey with everything below it.
    uint32_t deleteSubKeyTree(std::string_view name);

    // Subkeys in case-insensitive order; values in creation order. kRegNoMoreItems past the end.
    uint32_t enumSubKey(uint32_t index, std::string& name) const;
    uint32_t enumValue(uint32_t index, std::string& name, RegValue* value = nullptr) const;

    // Conveniences over queryValue/setValue.
    std::optional<std::string> getString(std::string_view name) const;
    std::optional<uint32_t> getDword(std::string_view name) const;
    uint32_t setString(std::string_view name, std::string_view text);
    uint32_t setDword(std::string_view name, uint32_t value);

  private:
    void bind(RegRoot root, std::string path, bool writable, hive::KeyNode* node, hive::Hive* hive);
    // The key this handle names and its hive (nullptr for a read-only table), or
    // kRegInvalidHandle. Callers hold the registry lock.
    uint32_t resolve(hive::KeyNode*& node, hive::Hive*& hive) const;

    RegRoot root_ = RegRoot::CurrentUser;
    std::string path_;
    bool writable_ = false;
    bool open_ = false;
    // The identity of the key when it was opened, so a key deleted and made again under the same
    // path is not taken for the one this handle named.
    uint64_t keyId_ = 0;
    // Where the key was last found, good while no key has been made or removed since
    // (RegistryHives' generation): saves walking the path on every call.
    mutable hive::KeyNode* node_ = nullptr;
    mutable hive::Hive* hive_ = nullptr;
    mutable uint64_t generation_ = 0;
};

// Hive file locations: BREVANT_USER_HIVE, else ${XDG_CONFIG_HOME:-$HOME/.config}/brevant/user.reg;
// BREVANT_MACHINE_HIVE, else /etc/brevant/machine.reg.
std::string userHivePath();
std::string machineHivePath();

// Writes every change this process made back to the hive files it changed: under an exclusive
// flock, re-read the file, apply our changes (values set or deleted, keys created or deleted),
// write a temp file (mode 0600), fsync, rename. Hives with no change are not touched. A hive that
// is a symbolic link is written through to the link's target. A file that is not a hive, and a
// hive its owner made read-only, are left as they are on purpose: no failure, but a notice.
// Returns kRegOk or kRegWriteFault.
uint32_t flushRegistry();

// What the user should hear of about a hive file: this layer only records it.
enum class HiveNoticeKind {
    NotAHive,     // the file is not a hive: it was not read and is never written over
    ReadOnly,     // the hive is read-only: our changes were not written to it
    WriteFailed,  // our changes could not be written back
};

struct HiveNotice {
    HiveNoticeKind kind;
    std::string path;  // the hive file as configured
};

// The notices recorded since the last call; each kind is recorded once per hive file.
std::vector<HiveNotice> takeHiveNotices();

// Drops everything loaded, every pending change and every notice, so the next call reads the files
// again. For tests and for a process that changes the hive paths.
void resetRegistry();

}  // namespace platform
