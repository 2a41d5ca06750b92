/*
 * Holds the file-type table and keeps it in step with the profile section and the system's file
 * associations. types_ owns the definitions, byExtension_ points into them and byName_ lists their
 * indexes in name order, so removing or renaming a definition has to be carried into the lookups.
 * Load brings stored definitions in through AddFromProfile, and shell records through Add, which
 * merges records of equal name. Edits stay in memory until SaveToProfile deletes the keys that no
 * longer match and writes the definitions.
 */
#include "src/store/FileTypeManager.h"

#include <algorithm>
#include <new>
#include <utility>

#include "YUtils/AsciiText.h"
#include "platform/HiveTree.h"
#include "platform/Registry.h"
#include "src/store/FileTypeShellReader.h"
#include "src/util/report/Report.h"

namespace {

// Names of HKEY_CLASSES_ROOT's subkeys that are read.
constexpr std::size_t kMaxShellKeyName = 260;

// Returns a view into the caller's text, so the result must not outlive that text.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Fold(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = FoldAscii(c);
    }
    return folded;
}

// An extension that can be one piece of the stored "a|b" list.
bool IsStorableExtension(std::string_view extension) {
    // The stored list is split at '|' and its pieces are trimmed, so "a|b" would come back as two
    // extensions and " txt" as "txt".
    return !extension.empty() && extension.find('|') == std::string_view::npos &&
           TrimBlanks(extension).size() == extension.size();
}

// A definition's name is its registry key's name.
bool IsStorableName(std::string_view name) {
    return platform::hive::isValidKeyName(name);
}

std::unique_ptr<FileType> NewFileType() {
    try {
        return std::make_unique<FileType>();
    } catch (const std::bad_alloc&) {
        ReportCriticalError("Failed to allocate memory for adding file type definition.");
        return nullptr;
    }
}

}  // namespace

FileTypeManager::FileTypeManager() : FileTypeManager(AppProfileSection("File Types")) {}

FileTypeManager::FileTypeManager(const ProfileSection& fileTypes) : fileTypes_(fileTypes) {}

bool FileTypeManager::InRange(int index) const {
    return index >= 0 && index < GetCount();
}

FileType* FileTypeManager::GetAt(int index) const {
    return InRange(index) ? types_[static_cast<std::size_t>(index)].get() : nullptr;
}

bool FileTypeManager::IsOwned(std::string_view extension) const {
    return byExtension_.find(extension) != byExtension_.end();
}

// emplace leaves an existing entry alone, so callers test IsOwned first; otherwise a definition
// could list an extension that the map gives to another.
void FileTypeManager::Map(std::string_view extension, FileType* type) {
    byExtension_.emplace(Fold(extension), type);
}

// Each accepted extension enters the map before the next one is tested, so in a record with "txt"
// and "TXT" the second is already owned and is skipped.
void FileTypeManager::Claim(FileType& type, const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) {
        if (IsStorableExtension(extension) && !IsOwned(extension)) {
            type.extensions.push_back(extension);
            Map(extension, &type);
        }
    }
}

int FileTypeManager::Append(std::unique_ptr<FileType> type) {
    // After any definition of an equal name, so the earlier one is found first.
    const auto place = std::upper_bound(
        byName_.begin(), byName_.end(), type->GetName(), [this](std::string_view name, int index) {
            return CompareTextNoCase(name, types_[static_cast<std::size_t>(index)]->GetName()) < 0;
        });
    // The new index equals the count before push_back, so this insertion has to come first.
    byName_.insert(place, GetCount());
    types_.push_back(std::move(type));
    return GetCount() - 1;
}

// Rebuilds the whole order, because a removal shifts later indexes and a rename can move a name
// anywhere. The stable sort keeps equal names in table order, as Append does.
void FileTypeManager::IndexNames() {
    byName_.resize(types_.size());
    for (int index = 0; index < GetCount(); ++index) {
        byName_[static_cast<std::size_t>(index)] = index;
    }
    std::stable_sort(byName_.begin(), byName_.end(), [this](int a, int b) {
        return CompareTextNoCase(types_[static_cast<std::size_t>(a)]->GetName(),
                                 types_[static_cast<std::size_t>(b)]->GetName()) < 0;
    });
}

