/*
 * Builds a FileType record from the registry's description of an extension. ReadShellFileType
 * starts from the extension's key, follows its default value to ReadShellProgId for name, command
 * and icon, then falls back to the extension's own command and derives the transfer type. Commands
 * and icon paths have their environment references expanded on the way into the record.
 */
#include "src/store/FileTypeShellReader.h"

#include <cstdlib>
#include <optional>

#include "YUtils/AsciiText.h"
#include "platform/Registry.h"

namespace {

using platform::RegistryKey;
using platform::RegRoot;

constexpr std::size_t kMaxDefaultValueBytes = 1024;  // NUL included
constexpr std::size_t kMaxEnvironmentValue = 260;

// The default value of HKEY_CLASSES_ROOT\path as text; nullopt when missing, not a string or
// longer than the reader takes.
std::optional<std::string> DefaultValue(std::string_view path) {
    RegistryKey key;
    platform::RegValue value;
    if (RegistryKey::open(RegRoot::ClassesRoot, path, false, key) != platform::kRegOk ||
        key.queryValue("", value) != platform::kRegOk ||
        value.data.size() > kMaxDefaultValueBytes) {
        return std::nullopt;
    }
    return value.asString();
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = FoldAscii(c);
    }
    return out;
}

}  // namespace

// Works through pairs of '%' and does not scan inserted values again. With SystemRoot set to
// C:\Windows, "%SystemRoot%\notepad.exe %1" becomes "C:\Windows\notepad.exe %1": the last '%' has
// no partner, so the rest is copied unchanged. An empty pair "%%" also stays.
std::string ExpandEnvironmentReferences(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(at));  // a lone '%' stays
            break;
        }
        out.append(text.substr(at, open - at));
        const std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value == nullptr) {
            out.append(text.substr(open, close - open + 1));
        } else if (std::string_view(value).size() < kMaxEnvironmentValue) {
            out.append(value);
        }
        at = close + 1;
    }
    return out;
}

bool ReadShellProgId(std::string_view progId, FileType& record) {
    if (progId.empty()) {
        return false;
    }
    RegistryKey key;
    if (RegistryKey::open(RegRoot::ClassesRoot, progId, false, key) != platform::kRegOk) {
        return false;
    }
    const std::string base(progId);
    const std::optional<std::string> name = DefaultValue(base);
    // A prog-id without a descriptive text lends its own key name, so the record does not end up
    // nameless.
    record.SetName(name && !name->empty() ? *name : base);
    const std::optional<std::string> command = DefaultValue(base + "\\shell\\open\\command");
    record.application.SetValue(command ? ExpandEnvironmentReferences(*command) : std::string());

    std::string icon = DefaultValue(base + "\\DefaultIcon").value_or(std::string());
    if (!icon.empty() && icon.front() == '"') {
        const std::size_t quote = icon.find('"', 1);
        if (quote == std::string::npos) {
            return false;
        }
        icon = icon.substr(1, quote - 1);
    }
    uint32_t index = 0;
    // "C:\a.dll,3" gives the path "C:\a.dll" and index 3. The number is read before the erase cuts
    // it off, and without a comma the index stays 0.
    if (const std::size_t comma = icon.find(','); comma != std::string::npos) {
        index = static_cast<uint32_t>(LeadingInt(std::string_view(icon).substr(comma + 1)));
        icon.erase(comma);
    }
    // Expanded only after the split, so a comma inside a variable's value is not taken for the
    // separator.
    record.iconPath.SetValue(ExpandEnvironmentReferences(icon));
    record.iconIndex.SetValue(index);
    return true;
}

bool ReadShellFileType(std::string_view extension, FileType& record) {
    // Callers reuse one record for many extensions, so values of the previous one must be cleared
    // here.
    record = FileType();
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    record.extensions.emplace_back(extension);
    const std::string key = "." + std::string(extension);
    RegistryKey opened;
    if (RegistryKey::open(RegRoot::ClassesRoot, key, false, opened) != platform::kRegOk) {
        return false;
    }
    const std::optional<std::string> progId = DefaultValue(key);
    if (!progId || progId->empty()) {
        record.SetName(Upper(extension) + " File");
    } else if (StartsWithNoCase(*progId, "CLSID\\")) {
        return false;
    } else if (!ReadShellProgId(*progId, record)) {
        // The prog-id could not be read in full, so its raw text serves as the name and the
        // extension is still accepted.
        record.SetName(*progId);
    }
    // Reached with an empty application when the prog-id is absent, unreadable or has no opening
    // command.
    if (record.application.GetValue().empty()) {
        const std::optional<std::string> command = DefaultValue(key + "\\shell\\open\\command");
        if (command && !command->empty()) {
            record.application.SetValue(ExpandEnvironmentReferences(*command));
        }
    }
    RegistryKey again;
    if (RegistryKey::open(RegRoot::ClassesRoot, key, false, again) != platform::kRegOk) {
        return false;
    }
    const std::optional<std::string> contentType = again.getString("Content Type");
    if (!contentType || contentType->empty()) {
        record.transferType.SetValue(kFileTransferUndefined);
    } else if (StartsWithNoCase(*contentType, "text")) {
        record.transferType.SetValue(kFileTransferAscii);
    } else {
        record.transferType.SetValue(kFileTransferBinary);
    }
    return true;
}
