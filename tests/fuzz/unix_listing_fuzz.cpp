// Fuzz target: one UNIX listing line as a server sends it, read by the parser with a zone that has
// daylight rules, and through the listing dispatch. An entry that leaves the dispatch always has
// one plain name (never empty, ".", "..", nor holding '/' or NUL) and no path.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/FakeClock.h"
#include "platform/TimeZoneTablePosix.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/listings/ListedName.h"
#include "src/connection/remote/listings/UnixListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::FakeClock clock;
    static const TimeZoneInformation zone =
        FromTziRecord(*platform::parsePosixTz("AEST-10AEDT,M10.1.0,M4.1.0/3"));
    static const OperatingSystem unix = [] {
        OperatingSystem os(clock);
        os.SetSystemType(kSystemUnix);
        return os;
    }();
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    FileAttributes item;
    if (Unix::ParseListLine(line, item, zone, clock) && !item.GetPath().empty()) {
        std::abort();  // names are handed on whole
    }
    int continuation = 0;
    if (unix.ParseListingLine(line, item, continuation) == 0 &&
        (!IsPlainListedName(item.GetName()) || !item.GetPath().empty())) {
        std::abort();
    }
    return 0;
}