std::vector<int>::const_iterator FileTypeManager::NamePlace(std::string_view name) const {
    return std::lower_bound(
        byName_.begin(), byName_.end(), name, [this](int index, std::string_view wanted) {
            return CompareTextNoCase(types_[static_cast<std::size_t>(index)]->GetName(), wanted) <
                   0;
        });
}

bool FileTypeManager::Load() {
    platform::RegistryKey key;
    if (platform::RegistryKey::open(fileTypes_.root, fileTypes_.keyPath, false, key) !=
        platform::kRegOk) {
        BuildFromShell();
        return true;
    }
    // The names are gathered before any definition is added, so an enumeration that breaks off
    // returns false with the table unchanged.
    std::vector<std::string> names;
    std::string name;
    uint32_t result = platform::kRegOk;
    for (uint32_t i = 0; (result = key.enumSubKey(i, name)) == platform::kRegOk; ++i) {
        names.push_back(name);
    }
    if (result != platform::kRegNoMoreItems) {
        return false;
    }
    for (const std::string& stored : names) {
        AddFromProfile(stored);
    }
    // Runs after the stored definitions, so they keep the extensions they claim and, where a name
    // matches, their own application and icon.
    MergeBuiltIns(true);
    return true;
}

// The settings made here reach a new definition in full, but an existing one of the same name
// takes only the extension and transfer type. The index kept is that of whichever definition
// received the record.
void FileTypeManager::MergeBuiltIns(bool withDll) {
    FileType record;
    if (ReadShellFileType("exe", record)) {
        record.application.SetValue("%1");
        record.transferType.SetValue(kFileTransferBinary);
        record.remoteOpenAction.SetValue(1);
        if (const int index = Add(record); index >= 0) {
            executableIndex_ = index;
        }
    }
    if (ReadShellFileType("ico", record)) {
        record.transferType.SetValue(kFileTransferBinary);
        record.remoteOpenAction.SetValue(2);
        if (const int index = Add(record); index >= 0) {
            iconTypeIndex_ = index;
        }
    }
    if (withDll && ReadShellFileType("dll", record)) {
        Add(record);
    }
}

// "exe", "ico" and "txt" are added before the enumeration. When the loop meets ".exe" again, Add
// finds the same name, the extension is already owned and binary is not lowered, so the fixed
// settings survive. "dll" is left to the loop, hence the false.
bool FileTypeManager::BuildFromShell() {
    MergeBuiltIns(false);
    FileType record;
    if (ReadShellFileType("txt", record)) {
        Add(record);
    }
    platform::RegistryKey root;
    if (platform::RegistryKey::open(platform::RegRoot::ClassesRoot, "", false, root) !=
        platform::kRegOk) {
        return false;
    }
    std::string name;
    for (uint32_t i = 0; root.enumSubKey(i, name) == platform::kRegOk; ++i) {
        if (name.size() > 1 && name.size() <= kMaxShellKeyName && name.front() == '.' &&
            ReadShellFileType(std::string_view(name).substr(1), record)) {
            Add(record);
        }
    }
    return true;
}

// Names are compared with case here, so a key that differs from its definition only in case is
// deleted too and then written anew in the current spelling. The deletions must therefore come
// before the saves.
int FileTypeManager::SaveToProfile() {
    platform::RegistryKey key;
    if (platform::RegistryKey::create(fileTypes_.root, fileTypes_.keyPath, key) !=
        platform::kRegOk) {
        return 0;
    }
    std::string name;
    uint32_t i = 0;
    while (key.enumSubKey(i, name) == platform::kRegOk) {
        if (FindByName(name, true) < 0 && key.deleteSubKeyTree(name) == platform::kRegOk) {
            // A deletion moves later keys to lower positions, so the enumeration restarts. A key
            // that cannot be deleted is stepped over, which keeps the loop finite.
            i = 0;
            continue;
        }
        ++i;
    }
    for (int index = firstEditable_; index < GetCount(); ++index) {
        types_[static_cast<std::size_t>(index)]->Save(fileTypes_);
    }
    return 0;
}

FileType* FileTypeManager::FindByExtension(std::string_view extension) const {
    const auto found = byExtension_.find(extension);
    return found != byExtension_.end() ? found->second : nullptr;
}

