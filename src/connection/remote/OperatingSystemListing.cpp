// Listing-line dispatch of OperatingSystem. Only the UNIX parser exists so far: the other types'
// lines are reported as no entry. Whatever parser reads a line, its entry leaves through one
// gate: a listed name becomes a local path later, so it must name one entry of the folder.

#include <algorithm>
#include <string>

#include "YUtils/AsciiText.h"
#include "src/connection/remote/ListedName.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/UnixListing.h"
#include "src/util/Report.h"
#include "src/util/ReportTopics.h"
#include "src/util/ResultCodes.h"

namespace {

// A parser that splits a name at its separator leaves the part before it as the item's path:
// that entry named a path as much as one whose name holds '/'.
ListedNameKind ClassifyListedEntry(const FileAttributes& item) {
    return item.GetPath().empty() ? ClassifyListedName(item.GetName()) : ListedNameKind::NotAName;
}

void WarnRefusedName(const FileAttributes& item, char separator) {
    std::string listed = item.GetPath();
    if (!listed.empty()) {
        listed += separator != 0 ? separator : '/';
    }
    listed += item.GetName();
    const std::string text =
        "Listing entry skipped: \"" + ListedNameForLog(listed) + "\" is no plain file name.";
    ReportCode(kTopicWarning, KMQ_I_TEXT, {std::string_view(text)});
}

}  // namespace

uint32_t OperatingSystem::ParseListingLine(std::string_view line, FileAttributes& item,
                                           int& continuation) const {
    const uint32_t result = ParseWithFamilyParser(line, item, continuation);
    if (result != 0 || continuation != 0) {
        return result;  // no entry, or one whose next line is still to come
    }
    const ListedNameKind kind = ClassifyListedEntry(item);
    if (kind == ListedNameKind::Plain) {
        return 0;
    }
    if (kind == ListedNameKind::NotAName) {
        WarnRefusedName(item, separator_);
    }
    item.Clear();
    return KMQ_E_LINE_SKIPPED;
}

uint32_t OperatingSystem::ParseWithFamilyParser(std::string_view line, FileAttributes& item,
                                                int& continuation) const {
    switch (systemType_) {
        case kSystemUnix:
            return Unix::ParseListLine(line, item, zone_, clock_) ? 0 : KMQ_E_LINE_SKIPPED;
        case kSystemVms:
            continuation = 0;
            return KMQ_E_LINE_SKIPPED;
        case kSystemWindowsNt:
        case kSystemDos:
        case kSystemMacOs:
        case kSystemPsos:
        case kSystemMvs:
        case kSystemNetWare:
        case kSystemVos:
        case kSystemVm:
        case kSystemOs400:
            return KMQ_E_LINE_SKIPPED;
        default:
            return KMQ_E_FAILED;
    }
}

uint32_t OperatingSystem::ClassifyListingError(std::string_view replyText) const {
    if (systemType_ != kSystemUnix) {
        return KMQ_E_FAILED;
    }
    for (std::string_view missing : {"no such", "not found", "nicht gefunden", "total: 0"}) {
        if (ContainsNoCase(replyText, missing)) {
            return KMQ_E_FTP_REPLY(550);
        }
    }
    return KMQ_E_LINE_SKIPPED;
}
