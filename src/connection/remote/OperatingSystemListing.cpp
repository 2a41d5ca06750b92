// Listing-line dispatch of OperatingSystem: one parser per family, and VMS entries that span two
// lines. Whatever parser reads a line, its entry leaves through one gate: a listed name becomes a
// local path later, so it must name one entry of the folder.

#include <algorithm>
#include <string>

#include "YUtils/AsciiText.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/listings/DosListing.h"
#include "src/connection/remote/listings/ListedName.h"
#include "src/connection/remote/listings/MacOsListing.h"
#include "src/connection/remote/listings/MvsListing.h"
#include "src/connection/remote/listings/NetWareListing.h"
#include "src/connection/remote/listings/Os400Listing.h"
#include "src/connection/remote/listings/UnixListing.h"
#include "src/connection/remote/listings/VmListing.h"
#include "src/connection/remote/listings/VmsListing.h"
#include "src/connection/remote/listings/VosListing.h"
#include "src/connection/remote/paths/VmsPathSyntax.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

// Characters that make a listed name a path in the server's own syntax: a VMS device or
// directory ("DISK:[A]X", "[-]X", "<A>X"), an MVS quoted or member-qualified data set name.
std::string_view OwnPathCharacters(int systemType) {
    switch (systemType) {
        case kSystemVms:
            return ":[]<>";
        case kSystemMvs:
            return "'()";
        default:
            return {};
    }
}

// A parser that splits a name at its separator leaves the part before it as the item's path:
// that entry named a path as much as one whose name holds '/'.
ListedNameKind ClassifyListedEntry(const FileAttributes& item, int systemType) {
    if (!item.GetPath().empty()) {
        return ListedNameKind::NotAName;
    }
    const ListedNameKind kind = ClassifyListedName(item.GetName());
    if (kind == ListedNameKind::Plain &&
        item.GetName().find_first_of(OwnPathCharacters(systemType)) != std::string::npos) {
        return ListedNameKind::NotAName;
    }
    return kind;
}

// Lines a listing holds besides its entries: blank ones and a count of blocks ("total 24").
bool IsListingFrameLine(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return true;
    }
    return StartsWithNoCase(line.substr(start), "total");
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
                                           int& continuation, bool* unread) const {
    const uint32_t result = ParseWithFamilyParser(line, item, continuation);
    if (unread != nullptr) {
        *unread = result == KMQ_E_LINE_SKIPPED && !IsListingFrameLine(line);
    }
    if (result != 0 || continuation != 0) {
        return result;  // no entry, or one whose next line is still to come
    }
    const ListedNameKind kind = ClassifyListedEntry(item, systemType_);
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
    auto entry = [](bool parsed) { return parsed ? 0 : KMQ_E_LINE_SKIPPED; };
    switch (systemType_) {
        case kSystemUnix:
            return entry(Unix::ParseListLine(line, item, zone_, clock_));
        case kSystemVms:
            return ParseVmsLine(line, item, continuation);
        case kSystemWindowsNt:
        case kSystemDos:
        case kSystemPsos:
            return entry(MSDOS::ParseListingLine(line, item, zone_, clock_));
        case kSystemMacOs:
            return entry(MacOS::ParseListingLine(line, item, zone_, clock_));
        case kSystemMvs:
            return entry(MVS::ParseListingLine(line, item, zone_, clock_));
        case kSystemNetWare:
            return entry(NetWare::ParseListingLine(line, item, zone_, clock_));
        case kSystemVos:
            return entry(VOS::ParseListingLine(line, item, zone_, clock_));
        case kSystemVm:
            return entry(VM::ParseListingLine(line, item, zone_, clock_));
        case kSystemOs400:
            return entry(OS400::ParseListingLine(line, item, zone_, clock_));
        default:
            return KMQ_E_FAILED;
    }
}

// A name field alone on its line leaves the item half filled: the continuation flag tells the
// caller to pass the next line, which holds the details, with the same item.
uint32_t OperatingSystem::ParseVmsLine(std::string_view line, FileAttributes& item,
                                       int& continuation) const {
    if (continuation != 0) {
        continuation = 0;
        return VMS::ParseDetails(line, item, zone_) ? 0 : KMQ_E_LINE_SKIPPED;
    }
    const int end = VMS::ParseVmsNameField(line, item);
    if (end < 0) {
        return KMQ_E_LINE_SKIPPED;
    }
    std::string_view details = line.substr(static_cast<std::size_t>(end));
    while (!details.empty() && IsAsciiSpace(details.front())) {
        details.remove_prefix(1);
    }
    if (details.empty()) {
        continuation = 1;
        return 0;
    }
    return VMS::ParseDetails(details, item, zone_) ? 0 : KMQ_E_LINE_SKIPPED;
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
