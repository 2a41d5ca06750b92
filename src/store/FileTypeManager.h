#pragma once
// The user's file-type table: which extensions transfer as ASCII and which as binary. Kept in
// the profile under "File Types" (FileType.h); when that key does not exist yet, the table is
// built from the system's file associations (FileTypeShellReader.h) and written there at exit.
//
// An extension belongs to at most one definition, compared without regard to case; the first
// definition that claims it keeps it, in the order of loading.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/HiveTree.h"
#include "src/store/FileType.h"
#include "src/util/profile/ProfileSection.h"

class FileTypeManager {
  public:
    // The application's "File Types" section.
    FileTypeManager();
    // Another section (tests).
    explicit FileTypeManager(const ProfileSection& fileTypes);
    FileTypeManager(const FileTypeManager&) = delete;
    FileTypeManager& operator=(const FileTypeManager&) = delete;

    // The stored table with the built-in "exe", "ico" and "dll" merged in, or the table built
    // from the file associations when nothing is stored. False when the stored key cannot be
    // enumerated.
    bool Load();
    // Deletes stored definitions the table no longer has and saves the rest; always 0.
    int SaveToProfile();

    // The definition that owns the extension (the text after a file name's last '.'), case
    // ignored; null when none does.
    FileType* FindByExtension(std::string_view extension) const;
    int FindByName(std::string_view name, bool caseSensitive) const;
    int IndexOf(const FileType* type) const;
    FileType* GetByName(std::string_view name) const;

    // Merges a record: into the definition of the same name (extensions nobody owns, and the
    // transfer type: binary over all, ASCII over all but binary), or as a new definition.
    // The index, or -1 for an empty name or one that cannot be a key name.
    int Add(const FileType& record);
    int AddFromProfile(std::string_view name);
    // A new definition for an extension nobody owns, named "TXT File", or "TXT File (2)" and
    // upward when that name is taken; -1 when the extension is owned or cannot be stored.
    int AddForExtension(std::string_view extension, int32_t transferType);

    bool AddExtension(int index, std::string_view extension);
    bool RemoveExtension(std::string_view extension);
    bool RemoveAt(int index);
    void Clear();
    // Replaces the table by the one the file associations give; false when they cannot be read.
    bool RebuildFromShell();

    int GetCount() const { return static_cast<int>(types_.size()); }
    int GetFirstEditableIndex() const { return firstEditable_; }
    FileType* GetAt(int index) const;
    int GetExecutableIndex() const { return executableIndex_; }
    int GetIconTypeIndex() const { return iconTypeIndex_; }

    bool SetTransferType(int index, int32_t type);
    bool SetName(int index, std::string_view name);
    bool SetIcon(int index, std::string_view path, uint32_t iconIndex);
    bool SetApplication(int index, std::string_view application);
    bool SetRemoteOpenAction(int index, int32_t action);
    bool SetImageIndex(int index, int32_t imageIndex);

  private:
    bool InRange(int index) const;
    bool IsOwned(std::string_view extension) const;
    void Map(std::string_view extension, FileType* type);
    // Appends the record's extensions that nobody owns yet to the definition.
    void Claim(FileType& type, const std::vector<std::string>& extensions);
    int Append(std::unique_ptr<FileType> type);
    // "exe" and "ico" with their fixed settings, then "dll" as the associations give it.
    void MergeBuiltIns(bool withDll);
    bool BuildFromShell();
    void IndexNames();
    // Where a definition of that name is, or would go, in byName_.
    std::vector<int>::const_iterator NamePlace(std::string_view name) const;

    ProfileSection fileTypes_;
    std::vector<std::unique_ptr<FileType>> types_;
    // Case ignored in both: the keys are stored folded.
    std::unordered_map<std::string, FileType*, platform::hive::FoldedHash,
                       platform::hive::FoldedEqual>
        byExtension_;
    // Every index, ordered by the definition's name with case ignored (names are unique that
    // way), so a name is found by a binary search.
    std::vector<int> byName_;
    int executableIndex_ = 0;
    int iconTypeIndex_ = 0;
    int firstEditable_ = 0;
};
