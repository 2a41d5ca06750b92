/*
 * Turns another client's site list into folders and sessions below an existing database folder.
 * Import checks the folder and picks a path by extension: the settings file is walked section by
 * section and recurses into the files it names, while a binary file is first decoded completely,
 * then its folders are created, then its sessions. The mail address found on the way is kept in
 * the object and becomes the password of anonymous sessions, so it must be set before sites are
 * mapped. Nothing is rolled back on failure.
 */
#include "src/store/import/SessionDatabaseImporter.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "YUtils/AsciiText.h"
#include "platform/Registry.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/RegistryValueRead.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/import/BoundedFileRead.h"
#include "src/store/import/IniFile.h"
#include "src/store/session/SessionDatabase.h"
#include "src/util/IPrompts.h"
#include "src/util/report/Report.h"

namespace {

// The other client's values are read into buffers of this many characters, its NUL included.
constexpr size_t kMaxValueLength = 4095;
// The binary site files are read up to this size.
constexpr size_t kMaxSiteFileSize = 65536;

// An absent key gives an empty text, because Lookup leaves `value` alone when it finds nothing.
std::string IniValue(const IniFile::Section& section, std::string_view key) {
    std::string value;
    IniFile::Lookup(section, key, value);
    // The minimum matters: resizing a shorter value to the limit would pad it with NUL characters.
    value.resize(std::min(value.size(), kMaxValueLength));
    return value;
}

// "/" separates the levels of a session path, so it cannot be part of a name.
std::string ItemName(std::string name, char replacement) {
    std::replace(name.begin(), name.end(), '/', replacement);
    return name;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the form in which filesRead_ compares files, so that different spellings of one path, or a
// symbolic link to it, count as the same file. If the path cannot be resolved, it is only made
// absolute and tidied as text.
std::string NormalPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path, error).lexically_normal().string()
                 : full.string();
}

SessionConfiguration NewSession(const SessionDatabase& database, const std::string& name) {
    SessionValues values;
    values.name = name;
    return SessionConfiguration(database.GetApp(), values);
}

// Several codes share one result, such as 1 and 2, which both give 1; a code not listed gives 0.
int32_t OperatingSystemOf(uint32_t serverType) {
    switch (serverType) {
        case 1:
        case 2:
            return 1;
        case 3:
        case 9:
            return 7;
        case 4:
            return 2;
        case 7:
            return 3;
        case 12:
            return 11;
        case 13:
            return 10;
        default:
            return 0;
    }
}

