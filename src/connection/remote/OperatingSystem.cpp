/*
 * Derives a server's path style, separator and case rule from its system type, and answers
 * questions about items, paths, versions and permissions by them. SetSystemType comes first; for
 * Windows NT and OS/400 it leaves the style unknown until DeterminePathStyle gets a sample path.
 * The path methods build on AppendPath, IsRelativePath and PathToComponents, and the item methods
 * read FileAttributes.
 */
#include "src/connection/remote/OperatingSystem.h"

#include <algorithm>
#include <cstring>

#include "YUtils/AsciiText.h"
#include "src/connection/remote/files/FileAttributesPath.h"

OperatingSystem::OperatingSystem(const platform::Clock& clock)
    : clock_(clock), zone_(LocalTimeZoneInformation()) {}

bool OperatingSystem::SetSystemType(int type) {
    // A type from a damaged or newer store must not stand: no path style follows from it, and
    // the login would ask PWD for one for ever.
    if (type < kSystemUnknown || type > kSystemOs400) {
        return false;
    }
    systemType_ = type;
    // Bit 0 is the one IsCaseSensitive reads: Unix and VOS get 3 and compare with case, while
    // Windows NT with 2 and the others with 0 do not.
    caseFlags_ = type == kSystemUnix || type == kSystemVos ? 3 : type == kSystemWindowsNt ? 2 : 0;
    // Without a sample, Windows NT and OS/400 return false here. Clearing the style keeps a former
    // type's separator from standing, so IsPathStyleKnown stays false until a sample comes.
    if (type != kSystemUnknown && !DeterminePathStyle({})) {
        pathStyle_ = 0;
        separator_ = 0;
    }
    return true;
}

bool OperatingSystem::DeterminePathStyle(std::string_view sample) {
    namingMode_ = 0;
    switch (systemType_) {
        case kSystemVms:
        case kSystemMvs:
        case kSystemVm:
            pathStyle_ = systemType_;
            separator_ = '.';
            return true;
        case kSystemWindowsNt:
            if (sample.empty()) {
                return false;
            }
            // The drive forms are tested first, because the style depends on them: "C:\pub" gives
            // DOS style with a backslash, "C:/pub" DOS style with a slash, "\pub" Unix style with
            // a backslash and "/pub" Unix style with a slash.
            if (sample.find(":\\") != std::string_view::npos) {
                pathStyle_ = kSystemDos;
                separator_ = '\\';
            } else if (sample.find(":/") != std::string_view::npos) {
                pathStyle_ = kSystemDos;
                separator_ = '/';
            } else if (sample.front() == '\\') {
                pathStyle_ = kSystemUnix;
                separator_ = '\\';
            } else {
                pathStyle_ = kSystemUnix;
                separator_ = '/';
            }
            return true;
        case kSystemDos:
            pathStyle_ = kSystemDos;
            separator_ = '\\';
            return true;
        case kSystemVos:
            pathStyle_ = kSystemVos;
            separator_ = '>';
            return true;
        case kSystemOs400:
            // Style and separator are set even when the sample is empty and the result false;
            // SetSystemType then clears them again.
            pathStyle_ = kSystemOs400;
            separator_ = '/';
            if (sample.empty()) {
                return false;
            }
            // A sample such as "/home" selects mode 2, one without a leading slash, such as
            // "QGPL", mode 1.
            namingMode_ = sample.front() == '/' ? 2 : 1;
            return true;
        case kSystemUnix:
        case kSystemMacOs:
        case kSystemPsos:
        case kSystemNetWare:
            pathStyle_ = systemType_;
            separator_ = '/';
            return true;
        default:
            return false;
    }
}

bool OperatingSystem::IsPlainFile(const FileAttributes* item) const {
    return item != nullptr && IsRegularFileAttributes(item->attributes);
}

bool OperatingSystem::IsDirectory(const FileAttributes* item) const {
    if (item == nullptr) {
        return false;
    }
    // This goes by path style, not system type, so a Windows NT server that showed a drive path is
    // covered as well. Such an entry counts as a directory whatever its attributes say.
    if (item->IsSpecialEntry() && (pathStyle_ == kSystemDos || pathStyle_ == kSystemPsos)) {
        return true;
    }
    return item->IsDirectory();
}

bool OperatingSystem::GetItemInformation(const FileAttributes& item, LocalFindData& data) const {
    return item.GetFindData(data);
}

// Only the sign of the result and zero carry meaning, as with string_view::compare.
int OperatingSystem::ComparePaths(std::string_view a, std::string_view b) const {
    if (IsCaseSensitive()) {
        return a.compare(b);
    }
    return CompareTextNoCase(a, b);
}

bool OperatingSystem::MakeAbsolutePath(std::string_view path, std::string_view currentDirectory,
                                       std::string& result) const {
    // Neither input may view into result, since it is cleared before they are read. Every failure
    // leaves it empty.
    result.clear();
    if (path.empty()) {
        return false;
    }
    // An absolute path is copied as it stands, without a syntax check; IsValidPath does that
    // separately.
    if (!IsRelativePath(path)) {
        result.assign(path);
        return true;
    }
    if (currentDirectory.empty()) {
        return false;
    }
    result.assign(currentDirectory);
    // AppendPath may fail after result already holds the current directory, so it is cleared again
    // lest a caller take that directory for the answer.
    if (AppendPath(result, path, true) < 0) {
        result.clear();
        return false;
    }
    return true;
}

// A path is valid when PathToComponents can split it; the components themselves are thrown away.
bool OperatingSystem::IsValidPath(std::string_view path) const {
    std::vector<FileAttributes> components;
    return PathToComponents(path, components);
}

void OperatingSystem::GetVersionedName(const FileAttributes& item, std::string& result) const {
    result = item.GetName();
    // A negative version means none. On VMS, the name "LOGIN.COM" with version 3 becomes
    // "LOGIN.COM;3"; other systems get the bare name.
    if (systemType_ == kSystemVms && item.version >= 0) {
        result += ';' + std::to_string(item.version);
    }
}

// Gives nine characters without a leading file type, or an empty string for a server that is not
// Unix. Both cases return true, so callers must look at the string.
bool OperatingSystem::FormatPermissions(uint32_t permissions, std::string& result) const {
    result.clear();
    if (systemType_ != kSystemUnix) {
        return true;
    }
    struct Triple {
        uint32_t read, write, execute, special;
        char set, unsetExecute;
    };
    static constexpr Triple kTriples[3] = {
        {kPermOwnerRead, kPermOwnerWrite, kPermOwnerExecute, kPermSetUserId, 's', 'S'},
        {kPermGroupRead, kPermGroupWrite, kPermGroupExecute, kPermSetGroupId, 's', 'S'},
        {kPermOthersRead, kPermOthersWrite, kPermOthersExecute, kPermSticky, 't', 'T'},
    };
    for (const Triple& t : kTriples) {
        result.push_back((permissions & t.read) != 0 ? 'r' : '-');
        result.push_back((permissions & t.write) != 0 ? 'w' : '-');
        const bool execute = (permissions & t.execute) != 0;
        const bool special = (permissions & t.special) != 0;
        // The special bit shares the execute column: the owner's read, write and execute with
        // set-user-ID give "rws", and without execute "rwS". For others, the sticky bit gives 't'
        // or 'T' in the same way.
        result.push_back(execute && special ? t.set
                         : special          ? t.unsetExecute
                         : execute          ? 'x'
                                            : '-');
    }
    return true;
}
