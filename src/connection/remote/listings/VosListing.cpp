// VOS listing lines, in the order they are tried:
//
//   file                w        1  seq           03-07-10 12:34:56  alpha.txt
//   directory           m        3  03-07-10 12:34:56  subdir
//   link                03-07-10 12:34:56  link -> %sys#m1>target
//   file, no first col  2  fix-4096  03-07-10 12:34:56  beta.dat
//   dir, no first col   3  03-07-10 12:34:56  subdir
//
// Dates are year-month-day. A file of record format "fix-4096" counts its size in 4096-byte
// blocks. Names are split at '>'.

#include "src/connection/remote/listings/VosListing.h"

#include "YUtils/AsciiText.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"

namespace VOS {
namespace {

enum class Kind { File, Directory, Link };

struct Fields {
    std::string_view format;
    std::string_view name;
    uint64_t size = 0;
    ListedDateFields date;
    Kind kind = Kind::File;
};

bool DateTime(ListingScanner& s, Fields& f) {
    ListedDateFields& d = f.date;
    return s.Int(d.year) && s.Literal('-') && s.Int(d.month) && s.Literal('-') && s.Int(d.day) &&
           s.Int(d.hour) && s.Literal(':') && s.Int(d.minute) && s.Literal(':') && s.Int(d.second);
}

bool RestName(ListingScanner& s, Fields& f) {
    return s.Space().Rest(f.name);
}

bool File(ListingScanner s, Fields& f) {
    return s.SkipWord() && s.Size(f.size) && s.Word(f.format) && DateTime(s, f) && RestName(s, f);
}

bool Directory(ListingScanner s, Fields& f) {
    f.kind = Kind::Directory;
    return s.SkipWord() && s.Size(f.size) && DateTime(s, f) && RestName(s, f);
}

// The name is one word; the " -> target" after it is not needed for the match.
bool Link(ListingScanner s, Fields& f) {
    f.kind = Kind::Link;
    return DateTime(s, f) && s.Word(f.name);
}

bool FileWithoutFirstColumn(ListingScanner s, Fields& f) {
    return s.Size(f.size) && s.Word(f.format) && DateTime(s, f) && RestName(s, f);
}

bool DirectoryWithoutFirstColumn(ListingScanner s, Fields& f) {
    f.kind = Kind::Directory;
    return s.Size(f.size) && DateTime(s, f) && RestName(s, f);
}

using Layout = bool (*)(ListingScanner, Fields&);
constexpr Layout kLayouts[] = {File, Directory, Link, FileWithoutFirstColumn,
                               DirectoryWithoutFirstColumn};

}  // namespace

bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock) {
    Fields f;
    bool found = false;
    for (Layout layout : kLayouts) {
        f = Fields{};
        if (layout(ListingScanner(line), f)) {
            found = true;
            break;
        }
    }
    if (!found) {
        return false;
    }
    item.Clear();
    switch (f.kind) {
        case Kind::File:
            item.attributes = kAttributeFile;
            if (EqualsNoCase(f.format, "fix-4096") && !ScaledSize(f.size, 4096, f.size)) {
                return false;
            }
            item.size = f.size;
            break;
        case Kind::Directory:
            item.attributes = kAttributeDirectory;
            item.size = f.size;
            break;
        case Kind::Link:
            item.attributes = kAttributeLink;
            break;
    }
    SetListedName(item, f.name, '>');
    FixListedYear(f.date.year, clock, zone);
    SetListedTime(item, ListedDateToUtc(f.date, zone));
    return true;
}

}  // namespace VOS
