// Fuzz target: a listing of any non-UNIX family. The first byte chooses the system type, the
// rest is the listing, one line per '\n', read through the listing dispatch as the connection
// reads it (a VMS entry may go on over the next line). An entry that leaves the dispatch always
// has one plain name and no path, and a date that is a real FILETIME.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/FakeClock.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/listings/ListedName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::FakeClock clock;
    if (size == 0) {
        return 0;
    }
    OperatingSystem os(clock);
    os.SetSystemType(data[0] % 12);
    std::string_view listing(reinterpret_cast<const char*>(data) + 1, size - 1);
    FileAttributes item;
    int continuation = 0;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        const std::string_view line = listing.substr(0, end);
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        if (os.ParseListingLine(line, item, continuation) != 0 || continuation != 0) {
            continue;
        }
        if (!IsPlainListedName(item.GetName()) || !item.GetPath().empty() ||
            item.lastWriteTime == 0 || item.lastWriteTime >= (1ULL << 63)) {
            std::abort();
        }
    }
    return 0;
}
