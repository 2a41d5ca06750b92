// Listing-line dispatch of OperatingSystem. Only the UNIX parser exists so far: the other types'
// lines are reported as no entry.

#include <algorithm>
#include <string>

#include "YUtils/AsciiText.h"
#include "src/connection/OperatingSystem.h"
#include "src/connection/UnixListing.h"
#include "src/util/ResultCodes.h"

// Returns 0 for a parsed entry, KMQ_E_LINE_SKIPPED for a line that gives none, and KMQ_E_FAILED
// for a system type that has no case. Only the VMS case writes continuation, so a caller must give
// it a value first.
uint32_t OperatingSystem::ParseListingLine(std::string_view line, FileAttributes& item,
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

// For UNIX, a text that says nothing was found becomes a 550 reply code; "No such file" matches
// "no such", as ASCII case is ignored. KMQ_E_LINE_SKIPPED means that no phrase matched.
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
