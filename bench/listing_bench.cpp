// Listing-line parsing speed: a 100,000-line UNIX listing in the layouts real servers send
// (vsftpd's numeric ids, proftpd's names, year and time columns, links, directories, devices),
// parsed line by line as the FTP connection does; and an IIS listing of the same length. Reports
// lines per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/FakeClock.h"
#include "platform/TimeZoneTablePosix.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/listings/UnixListing.h"

namespace {

// MakeListing puts a "total" line before these entries, so a UNIX pass parses 100,001 lines and an
// IIS pass exactly 100,000.
constexpr int kLines = 100000;

// Every field is derived from the index, so each run parses the same bytes. The remainder of i by
// 8 picks the layout: 0 to 3 give a directory, a link, a large file dated by year and a device,
// while 4 to 7 give a plain file, which makes up half the entries. For i = 4 the line has ids 4
// and 4, size 148, "May 05 04:04" and "file name 000004.txt".
std::vector<std::string> MakeListing() {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<std::string> lines;
    lines.reserve(kLines + 1);
    lines.emplace_back("total 400000");
    char line[256];
    for (int i = 0; i < kLines; ++i) {
        const char* month = kMonths[i % 12];
        // Days stay within 1 to 28, so each is valid in every month, February included.
        const int day = 1 + i % 28;
        switch (i % 8) {
            case 0:
                std::snprintf(line, sizeof line,
                              "drwxr-xr-x    2 %-8d %-8d %12d %s %02d %02d:%02d dir%06d", i % 1000,
                              i % 100, 4096, month, day, i % 24, i % 60, i);
                break;
            case 1:
                std::snprintf(
                    line, sizeof line,
                    "lrwxrwxrwx   1 ftptest  ftptest  %8d %s %2d %02d:%02d link%06d -> target%06d",
                    9 + i % 50, month, day, i % 24, i % 60, i, i);
                break;
            case 2:
                // These sizes start at 5,000,000,000, beyond 32 bits, and a year from 1995 to 2024
                // stands where the others have a time. For i = 10 the date reads "Nov 11  2005".
                std::snprintf(
                    line, sizeof line,
                    "-rw-r--r--   1 root     root     %10lld %s %2d  %d archive-%06d.tar.gz",
                    5000000000LL + i, month, day, 1995 + i % 30, i);
                break;
            case 3:
                // A device has two numbers with a comma where the other layouts have one size,
                // such as "1,   3" for i = 3.
                std::snprintf(line, sizeof line,
                              "crw-rw-rw-   1 root     root       1, %3d %s %2d %02d:%02d tty%d",
                              i % 256, month, day, i % 24, i % 60, i);
                break;
            default:
                std::snprintf(line, sizeof line,
                              "-rw-r--r--    1 %-8d %-8d %12d %s %02d %02d:%02d file name %06d.txt",
                              i % 1000, i % 100, i * 37 % 1000000, month, day, i % 24, i % 60, i);
                break;
        }
        lines.emplace_back(line);
    }
    return lines;
}

void BM_UnixListing(benchmark::State& state) {
    // The listing is built before the timed loop, so formatting it costs nothing in the result.
    const std::vector<std::string> lines = MakeListing();
    const platform::FakeClock clock;
    OperatingSystem os(clock);
    os.SetSystemType(kSystemUnix);
    FileAttributes item;
    int continuation = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            // A result of 0 counts as an entry; the count is also what makes the parse results
            // used.
            entries += os.ParseListingLine(line, item, continuation) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(item);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(lines.size()));
    // Dividing by the iterations gives entries per pass. A changed figure shows that the parser
    // accepts different lines, so its speed is no longer comparable.
    state.counters["entries"] =
        static_cast<double>(entries) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnixListing)->Unit(benchmark::kMillisecond);

// The same lines with a server zone that has daylight rules, so every date is converted.
void BM_UnixListingDaylightZone(benchmark::State& state) {
    const std::vector<std::string> lines = MakeListing();
    const platform::FakeClock clock;
    // The rule describes a zone one hour ahead of UTC, with summer time from the last Sunday of
    // March to the last Sunday of October. It is parsed once, outside the timed loop.
    const TimeZoneInformation zone =
        FromTziRecord(*platform::parsePosixTz("CET-1CEST,M3.5.0,M10.5.0/3"));
    FileAttributes item;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            // This calls the UNIX parser directly, without OperatingSystem, so the gap to
            // BM_UnixListing is not purely the cost of the zone.
            benchmark::DoNotOptimize(Unix::ParseListLine(line, item, zone, clock));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_UnixListingDaylightZone)->Unit(benchmark::kMillisecond);

// An IIS listing in both date styles (two- and four-digit years), folders and files, as a
// Windows NT server sends it, through the dispatch. Goal: 2 million lines per second.
std::vector<std::string> MakeIisListing() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    char line[256];
    for (int i = 0; i < kLines; ++i) {
        const int month = 1 + i % 12;
        const int day = 1 + i % 28;
        // Hours run from 1 to 12, as a 12-hour clock with AM and PM has no hour 0.
        const int hour = 1 + i % 12;
        const char* half = i % 3 == 0 ? "AM" : "PM";
        // Multiples of five become folders before evenness is tested. Of every ten lines, two are
        // folders, four are large files with four-digit years and four are small files with
        // two-digit years.
        if (i % 5 == 0) {
            std::snprintf(line, sizeof line,
                          "%02d-%02d-%02d  %02d:%02d%s       <DIR>          folder %06d", month,
                          day, i % 100, hour, i % 60, half, i);
        } else if (i % 2 == 0) {
            std::snprintf(line, sizeof line, "%02d-%02d-%04d  %02d:%02d%s %20lld file-%06d.txt",
                          month, day, 1995 + i % 30, hour, i % 60, half, 5000000000LL + i, i);
        } else {
            // For i = 7 this gives "08-08-07  08:07PM", size 259 and "name with spaces
            // 000007.dat". The largest product, 99,999 * 37, still fits an int.
            std::snprintf(line, sizeof line,
                          "%02d-%02d-%02d  %02d:%02d%s %20d name with spaces %06d.dat", month, day,
                          i % 100, hour, i % 60, half, i * 37 % 1000000, i);
        }
        lines.emplace_back(line);
    }
    return lines;
}

void BM_IisListing(benchmark::State& state) {
    const std::vector<std::string> lines = MakeIisListing();
    const platform::FakeClock clock;
    OperatingSystem os(clock);
    os.SetSystemType(kSystemWindowsNt);
    FileAttributes item;
    int continuation = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            entries += os.ParseListingLine(line, item, continuation) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(item);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(lines.size()));
    state.counters["entries"] =
        static_cast<double>(entries) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IisListing)->Unit(benchmark::kMillisecond);

}  // namespace

// The macro defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
