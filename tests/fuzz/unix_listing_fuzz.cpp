// Fuzz target: one UNIX listing line as a server sends it, read with a zone that has daylight
// rules. An entry always has a name that is neither empty nor a path step.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/FakeClock.h"
#include "platform/TimeZoneTablePosix.h"
#include "src/connection/UnixListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::FakeClock clock;
    static const TimeZoneInformation zone =
        FromTziRecord(*platform::parsePosixTz("AEST-10AEDT,M10.1.0,M4.1.0/3"));
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    FileAttributes item;
    if (Unix::ParseListLine(line, item, zone, clock)) {
        const std::string& name = item.GetName();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
