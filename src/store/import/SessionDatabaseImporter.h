#pragma once
// Copies the site lists of two other FTP clients into the session database, below a folder that
// the caller names: a settings file of sections ("WS_FTP.ini"), where a section with "FILENAME"
// is a folder whose own file is imported into it, and the binary site files "tree.dat",
// "smdata.dat" and "sm.dat" (see CuteSiteList.h). Each site becomes a session, each site folder a
// folder. Questions go to the application's prompts; errors are reported and kept as the error
// text. What was added before a failure stays.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "src/store/import/CuteSiteList.h"

class GlobalConfiguration;
class IPrompts;
class SessionConfiguration;
class SessionDatabase;

class SessionDatabaseImporter {
  public:
    enum Result : int {
        kDone = 0,
        kStopped = 1,
        kCannotOpen = 2,
        kWrongFormat = 3,
        kFolderNotCreated = 5,
        kSessionNotAdded = 6,
    };

    // prompts: where a doubtful file name is asked about (null: nobody can be asked, the import
    // stops); global: the settings that give an imported site's default data connection (null:
    // the site keeps its own). Neither is owned.
    SessionDatabaseImporter(IPrompts* prompts, const GlobalConfiguration* global)
        : prompts_(prompts), global_(global) {}
    SessionDatabaseImporter(const SessionDatabaseImporter&) = delete;
    SessionDatabaseImporter& operator=(const SessionDatabaseImporter&) = delete;

    // The reader is chosen by the file's extension ("ini" or "dat", case ignored). targetFolder
    // is a session path of an existing folder ("/" for the top).
    int Import(SessionDatabase& database, std::string_view targetFolder, const std::string& path);
    int ImportWSFTP(SessionDatabase& database, uint32_t folderId, const std::string& path,
                    bool checkName);
    int ImportCuteFTP(SessionDatabase& database, uint32_t folderId, const std::string& path);

    const std::string& GetErrorText() const { return errorText_; }

  private:
    // Reports the text and keeps it as the error text.
    void Fail(std::string text);
    std::string NextUnknownName();
    std::string CuteMailAddress(const std::string& path, int kind) const;
    void MapCuteSite(const CuteSite& site, SessionConfiguration& session) const;
    int AddCuteFolders(SessionDatabase& database, uint32_t folderId, const CuteSiteList& list,
                       std::vector<uint32_t>& folderIds);

    bool haveMailAddress_ = false;
    std::string mailAddress_;
    int unnamedCounter_ = 1;
    // Files read by this import (absolute, normalised), so a file naming itself or an earlier
    // one is not read again.
    std::set<std::string> filesRead_;
    std::string errorText_;
    IPrompts* prompts_;
    const GlobalConfiguration* global_;
};