// Names are unique without regard to case, so the search yields one candidate. With "Text
// Document" in the table, "text document" finds it, or gives -1 when caseSensitive is set.
int FileTypeManager::FindByName(std::string_view name, bool caseSensitive) const {
    const auto found = NamePlace(name);
    if (found == byName_.end() ||
        !EqualsNoCase(types_[static_cast<std::size_t>(*found)]->GetName(), name)) {
        return -1;
    }
    if (*found >= firstEditable_) {
        const std::string& own = types_[static_cast<std::size_t>(*found)]->GetName();
        return !caseSensitive || own == name ? *found : -1;
    }
    for (int index = firstEditable_; index < GetCount(); ++index) {
        const std::string& own = types_[static_cast<std::size_t>(index)]->GetName();
        if (caseSensitive ? own == name : EqualsNoCase(own, name)) {
            return index;
        }
    }
    return -1;
}

// Goes by name and not by pointer, so a copy of a definition gives the index of the table's own
// one.
int FileTypeManager::IndexOf(const FileType* type) const {
    return type != nullptr ? FindByName(type->GetName(), false) : -1;
}

FileType* FileTypeManager::GetByName(std::string_view name) const {
    return GetAt(FindByName(name, false));
}

int FileTypeManager::Add(const FileType& record) {
    const std::string_view name = TrimBlanks(record.GetName());
    if (name.empty() || !IsStorableName(name)) {
        return -1;
    }
    if (const int index = FindByName(name, false); index >= 0) {
        FileType& type = *types_[static_cast<std::size_t>(index)];
        Claim(type, record.extensions);
        // An ASCII definition (1) that meets a binary record (2) becomes 2 and stays 2 when an
        // ASCII record follows; an undefined record (0) changes nothing.
        const int32_t merged = record.transferType.GetValue();
        if (merged == kFileTransferBinary ||
            (merged == kFileTransferAscii && type.transferType.GetValue() != kFileTransferBinary)) {
            type.transferType.SetValue(merged);
        }
        return index;
    }
    std::unique_ptr<FileType> type = NewFileType();
    if (!type) {
        return -1;
    }
    // Load marks the definition as loaded, without which Save would skip it. It may also read an
    // old key of that name, whose values are replaced below.
    type->Load(fileTypes_, name);
    // Stored extensions were not checked against the map; the record's own go through Claim
    // instead.
    type->extensions.clear();
    type->iconPath.SetValue(record.iconPath.GetValue());
    type->iconIndex.SetValue(record.iconIndex.GetValue());
    type->application.SetValue(record.application.GetValue());
    type->transferType.SetValue(record.transferType.GetValue());
    type->remoteOpenAction.SetValue(record.remoteOpenAction.GetValue());
    type->imageIndex = record.imageIndex;
    const int index = Append(std::move(type));
    Claim(*types_.back(), record.extensions);
    return index;
}

int FileTypeManager::AddFromProfile(std::string_view stored) {
    const std::string_view name = TrimBlanks(stored);
    if (name.empty() || !IsStorableName(name)) {
        return -1;
    }
    if (const int index = FindByName(name, false); index >= 0) {
        return index;
    }
    std::unique_ptr<FileType> type = NewFileType();
    if (!type) {
        return -1;
    }
    type->Load(fileTypes_, name);
    std::vector<std::string> claimed;
    for (const std::string& extension : type->extensions) {
        if (!IsOwned(extension)) {
            claimed.push_back(extension);
            // The pointer stays valid after the move into the table, since moving a unique_ptr
            // leaves the object in place. Mapping at once also reduces a stored "txt|TXT" to
            // "txt".
            Map(extension, type.get());
        }
    }
    type->extensions = std::move(claimed);
    return Append(std::move(type));
}

