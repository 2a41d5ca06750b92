// VM/CMS listing lines: name, type, one column, two counts, the size in blocks, a month/day/year
// date and the time; what follows (the last writer) is not read.
//
//   PROFILE  EXEC     V         80         10          1  7/10/03 12:34:56 JOE
//
// The item is the file "PROFILE.EXEC".

#include "src/connection/remote/listings/VmListing.h"

#include <string>

#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"

namespace VM {

bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock) {
    ListingScanner s(line);
    std::string_view name;
    std::string_view type;
    uint64_t skipped = 0;
    uint64_t size = 0;
    ListedDateFields d;
    if (!(s.Word(name) && s.Word(type) && s.SkipWord() && s.Size(skipped) && s.Size(skipped) &&
          s.Size(size) && s.Int(d.month) && s.Literal('/') && s.Int(d.day) && s.Literal('/') &&
          s.Int(d.year) && s.Int(d.hour) && s.Literal(':') && s.Int(d.minute) && s.Literal(':') &&
          s.Int(d.second))) {
        return false;
    }
    item.Clear();
    item.attributes = kAttributeFile;
    item.size = size;
    std::string full(name);
    full += '.';
    full += type;
    item.SetName(full);
    FixListedYear(d.year, clock, zone);
    SetListedTime(item, ListedDateToUtc(d, zone));
    return true;
}

}  // namespace VM
