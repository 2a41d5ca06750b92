#include "SessionDriver.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <string_view>
#include <variant>

#include "YUtils/DigestSha1.h"

#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/session/SessionDatabase.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "src/util/profile/ProfileScramble.h"

namespace {

// The session values stored as 'I'; every other value is a text.
constexpr std::string_view kIntegerValues[] = {
    "Operating System",
    "Host Port",
    "Use Firewall",
    "Password Valid",
    "Save Last Directory",
    "File System Case",
    "Use Data Connection Type",
    "Data Connection Type",
    "Use Disable Directory Tree Detection",
    "Disable Directory Tree Detection",
    "Use Verify Retrieve File Status",
    "Verify Retrieve File Status",
    "LIST Options",
    "Resolve Symbolic Links",
};

bool IsInteger(std::string_view name) {
    for (std::string_view known : kIntegerValues) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

bool ApplySetting(std::string_view setting, SessionValues& values, std::string& error) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        error = "a setting is \"Name=value\": " + std::string(setting);
        return false;
    }
    const std::string_view name = setting.substr(0, equals);
    const std::string_view value = setting.substr(equals + 1);
    if (IsInteger(name)) {
        int32_t number = 0;
        const auto [end, failure] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        if (failure != std::errc() || end != value.data() + value.size()) {
            error = "not a decimal integer: " + std::string(setting);
            return false;
        }
        values.SetInt(name, number);
    } else if (name == "Password" || name == "Account") {
        values.SetString(name, ScrambleProfileText(value));
    } else {
        values.SetString(name, value);
    }
    return true;
}

bool SplitSessionPath(std::string_view path, std::vector<std::string>& names) {
    if (path.size() < 2 || path.front() != '/') {
        return false;
    }
    path.remove_prefix(1);
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (name.empty()) {
            return false;
        }
        names.emplace_back(name);
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
}

// The first folder made on the way to a session, taken back with what is below it unless the
// session is stored.
class MadeFolders {
  public:
    explicit MadeFolders(SessionDatabase& database) : database_(database) {}
    ~MadeFolders() {
        if (first_ != 0) {
            database_.DeleteItem(parent_, first_);
        }
    }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    void Add(uint32_t parent, uint32_t folder) {
        if (first_ == 0) {
            parent_ = parent;
            first_ = folder;
        }
    }
    void Keep() { first_ = 0; }

  private:
    SessionDatabase& database_;
    uint32_t parent_ = 0;
    uint32_t first_ = 0;
};

}  // namespace

int SetSession(SessionDatabase& database, const std::string& sessionPath,
               const std::vector<std::string>& settings, std::string& error) {
    std::vector<std::string> names;
    if (!SplitSessionPath(sessionPath, names)) {
        error = "not a session path: " + sessionPath;
        return 2;
    }
    uint32_t folder = database.GetRootId();
    // The folders made on the way and the session are one change.
    SessionDatabase::Change change(database);
    MadeFolders made(database);
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        CTCTreeRegistryKey child = database.GetKeyById(folder).OpenSubKey(names[i]);
        if (child.IsValid()) {
            folder = static_cast<uint32_t>(child.GetId());
            if (!database.IsFolder(folder)) {
                error = "a session, not a folder: " + names[i];
                return 1;
            }
        } else {
            const uint32_t parent = folder;
            folder = database.CreateFolder(parent, names[i]);
            made.Add(parent, folder);
            if (folder == 0) {
                error = "cannot create the folder " + names[i];
                return 1;
            }
        }
    }
    CTCTreeRegistryKey existing = database.GetKeyById(folder).OpenSubKey(names.back());
    SessionValues values;
    if (existing.IsValid()) {
        if (database.IsFolder(static_cast<uint32_t>(existing.GetId()))) {
            error = "a folder, not a session: " + names.back();
            return 1;
        }
        values = SessionDatabase::ReadValues(existing);
    } else {
        values.name = names.back();
        values.parentId = folder;
    }
    for (const std::string& setting : settings) {
        if (!ApplySetting(setting, values, error)) {
            return 2;
        }
    }
    SessionConfiguration configuration(database.GetApp(), values);
    const bool saved = existing.IsValid() ? database.SaveSessionConfiguration(configuration)
                                          : database.CreateSession(folder, configuration) != 0;
    if (!saved) {
        error = "the session was not saved";
        return 1;
    }
    made.Keep();
    if (!change.End()) {
        error = "the session was not saved";
        return 1;
    }
    return 0;
}

std::vector<std::string> ListSessions(SessionDatabase& database) {
    std::vector<std::string> paths;
    database.WalkTree([&](const std::string& path) { paths.push_back(path); });
    return paths;
}

int DeleteItem(SessionDatabase& database, const std::string& sessionPath, std::string& error) {
    const uint32_t id = database.FindKey(sessionPath);
    if (id == 0) {
        error = "not found: " + sessionPath;
        return 1;
    }
    const CTCTreeRegistryKey key = database.GetKeyById(id);
    if (!database.DeleteItem(static_cast<uint32_t>(key.GetParentId()), id)) {
        error = "not deleted: " + sessionPath;
        return 1;
    }
    return 0;
}

namespace {

std::string Digest(std::string_view text) {
    Sha1State state;
    Sha1Init(state);
    Sha1Update(state, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t digest[20];
    Sha1Final(state, digest);
    std::string hex;
    char pair[3];
    for (const uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return "sha1:" + hex;
}

}  // namespace

std::vector<std::string> DumpKeys(SessionDatabase& database) {
    std::vector<std::string> lines;
    const std::function<void(const CTCTreeRegistryKey&, const std::string&)> walk =
        [&](const CTCTreeRegistryKey& parent, const std::string& path) {
            CTCTreeRegistryEnumerator children(parent, 'K');
            std::string name;
            while (children.Next(name)) {
                CTCTreeRegistryKey opener = parent;
                CTCTreeRegistryKey child = opener.OpenSubKey(name);
                std::string line = path + "/" + name;
                if (!child.IsValid()) {
                    lines.push_back(line + " (cannot be opened)");
                    continue;
                }
                const SessionValues values = SessionDatabase::ReadValues(child);
                for (const auto& [key, value] : values.values) {
                    line += " | " + key + "=";
                    if (const auto* number = std::get_if<int32_t>(&value)) {
                        line += std::to_string(*number);
                    } else if (key == "Password" || key == "Account") {
                        line += Digest(UnscrambleProfileText(std::get<std::string>(value)));
                    } else {
                        line += std::get<std::string>(value);
                    }
                }
                lines.push_back(line);
                walk(child, path + "/" + name);
            }
        };
    const CTCTreeRegistryKey root = database.GetKeyById(database.GetRootId());
    if (root.IsValid()) {
        walk(root, "");
    }
    return lines;
}
