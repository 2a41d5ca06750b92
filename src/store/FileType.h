#pragma once
// One definition of the file-type table: the extensions it owns and how such files transfer
// (0 undefined, 1 ASCII, 2 binary), with the icon, opening command and remote opening action
// that the GUI client shares through the same registry key "File Types\<name>":
//
//   [...\Brevant\File Types\Text Document]
//   "Extensions"="txt|log"          pieces trimmed, empty ones skipped
//   "Transfer Type"=dword:00000001  missing: 2
//   "Default Icon Path"="", "Default Icon Index"=dword:0, "Application"="",
//   "Remote File Open Action"=dword:1

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/util/profile/ProfileNumber.h"
#include "src/util/profile/ProfileSection.h"
#include "src/util/profile/ProfileString.h"

inline constexpr int32_t kFileTransferUndefined = 0;
inline constexpr int32_t kFileTransferAscii = 1;
inline constexpr int32_t kFileTransferBinary = 2;

// "txt|log" from the list, and the list from such a text (blanks around pieces trimmed, empty
// pieces skipped).
std::string JoinFileTypeExtensions(const std::vector<std::string>& extensions);
std::vector<std::string> SplitFileTypeExtensions(std::string_view text);

class FileType {
  public:
    FileType();
    FileType(const FileType& other);
    // Copies everything but the loaded flag.
    FileType& operator=(const FileType& other);

    // Sets the name and reads the values from fileTypes\<name>; the record counts as loaded.
    void Load(const ProfileSection& fileTypes, std::string_view name);
    // Writes a loaded record's values that the hive lacks or the run changed, every value when
    // its key is gone (deleted for a change of the name's case); others are not saved.
    void Save(const ProfileSection& fileTypes);

    const std::string& GetName() const { return name_; }
    void SetName(std::string_view name) { name_.assign(name); }
    bool IsLoaded() const { return loaded_; }

    std::vector<std::string> extensions;
    int32_t imageIndex = -1;  // the GUI client's image list; never stored
    ProfileString iconPath;
    ProfileUInt iconIndex;
    ProfileInt transferType;
    ProfileString application;
    ProfileInt remoteOpenAction;

  private:
    ProfileSection SectionOf(const ProfileSection& fileTypes) const;

    ProfileString storedExtensions_;  // "Extensions", joined when saved
    bool loaded_ = false;
    std::string name_;
};
