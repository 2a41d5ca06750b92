/*
 * Loads and saves a file type definition, held in a registry key below a given section and named
 * after the type. The extensions exist twice: as the list callers edit and as one '|' separated
 * text in storedExtensions_, which Load splits and Save joins again. Load must come before Save,
 * which otherwise returns without writing. Save writes just the changes when the key exists and
 * the full set when it does not.
 */
#include "src/store/FileType.h"

#include <optional>

#include "YUtils/AsciiText.h"

namespace {

constexpr const char* kExtensions = "Extensions";
constexpr const char* kTransferType = "Transfer Type";
constexpr const char* kIconPath = "Default Icon Path";
constexpr const char* kIconIndex = "Default Icon Index";
constexpr const char* kApplication = "Application";
constexpr const char* kRemoteOpenAction = "Remote File Open Action";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool KeyExists(const ProfileSection& section) {
    platform::RegistryKey key;
    return platform::RegistryKey::open(section.root, section.keyPath, false, key) ==
           platform::kRegOk;
}

}  // namespace

std::string JoinFileTypeExtensions(const std::vector<std::string>& extensions) {
    std::string text;
    for (const std::string& extension : extensions) {
        if (!text.empty()) {
            text += '|';
        }
        text += extension;
    }
    return text;
}

std::vector<std::string> SplitFileTypeExtensions(std::string_view text) {
    std::vector<std::string> extensions;
    std::size_t start = 0;
    // The <= lets an empty piece after a closing '|' be looked at; the step past the end then
    // stops the loop. For "txt| log ||" the pieces are txt, log with its blanks cut, and two empty
    // ones that are dropped.
    while (start <= text.size()) {
        std::size_t end = text.find('|', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view piece = text.substr(start, end - start);
        while (!piece.empty() && IsBlank(piece.front())) {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && IsBlank(piece.back())) {
            piece.remove_suffix(1);
        }
        if (!piece.empty()) {
            extensions.emplace_back(piece);
        }
        start = end + 1;
    }
    return extensions;
}

FileType::FileType() {
    // The same default that Load uses when the value is not stored.
    remoteOpenAction.SetValue(1);
}

// The default constructor runs first, so members that the assignment leaves out start as in a new
// object.
FileType::FileType(const FileType& other) : FileType() {
    *this = other;
}

// loaded_ and storedExtensions_ are not copied: whether Save writes depends on the target's own
// Load, and Save rebuilds the text from extensions.
FileType& FileType::operator=(const FileType& other) {
    if (this != &other) {
        name_ = other.name_;
        iconPath.SetValue(other.iconPath.GetValue());
        iconIndex.SetValue(other.iconIndex.GetValue());
        application.SetValue(other.application.GetValue());
        extensions = other.extensions;
        transferType.SetValue(other.transferType.GetValue());
        remoteOpenAction.SetValue(other.remoteOpenAction.GetValue());
        imageIndex = other.imageIndex;
    }
    return *this;
}

ProfileSection FileType::SectionOf(const ProfileSection& fileTypes) const {
    // A copy is extended, so the caller's section still names the parent key. For a type named
    // Text the path gains \Text at its end.
    ProfileSection section = fileTypes;
    section.keyPath += '\\';
    section.keyPath += name_;
    return section;
}

void FileType::Load(const ProfileSection& fileTypes, std::string_view name) {
    // SectionOf builds the path from name_, so the name must be set first.
    name_.assign(name);
    const ProfileSection section = SectionOf(fileTypes);
    // The key is opened once for all its values: a table holds many definitions.
    platform::RegistryKey key;
    const bool opened =
        platform::RegistryKey::open(section.root, section.keyPath, false, key) == platform::kRegOk;
    // A missing key and a missing value both give nullopt, so LoadStored then gets no value, only
    // the default passed beside it. The key is not queried unless it was opened.
    auto stored = [&](std::string_view value) -> std::optional<platform::RegValue> {
        platform::RegValue read;
        if (!opened || key.queryValue(value, read) != platform::kRegOk) {
            return std::nullopt;
        }
        return read;
    };
    storedExtensions_.LoadStored(kExtensions, stored(kExtensions), "");
    extensions = SplitFileTypeExtensions(storedExtensions_.GetValue());
    transferType.LoadStored(kTransferType, stored(kTransferType), kFileTransferBinary);
    iconPath.LoadStored(kIconPath, stored(kIconPath), "");
    iconIndex.LoadStored(kIconIndex, stored(kIconIndex), 0);
    application.LoadStored(kApplication, stored(kApplication), "");
    remoteOpenAction.LoadStored(kRemoteOpenAction, stored(kRemoteOpenAction), 1);
    loaded_ = true;
}

void FileType::Save(const ProfileSection& fileTypes) {
    if (!loaded_) {
        return;
    }
    const ProfileSection section = SectionOf(fileTypes);
    // Brought up to date before the branch below, since both ways of writing take the text from
    // storedExtensions_.
    storedExtensions_.SetValue(JoinFileTypeExtensions(extensions));
    if (!KeyExists(section)) {
        // Only changed values would be written into a key made afresh: write them all.
        using platform::RegValue;
        WriteProfileValue(section, kIconPath, RegValue::fromString(iconPath.GetValue()));
        WriteProfileValue(section, kIconIndex, RegValue::fromDword(iconIndex.GetValue()));
        WriteProfileValue(section, kApplication, RegValue::fromString(application.GetValue()));
        WriteProfileValue(section, kExtensions, RegValue::fromString(storedExtensions_.GetValue()));
        WriteProfileValue(section, kTransferType,
                          RegValue::fromDword(static_cast<uint32_t>(transferType.GetValue())));
        WriteProfileValue(section, kRemoteOpenAction,
                          RegValue::fromDword(static_cast<uint32_t>(remoteOpenAction.GetValue())));
        return;
    }
    iconPath.Save(section);
    iconIndex.Save(section);
    application.Save(section);
    storedExtensions_.Save(section);
    transferType.Save(section);
    remoteOpenAction.Save(section);
}
