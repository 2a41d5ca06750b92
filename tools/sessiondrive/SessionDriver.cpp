/*
 * Implements set, list, delete and dump over a session database that the caller has opened. A set
 * checks its path and all its settings first, then creates missing folders and writes the session
 * inside one database change, merging the settings into what is already stored. Failures come back
 * as an exit status with a message: 2 for malformed input, 1 for something the database cannot
 * hold or did not do. Passwords and accounts are scrambled on the way in and shown only as digests
 * in a dump, which prints other values as they are.
 */
#include "SessionDriver.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "YUtils/DigestSha1.h"

#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/session/SessionDatabase.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "src/store/tree/TreeKeys.h"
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

// The comparison is exact, case included: "host port" is found in neither table and ends up
// refused as an unknown setting.
bool IsInteger(std::string_view name) {
    for (std::string_view known : kIntegerValues) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

// Every other value a session stores is a text.
constexpr std::string_view kTextValues[] = {
    "Time Zone",
    "Host Address",
    "Description",
    "User Name",
    "Password",
    "Account",
    "Initial Directory",
    "Last Directory",
    "Initial Local Directory",
    "Default Download Directory",
    "File Creation Mask",
    "Restart Parameters",
    "Transfer Restart Parameters",
    "Connection Protocol ID",
    "RemoteFrame Window Placement",
    "Remote ExplorerFrame State",
    "Remote ListView State",
};

bool IsText(std::string_view name) {
    for (std::string_view known : kTextValues) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

// Control characters shown escaped, so that a message names what it refuses on one line.
std::string Shown(std::string_view text) {
    // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable. A backslash is not
    // escaped either, so the result is for display and cannot be turned back into the original.
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Four characters and the terminator: byte 0x1B becomes \x1B.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

// 0, or the exit status with the reason in `error`: 2 for a setting that is not "Name=value" or
// a number that is not one, 1 for a name or value the session cannot hold.
int ApplySetting(std::string_view setting, SessionValues& values, std::string& error) {
    // Only the first equals sign separates, so "Description=a=b" sets the value "a=b". An empty
    // value is accepted for a text but fails as a number.
    const std::size_t equals = setting.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        error = "a setting is \"Name=value\": " + Shown(setting);
        return 2;
    }
    const std::string_view name = setting.substr(0, equals);
    const std::string_view value = setting.substr(equals + 1);
    if (IsInteger(name)) {
        int32_t number = 0;
        const auto [end, failure] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        // Both checks are needed: "21x" converts to 21 but stops before the x, and 2147483648
        // consumes all its digits but overflows 32 bits. A leading plus sign or blank is refused
        // too, while a minus sign is accepted.
        if (failure != std::errc() || end != value.data() + value.size()) {
            error = "not a decimal integer: " + Shown(setting);
            return 2;
        }
        // Stored as 16 bits: anything else would arrive as another port.
        if (name == "Host Port" && (number < 1 || number > 65535)) {
            error = "a port is 1 to 65535: " + Shown(setting);
            return 1;
        }
        values.SetInt(name, number);
    } else if (!IsText(name)) {
        error = "not a setting of a session: \"" + Shown(name) + "\"";
        return 1;
    } else if (name == "Password" || name == "Account") {
        // Tested ahead of the separator check below, so a password may contain " | " or a line
        // end. The value is scrambled here because ReadValues and the dump expect the stored form.
        values.SetString(name, ScrambleProfileText(value));
    } else if (value.find(" | ") != std::string_view::npos ||
               value.find_first_of("\r\n") != std::string_view::npos) {
        // dump shows a key on one line, its values apart by " | " (secrets only as digests).
        error =
            "a value with \" | \" or a line end cannot be told apart in a dump: " + Shown(setting);
        return 1;
    } else {
        values.SetString(name, value);
    }
    return 0;
}

// The store tells names apart by their first 239 bytes, trailing blanks left out: a name that
// matches a sibling's that way cannot be stored beside it. The sibling's name, when one does.
std::optional<std::string> ClashingSibling(SessionDatabase& database, uint32_t folder,
                                           const std::string& name) {
    // A name that opens is the very key the caller wants and no clash, so it gives no sibling,
    // just as an invalid parent does.
    CTCTreeRegistryKey parent = database.GetKeyById(folder);
    if (!parent.IsValid() || parent.OpenSubKey(name).IsValid()) {
        return std::nullopt;
    }
    // Both keys are built with the same parent number and type, so that equality depends on the
    // names alone. With "Work" stored, "Work " yields an equal key and "Work" is returned.
    const tree::NameKey key = tree::MakeNameKey(0, tree::kKeyType, name);
    CTCTreeRegistryEnumerator children(parent, tree::kKeyType);
    std::string child;
    while (children.Next(child)) {
        if (tree::MakeNameKey(0, tree::kKeyType, child) == key) {
            return child;
        }
    }
    return std::nullopt;
}

// True means refused, with the reason in error; false leaves error untouched. Called before a
// folder or session is created, never for one that already exists.
bool RefuseClash(SessionDatabase& database, uint32_t folder, const std::string& name,
                 std::string& error) {
    const std::optional<std::string> other = ClashingSibling(database, folder, name);
    if (other) {
        error = "\"" + Shown(name) + "\" cannot be told apart from \"" + Shown(*other) +
                "\" in its folder: names count by their first 239 bytes, trailing blanks left out";
    }
    return other.has_value();
}

// What a change that failed left: nothing, or, when the disk failed while the change was being
// committed and it could not be taken back, a change that may or may not be stored.
std::string NotMade(const SessionDatabase& database, const std::string& notMade,
                    const std::string& change) {
    if (!database.ChangeOutcomeUnknown()) {
        return notMade;
    }
    return change +
           " may or may not be stored: writing the session database failed while it was being "
           "committed; \"dump\" shows which";
}

// "/Work/Site" gives "Work" and "Site". A missing leading slash, a lone "/", a doubled slash and a
// trailing slash all fail, and names may then hold the parts read so far. Success guarantees at
// least one name, which SetSession relies on when it takes the last one.
bool SplitSessionPath(std::string_view path, std::vector<std::string>& names) {
    if (path.size() < 2 || path.front() != '/') {
        return false;
    }
    path.remove_prefix(1);
    for (;;) {
        const std::size_t slash = path.find('/');
        // When no slash is left the position is npos, and substr then takes the whole rest as the
        // last name.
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
    // Runs on every early return of SetSession. An id of 0 stands for nothing to take back, either
    // because no folder was made or because Keep was called.
    ~MadeFolders() {
        if (first_ != 0) {
            database_.DeleteItem(parent_, first_);
        }
    }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    // Only the topmost new folder is remembered, because the later ones lie below it: if
    // "/A/B/Site" needs both A and B, deleting A removes B as well. A failed creation passes 0,
    // which leaves the object without a folder to delete or keeps the earlier one.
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

// Works in the order path, names, settings, folders, session, so that bad input is refused before
// the database is touched. An existing session is updated and a missing one created.
int SetSession(SessionDatabase& database, const std::string& sessionPath,
               const std::vector<std::string>& settings, std::string& error) {
    std::vector<std::string> names;
    if (!SplitSessionPath(sessionPath, names)) {
        error = "not a session path: " + Shown(sessionPath);
        return 2;
    }
    for (const std::string& name : names) {
        // A name is one line of a listing.
        if (Shown(name) != name) {
            error = "a name with a control character: \"" + Shown(name) + "\"";
            return 1;
        }
    }
    // Every setting is checked before anything is stored.
    SessionValues given;
    for (const std::string& setting : settings) {
        if (const int status = ApplySetting(setting, given, error); status != 0) {
            return status;
        }
    }
    uint32_t folder = database.GetRootId();
    // The folders made on the way and the session are one change.
    SessionDatabase::Change change(database);
    // Declared after the change and therefore destroyed before it, so the removal of new folders
    // still happens while the change object exists.
    MadeFolders made(database);
    // Walks all names but the last, which is the session itself. For "/Site" the loop does not run
    // and the session goes directly under the root.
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
            if (RefuseClash(database, parent, names[i], error)) {
                return 1;
            }
            folder = database.CreateFolder(parent, names[i]);
            // Recorded before the result is checked; an id of 0 is harmless here, and folders made
            // in earlier rounds are still taken back by the return below.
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
        // Starts from the stored values so that settings not given on this call survive: "Host
        // Port=2121" on an existing session changes the port and leaves the user name alone.
        values = SessionDatabase::ReadValues(existing);
    } else if (RefuseClash(database, folder, names.back(), error)) {
        return 1;
    } else {
        values.name = names.back();
        values.parentId = folder;
    }
    // Given settings win over stored ones of the same name. If a setting is repeated on the
    // command line, given already holds one value per name.
    for (const auto& [name, value] : given.values) {
        values.values[name] = value;
    }
    SessionConfiguration configuration(database.GetApp(), values);
    const bool saved = existing.IsValid() ? database.SaveSessionConfiguration(configuration)
                                          : database.CreateSession(folder, configuration) != 0;
    // Called once the save succeeded and before the change ends, so that a failing End is only
    // reported, without the destructor starting another deletion on top of it.
    if (saved) {
        made.Keep();
    }
    // End is reached only after a successful save; NotMade then tells a change that was not stored
    // from one whose outcome is unknown.
    if (!saved || !change.End()) {
        error = NotMade(database, "the session was not saved", "the session");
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
    // The database deletes an item by parent and id together, so the key is opened to learn its
    // parent.
    const CTCTreeRegistryKey key = database.GetKeyById(id);
    if (!database.DeleteItem(static_cast<uint32_t>(key.GetParentId()), id)) {
        error = NotMade(database, "not deleted: " + sessionPath, "the delete of " + sessionPath);
        return 1;
    }
    return 0;
}

namespace {

// Plain SHA-1 of the text, written as "sha1:" and 40 lowercase hex digits. Equal texts give equal
// digests, so dumps can be compared without showing the secret.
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
    // A walk first, as a listing makes it: it repairs what damage took from the structure.
    database.WalkTree();
    std::vector<std::string> lines;
    // A std::function rather than a plain lambda, because the walk calls itself by name for each
    // child. It captures lines by reference and is used only within this call.
    const std::function<void(const CTCTreeRegistryKey&, const std::string&)> walk =
        [&](const CTCTreeRegistryKey& parent, const std::string& path) {
            CTCTreeRegistryEnumerator children(parent, 'K');
            std::string name;
            while (children.Next(name)) {
                CTCTreeRegistryKey opener = parent;
                CTCTreeRegistryKey child = opener.OpenSubKey(name);
                std::string line = path + "/" + name;
                if (!child.IsValid()) {
                    // A key that cannot be opened still gets its line, but nothing below it is
                    // visited.
                    lines.push_back(line + " (cannot be opened)");
                    continue;
                }
                const SessionValues values = SessionDatabase::ReadValues(child);
                for (const auto& [key, value] : values.values) {
                    line += " | " + key + "=";
                    // The stored type decides, not the name tables above: an integer is printed in
                    // decimal, and everything else is read as a string.
                    if (const auto* number = std::get_if<int32_t>(&value)) {
                        line += std::to_string(*number);
                    } else if (key == "Password" || key == "Account") {
                        // Unscrambled before hashing, since the scrambled form changes with each
                        // save and its digest would differ for the same password.
                        line += Digest(UnscrambleProfileText(std::get<std::string>(value)));
                    } else {
                        line += std::get<std::string>(value);
                    }
                }
                // Added before going down, so a folder's line precedes those of its content. The
                // root starts with an empty path, which gives "/Work" and then "/Work/Site".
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
