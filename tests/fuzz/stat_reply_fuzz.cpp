// Fuzz target: a STAT reply that answers "what are the attributes of this path". The first byte
// picks the system type and the case rule, the text up to the first '\n' is the path asked for,
// and the rest are the server's control bytes. Every finished reply is read the way the
// connection reads a STAT answer (three lines: the middle one lists the item; two lines: no such
// item) and a one-item listing (any line may list it, an entry may take two lines): each line
// through the listing parser of the type, then against the path asked for, else as a "does not
// exist" text.
//
// Checked: a line read twice gives the same record; the name found is no longer than its line;
// a match names the path asked for or the name it ends in, no match leaves no name; permissions
// format to nine characters for UNIX, else none.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FakeClock.h"
#include "src/connection/ftp/FTP.h"
#include "src/connection/ftp/FTPItemMatch.h"
#include "src/connection/ftp/FTPLineSplitter.h"
#include "src/connection/ftp/FTPReplyReader.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/util/ResultCodes.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// The parser's invariants for one line: read twice, it gives the same record.
void CheckLine(const OperatingSystem& os, std::string_view line) {
    FileAttributes record;
    int continuation = 0;
    const uint32_t parsed = os.ParseListingLine(line, record, continuation);

    FileAttributes again;
    int continuationAgain = 0;
    FUZZ_CHECK(os.ParseListingLine(line, again, continuationAgain) == parsed);
    FUZZ_CHECK(continuation == continuationAgain && record.Equals(again) &&
               record.GetName() == again.GetName() && record.size == again.size &&
               record.lastWriteTime == again.lastWriteTime &&
               record.permissions == again.permissions);
    if (parsed == 0) {
        FUZZ_CHECK(record.GetName().size() <= line.size());
        std::string permissions;
        os.FormatPermissions(record.permissions, permissions);
        FUZZ_CHECK(permissions.size() == (os.GetSystemType() == kSystemUnix ? 9u : 0u));
    }
}

// The connection's reading of the lines: a match names the path asked for or its name.
void MatchLines(const OperatingSystem& os, std::span<const std::string_view> lines,
                std::string_view asked) {
    FileAttributes matched;
    ListedLines seen;
    const uint32_t match = MatchListedItem(os, lines, asked, matched, seen);
    if (match == 0) {
        std::string folder;
        std::string name;
        os.SplitPath(asked, folder, name);
        FUZZ_CHECK(os.ComparePaths(matched.GetName(), asked) == 0 ||
                   (!name.empty() && os.ComparePaths(matched.GetName(), name) == 0));
        const size_t size = matched.GetName().size();
        FUZZ_CHECK(size == asked.size() || size == name.size() || !os.IsCaseSensitive());
    } else {
        FUZZ_CHECK(matched.GetName().empty());
    }
}

void ReadReply(const OperatingSystem& os, const FTPReply& reply, std::string_view asked) {
    std::vector<std::string_view> lines;
    for (const std::string& line : reply.lines) {
        CheckLine(os, line);
        lines.emplace_back(line);
    }
    if (lines.size() == 3) {
        MatchLines(os, lines, asked);
    }
    // The same lines as a one-item listing.
    MatchLines(os, lines, asked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t end = rest.find('\n');
    const std::string_view asked = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    const platform::FakeClock clock;
    OperatingSystem os(clock);
    os.SetSystemType(data[0] % 12);
    os.SetCaseFlags((data[0] >> 4) & 1);

    FTPLineSplitter splitter(FTP::kMaxLineLength);
    FTPReplyReader reader;
    const auto onLine = [&](std::string_view line, bool) {
        if (reader.Feed(line).complete) {
            ReadReply(os, reader.TakeReply(), asked);
        }
    };
    splitter.Split(rest.data(), rest.size(), onLine);
    splitter.Flush(onLine);
    return 0;
}
