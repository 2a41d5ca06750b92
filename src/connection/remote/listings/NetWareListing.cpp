// NetWare listing lines, in the order they are tried:
//
//   rights glued, link count   d[RWCEAFMS] 1 supervisor 512 Jan 16 18:53 login
//   rights after a blank       - [RWCEAFMS] rhesus             214059       Oct 20 15:27    cx.exe
//   UNIX-like                  -rw-r--r-- 1 owner group 1024 Jul 10 12:34 a.txt
//
// The rights are not kept. The bracket layouts align the name in a column: the blanks before it
// belong to the column, not to the name. Names are split at '/'.

#include "src/connection/remote/listings/NetWareListing.h"

#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"

namespace NetWare {
namespace {

struct Fields {
    std::string_view owner;
    std::string_view month;
    std::string_view timeOrYear;
    std::string_view name;
    uint64_t size = 0;
    int day = 0;
    bool nameInColumn = false;
};

bool IsRightsChar(char c) {
    return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Rights(ListingScanner& s) {
    std::string_view rights;
    return s.Literal('[') && s.Run(IsRightsChar, rights) && s.Literal(']');
}

// Size, date, one character and the name.
bool SizeDateName(ListingScanner& s, Fields& f) {
    return s.Size(f.size) && s.Word(f.month) && s.Int(f.day) && s.Word(f.timeOrYear) &&
           s.AnyChar() && s.Rest(f.name);
}

bool RightsGlued(ListingScanner s, Fields& f) {
    f.nameInColumn = true;
    return s.AnyChar() && Rights(s) && s.SkipInt() && s.Word(f.owner) && SizeDateName(s, f);
}

bool RightsAfterBlank(ListingScanner s, Fields& f) {
    f.nameInColumn = true;
    return s.AnyChar() && Rights(s.Space()) && s.Word(f.owner) && SizeDateName(s, f);
}

bool UnixLike(ListingScanner s, Fields& f) {
    std::string_view permissions;
    return s.WordBytes(10, permissions) && s.SkipInt() && s.SkipWord() && s.SkipWord() &&
           SizeDateName(s, f);
}

using Layout = bool (*)(ListingScanner, Fields&);
constexpr Layout kLayouts[] = {RightsGlued, RightsAfterBlank, UnixLike};

}  // namespace

bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock) {
    item.Clear();
    if (line.empty() || (line.front() != 'd' && line.front() != '-')) {
        return false;
    }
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
    if (f.nameInColumn) {
        while (!f.name.empty() && f.name.front() == ' ') {
            f.name.remove_prefix(1);
        }
    }
    item.attributes = line.front() == 'd' ? kAttributeDirectory : kAttributeFile;
    item.size = f.size;
    item.SetOwner(f.owner);
    SetListedName(item, f.name, '/');
    SetListedTime(item, ListedMonthNameDateToUtc(f.month, f.day, f.timeOrYear, zone, clock));
    return true;
}

}  // namespace NetWare
