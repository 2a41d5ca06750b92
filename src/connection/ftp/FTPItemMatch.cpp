#include "src/connection/ftp/FTPItemMatch.h"

#include <string>

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/util/ResultCodes.h"

uint32_t MatchListedItem(const OperatingSystem& os, std::span<const std::string_view> lines,
                         std::string_view asked, FileAttributes& record, ListedLines& seen) {
    // Listings name an item by its name alone, also when it was asked for by its path.
    std::string folder;
    std::string name;
    os.SplitPath(asked, folder, name);
    // Carried from line to line: the record of an entry whose details follow stays as it is.
    int continuation = 0;
    std::string versioned;
    for (const std::string_view line : lines) {
        if (continuation == 0) {
            record.Clear();
        }
        const uint32_t parsed = os.ParseListingLine(line, record, continuation);
        if (parsed == 0 && continuation == 0) {
            // A VMS name may be asked with its version ("LOGIN.COM;1"), which the listing keeps
            // apart from the name.
            os.GetVersionedName(record, versioned);
            for (const std::string_view listed :
                 {std::string_view(record.GetName()), std::string_view(versioned)}) {
                if (os.ComparePaths(listed, asked) == 0 ||
                    (!name.empty() && os.ComparePaths(listed, name) == 0)) {
                    return 0;
                }
            }
            seen.entries = true;
        }
        if (parsed == KMQ_E_LINE_SKIPPED) {
            if (os.ClassifyListingError(line) == KMQ_E_FTP_REPLY(550)) {
                record.Clear();
                return KMQ_E_FTP_REPLY(550);
            }
            if (line.substr(0, 6) == "total ") {
                seen.total = true;
            }
        }
    }
    record.Clear();
    return KMQ_E_ITEM_NOT_LISTED;
}

bool ListedAsPattern(std::string_view name) {
    return name.find_first_of("*?[{") != std::string_view::npos;
}

bool HiddenFromListing(std::string_view name, bool listAll) {
    return !listAll && !name.empty() && name.front() == '.';
}

uint32_t UnlistedItemResult(size_t lineCount, const ListedLines& seen, bool wholeFolder,
                            bool hidden) {
    if (hidden) {
        return KMQ_E_ITEM_NOT_LISTED;
    }
    const bool onlyTotal = lineCount == 1 && seen.total;
    if (lineCount == 0 || onlyTotal || (wholeFolder && seen.entries)) {
        return KMQ_E_FTP_REPLY(550);
    }
    return KMQ_E_ITEM_NOT_LISTED;
}