// Add would merge into a definition of equal name, so a free name is sought first: with "TXT File"
// and "TXT File (2)" taken, "txt" gets "TXT File (3)".
int FileTypeManager::AddForExtension(std::string_view extension, int32_t transferType) {
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    if (!IsStorableExtension(extension) || IsOwned(extension)) {
        return -1;
    }
    const std::string base = Fold(extension) + " File";
    std::string name = base;
    // Among count + 1 candidates one is free.
    for (int number = 2; FindByName(name, false) >= 0 && number <= GetCount() + 1; ++number) {
        name = base + " (" + std::to_string(number) + ")";
    }
    FileType record;
    record.SetName(name);
    record.extensions.emplace_back(extension);
    record.transferType.SetValue(transferType);
    return Add(record);
}

bool FileTypeManager::AddExtension(int index, std::string_view extension) {
    if (index < firstEditable_ || !InRange(index) || !IsStorableExtension(extension) ||
        IsOwned(extension)) {
        return false;
    }
    FileType& type = *types_[static_cast<std::size_t>(index)];
    type.extensions.emplace_back(extension);
    Map(extension, &type);
    return true;
}

// The definition stays in the table even when it loses its last extension here.
bool FileTypeManager::RemoveExtension(std::string_view extension) {
    const auto found = byExtension_.find(extension);
    if (found == byExtension_.end()) {
        return false;
    }
    std::vector<std::string>& list = found->second->extensions;
    std::erase_if(list, [&](const std::string& own) { return EqualsNoCase(own, extension); });
    byExtension_.erase(found);
    return true;
}

bool FileTypeManager::RemoveAt(int index) {
    if (index < firstEditable_ || !InRange(index)) {
        return false;
    }
    const FileType* type = types_[static_cast<std::size_t>(index)].get();
    // These entries point at the definition that the erase below destroys, so they have to go
    // first.
    std::erase_if(byExtension_, [type](const auto& entry) { return entry.second == type; });
    types_.erase(types_.begin() + index);
    IndexNames();
    // Indexes behind the removed one drop by one: an executable type at 3 moves to 2 when 1 is
    // removed, and falls back to 0 when 3 is.
    for (int* builtIn : {&executableIndex_, &iconTypeIndex_}) {
        if (*builtIn == index) {
            *builtIn = 0;
        } else if (*builtIn > index) {
            --*builtIn;
        }
    }
    return true;
}

void FileTypeManager::Clear() {
    byExtension_.clear();
    byName_.clear();
    types_.clear();
    executableIndex_ = 0;
    iconTypeIndex_ = 0;
    firstEditable_ = 0;
}

// Writes nothing to the profile; stored definitions that the new table lacks are deleted at the
// next SaveToProfile.
bool FileTypeManager::RebuildFromShell() {
    Clear();
    return BuildFromShell();
}

bool FileTypeManager::SetTransferType(int index, int32_t type) {
    if (!InRange(index) || type < kFileTransferUndefined || type > kFileTransferBinary) {
        return false;
    }
    GetAt(index)->transferType.SetValue(type);
    return true;
}

// Finding this same definition under the new name is allowed, so a change of case alone passes.
// The name order must be rebuilt afterwards, or the binary search would miss names. The key of the
// old name goes at the next SaveToProfile.
bool FileTypeManager::SetName(int index, std::string_view name) {
    if (!InRange(index)) {
        return false;
    }
    FileType& type = *GetAt(index);
    if (type.GetName() == name) {
        return true;
    }
    const int other = FindByName(name, false);
    if ((other >= 0 && other != index) || !IsStorableName(name)) {
        return false;
    }
    type.SetName(name);
    IndexNames();
    return true;
}

bool FileTypeManager::SetIcon(int index, std::string_view path, uint32_t iconIndex) {
    if (!InRange(index)) {
        return false;
    }
    GetAt(index)->iconPath.SetValue(path);
    GetAt(index)->iconIndex.SetValue(iconIndex);
    return true;
}

bool FileTypeManager::SetApplication(int index, std::string_view application) {
    if (!InRange(index)) {
        return false;
    }
    GetAt(index)->application.SetValue(application);
    return true;
}

bool FileTypeManager::SetRemoteOpenAction(int index, int32_t action) {
    if (!InRange(index)) {
        return false;
    }
    GetAt(index)->remoteOpenAction.SetValue(action);
    return true;
}

bool FileTypeManager::SetImageIndex(int index, int32_t imageIndex) {
    if (!InRange(index)) {
        return false;
    }
    GetAt(index)->imageIndex = imageIndex;
    return true;
}
