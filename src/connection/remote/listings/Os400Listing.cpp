// OS/400 listing lines, with or without the owner column:
//
//   QSYS            77824 10/07/03 12:34:56 *DIR       QOpenSys/
//   JOE              4096 10/07/03 12:34:56 *FILE      QCLSRC.FILE
//                    4096 10/07/03 12:34:56 *STMF      notes.txt
//
// Dates are day/month/year. "*DIR" objects are folders (one trailing '/' dropped). The member
// lines of a file's listing carry no size or date and are no entries:
//
//                                           *MEM       QCLSRC.FILE/MEMBER1.MBR

#include "src/connection/remote/listings/Os400Listing.h"

#include "YUtils/AsciiText.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"

namespace OS400 {
namespace {

struct Fields {
    std::string_view type;
    std::string_view name;
    uint64_t size = 0;
    ListedDateFields date;
};

bool SizeToName(ListingScanner& s, Fields& f) {
    ListedDateFields& d = f.date;
    return s.Size(f.size) && s.Int(d.day) && s.Literal('/') && s.Int(d.month) && s.Literal('/') &&
           s.Int(d.year) && s.Int(d.hour) && s.Literal(':') && s.Int(d.minute) && s.Literal(':') &&
           s.Int(d.second) && s.Word(f.type) && s.Space().Rest(f.name);
}

bool WithOwner(ListingScanner s, Fields& f) {
    return s.SkipWord() && SizeToName(s, f);
}

bool WithoutOwner(ListingScanner s, Fields& f) {
    return SizeToName(s, f);
}

}  // namespace

bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock) {
    item.Clear();
    Fields f;
    if (!WithOwner(ListingScanner(line), f) &&
        !WithoutOwner(ListingScanner(line), (f = Fields{}))) {
        return false;
    }
    const bool directory = EqualsNoCase(f.type, "*DIR");
    if (directory && f.name.size() > 0 && f.name.back() == '/') {
        f.name.remove_suffix(1);
    }
    item.attributes = directory ? kAttributeDirectory : kAttributeFile;
    item.size = f.size;
    item.SetName(f.name);
    FixListedYear(f.date.year, clock, zone);
    SetListedTime(item, ListedDateToUtc(f.date, zone));
    return true;
}

}  // namespace OS400