// The first kMaxSiteFileSize bytes.
bool ReadSiteFile(const std::string& path, std::vector<uint8_t>& data) {
    std::string bytes;
    bool whole = false;
    // Unlike IniFile::Load, this does not refuse a file above the limit: `whole` is ignored and
    // the decoder judges the part that was read.
    if (!ReadFileUpTo(path, kMaxSiteFileSize, bytes, whole)) {
        return false;
    }
    data.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

void SessionDatabaseImporter::Fail(std::string text) {
    // Reporting comes first, since the text is moved away on the next line.
    ReportCriticalError(text);
    errorText_ = std::move(text);
}

std::string SessionDatabaseImporter::NextUnknownName() {
    // The counter belongs to the importer and is never reset, so numbering runs on through
    // folders, sites, nested files and later imports.
    return "Unknown_" + std::to_string(unnamedCounter_++);
}

int SessionDatabaseImporter::Import(SessionDatabase& database, std::string_view targetFolder,
                                    const std::string& path) {
    // Cleared here and not in ImportWSFTP, which calls itself and needs the set to last through
    // the whole import.
    filesRead_.clear();
    const uint32_t folderId =
        targetFolder == "/" ? database.GetRootId() : database.FindKey(targetFolder);
    if (folderId == 0 || !database.IsFolder(folderId)) {
        Fail("The folder " + std::string(targetFolder) + " does not exist.");
        return kFolderNotCreated;
    }
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    if (EqualsNoCase(extension, "ini")) {
        // The name is questioned only for the file the caller chose; files named by a section are
        // read with checkName false.
        return ImportWSFTP(database, folderId, path, true);
    }
    if (EqualsNoCase(extension, "dat")) {
        return ImportCuteFTP(database, folderId, path);
    }
    Fail("Unrecognized session file extension: " + extension + ".\nPlease select a different file");
    return kWrongFormat;
}

int SessionDatabaseImporter::ImportWSFTP(SessionDatabase& database, uint32_t folderId,
                                         const std::string& path, bool checkName) {
    const std::string fileName = FileName(path);
    // This comparison respects case, so "ws_ftp.ini" leads to the question too.
    if (checkName && fileName != "WS_FTP.ini") {
        const std::string question =
            "The WS FTP database file is normally\nnamed 'WS_FTP.ini' not " + fileName +
            "\nContinue anyway?";
        // Declining, or having nobody to ask, stops the import without setting an error text.
        if (prompts_ == nullptr || prompts_->AskYesNo(question) != 1) {
            return kStopped;
        }
    }
    IniFile file;
    if (!IniFile::Load(path, file)) {
        Fail("Could not open the identity file (" + path + ").");
        return kCannotOpen;
    }
    // Must happen before the sections are walked, so that a section naming this very file is
    // recognised.
    filesRead_.insert(NormalPath(path));
    std::string mail;
    // An address found here replaces the earlier one; a nested file without its own goes on using
    // the one already known.
    if (file.Lookup("_config_", "MAILADDR", mail)) {
        haveMailAddress_ = true;
        mailAddress_ = mail.substr(0, kMaxValueLength);
    }
    for (const IniFile::Section& section : file.Sections()) {
        // These two sections hold settings, not sites.
        if (EqualsNoCase(section.name, "_config_") || EqualsNoCase(section.name, "FIREWALL")) {
            continue;
        }
        std::string name = section.name.substr(0, kMaxValueLength);
        name = ItemName(name.empty() ? NextUnknownName() : name, '_');
        std::string childFile;
        if (IniFile::Lookup(section, "FILENAME", childFile)) {
            childFile.resize(std::min(childFile.size(), kMaxValueLength));
            // The folder is made before its file is looked at, so it stays, empty, when that file
            // is missing or was already read.
            const uint32_t childFolder = database.CreateFolder(folderId, name, 0, true, true);
            if (childFolder == 0) {
                return kStopped;
            }
            std::error_code error;
            // A folder naming this file or one read before would import it again, without end.
            if (std::filesystem::exists(childFile, error) &&
                filesRead_.count(NormalPath(childFile)) == 0 &&
                ImportWSFTP(database, childFolder, childFile, false) != kDone) {
                return kStopped;
            }
            continue;
        }
        SessionConfiguration session = NewSession(database, name);
        session.hostAddress = IniValue(section, "HOST");
        // Without a UID the user name is cleared, and neither account nor password is touched.
        std::string user;
        if (IniFile::Lookup(section, "UID", user)) {
            session.userName = user.substr(0, kMaxValueLength);
            session.account = IniValue(section, "ACT");
            // The user name has to be assigned before this, as the session itself decides whether
            // it is anonymous.
            if (session.IsAnonymous() && haveMailAddress_) {
                session.password = mailAddress_;
            }
        } else {
            session.userName.clear();
        }
        std::string directory;
        // "DIR" takes precedence over "rdir0"; with neither, the session keeps its initial
        // directory.
        if (IniFile::Lookup(section, "DIR", directory) ||
            IniFile::Lookup(section, "rdir0", directory)) {
            session.initialDirectory = directory.substr(0, kMaxValueLength);
        }
        session.initialLocalDirectory = IniValue(section, "LOCDIR");
        session.description = IniValue(section, "COMMENT");
        if (database.CreateSession(folderId, session, 0, true, true) == 0) {
            return kStopped;
        }
    }
    return kDone;
}

std::string SessionDatabaseImporter::CuteMailAddress(const std::string& path, int kind) const {
    std::string mail;
    IniFile settings;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The settings file beside the site file is tried first. The registry is read second, into the
    // same text.
    if (IniFile::Load((folder / "cuteftp.ini").string(), settings)) {
        settings.Lookup("CuteFTP", "MailAddr", mail);
    }
    // Kinds 1 and 2 have no registry key, so for them only the settings file counts.
    const char* key = kind == kCuteSiteManagerFile ? "Software\\GlobalSCAPE\\CuteFTP 4.0\\CuteFTP"
                      : kind == kCuteWizardFile    ? "Software\\GlobalSCAPE\\CuteFTP 3.0\\CuteFTP"
                                                   : nullptr;
    platform::RegistryKey registry;
    if (key != nullptr &&
        platform::RegistryKey::open(platform::RegRoot::CurrentUser, key, false, registry) == 0) {
        ReadNonEmptyText(registry, "MailAddr", mail);
    }
    return mail;
}

void SessionDatabaseImporter::MapCuteSite(const CuteSite& site,
                                          SessionConfiguration& session) const {
    session.hostAddress = site.host;
    // Only "sm.dat" stores a flag for this. In the other files a site with neither user nor
    // password is taken as anonymous.
    const bool anonymous = site.hasSiteManagerValues ? site.anonymousFlag == 1
                                                     : site.user.empty() && site.password.empty();
    if (anonymous) {
        session.userName = "anonymous";
        session.password = mailAddress_;
    } else {
        session.userName = site.user;
    }
    session.initialDirectory = site.remoteDirectory;
    session.initialLocalDirectory = site.localDirectory;
    session.description = site.description;
    session.hostPort = site.port;
    // Only 1 and 2 are carried over; any other word becomes 0.
    session.fileSystemCase =
        site.caseWord == 1 || site.caseWord == 2 ? static_cast<int32_t>(site.caseWord) : 0;
    if (site.hasDataConnection) {
        // The stored values are shifted by one: 0 becomes type 1 and 1 becomes type 2. Anything
        // else takes the global type with the session's own setting switched off, or changes
        // nothing when there are no global settings.
        if (site.dataConnection == 0 || site.dataConnection == 1) {
            session.useDataConnectionType = 1;
            session.dataConnectionType = site.dataConnection == 0 ? 1 : 2;
        } else if (global_ != nullptr) {
            session.useDataConnectionType = 0;
            session.dataConnectionType = global_->dataConnectionType.GetValue();
        }
    }
    if (site.hasSiteManagerValues) {
        session.operatingSystem = OperatingSystemOf(site.serverType);
    }
}

int SessionDatabaseImporter::AddCuteFolders(SessionDatabase& database, uint32_t folderId,
                                            const CuteSiteList& list,
                                            std::vector<uint32_t>& folderIds) {
    // Runs parallel to list.folders; 0 means that no database folder exists for the entry.
    folderIds.assign(list.folders.size(), 0);
    // A folder "a/b" becomes "a-b" from "sm.dat" and "a_b" from the other files.
    const char replacement = list.kind == kCuteSiteManagerFile ? '-' : '_';
    for (const int32_t index : list.creationOrder) {
        const CuteFolder& folder = list.folders[static_cast<size_t>(index)];
        // creationOrder puts parents first, so a parent's id is already known here. It is still 0
        // if no record filled the parent's entry, and the import then ends with kFolderNotCreated.
        const uint32_t parent = folder.parent == kTargetFolder
                                    ? folderId
                                    : folderIds[static_cast<size_t>(folder.parent)];
        // A key without a name could not be reached by any session path.
        const std::string name = folder.name.empty() ? NextUnknownName() : folder.name;
        const uint32_t created =
            parent == 0 ? 0
                        : database.CreateFolder(parent, ItemName(name, replacement), 0, true, true);
        if (created == 0) {
            return kFolderNotCreated;
        }
        folderIds[static_cast<size_t>(index)] = created;
    }
    return kDone;
}

int SessionDatabaseImporter::ImportCuteFTP(SessionDatabase& database, uint32_t folderId,
                                           const std::string& path) {
    const std::string fileName = FileName(path);
    int kind = 0;
    // The layout is chosen by the file's name alone, so a renamed site file is refused.
    if (EqualsNoCase(fileName, "tree.dat")) {
        kind = kCuteTreeFile;
    } else if (EqualsNoCase(fileName, "smdata.dat")) {
        kind = kCuteFolderFile;
    } else if (EqualsNoCase(fileName, "sm.dat")) {
        kind = kCuteSiteManagerFile;
    } else {
        Fail("Unrecognized CuteFTP session file: " + fileName);
        return kStopped;
    }
    std::vector<uint8_t> data;
    if (!ReadSiteFile(path, data)) {
        Fail("Could not open the identity file (" + path + ").");
        return kCannotOpen;
    }
    CuteSiteList list;
    const CuteReadResult read = ReadCuteSiteList(data, kind, list);
    // Done before the result is checked, so these records are reported for a damaged file as well.
    for (int i = 0; i < list.zeroIndexRecords; ++i) {
        ReportCriticalError("index was 0");
    }
    if (read != CuteReadResult::Ok) {
        Fail("CuteFTP file - incorrect format");
        return kWrongFormat;
    }
    // Takes list.kind rather than `kind`, because only the decoder can tell kind 3 from kind 2.
    // MapCuteSite reads the address, so this precedes the sites.
    mailAddress_ = CuteMailAddress(path, list.kind);
    haveMailAddress_ = !mailAddress_.empty();
    std::vector<uint32_t> folderIds;
    if (const int result = AddCuteFolders(database, folderId, list, folderIds); result != kDone) {
        return result;
    }
    for (const CuteSite& site : list.sites) {
        // Sites without a host are passed over, except in "tree.dat", where they still become
        // sessions.
        if (list.kind != kCuteTreeFile && site.host.empty()) {
            continue;
        }
        const uint32_t target =
            site.folder == kTargetFolder ? folderId : folderIds[static_cast<size_t>(site.folder)];
        SessionConfiguration session =
            NewSession(database, ItemName(site.name.empty() ? NextUnknownName() : site.name, '_'));
        MapCuteSite(site, session);
        // A target of 0 means the site names a folder entry that was never filled. Testing it
        // first keeps CreateSession from being called with that id.
        if (target == 0 || database.CreateSession(target, session, 0, true, true) == 0) {
            return kSessionNotAdded;
        }
    }
    return kDone;
}
