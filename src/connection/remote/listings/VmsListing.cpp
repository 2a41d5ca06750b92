// VMS listing lines. The name field, then the details in one of these layouts:
//
//   blocks, date, time, owner     LOGIN.COM;3  2  10-JUL-2003 12:34 [STAFF,JOE] (RWED,RWED,RE,)
//   date, time, used/allocated    LOGIN.COM;3  10-JUL-2003 12:34:56  2/3  (RWED,RWED,RE,)
//   used/allocated, date, owner   LOGIN.COM;3  2/3  10-JUL-2003 [STAFF,JOE] (RWED,RWED,RE,)
//     ... a time before the owner LOGIN.COM;3  2/3  10-JUL-2003 12:34:56 [JOE] (RWED,RWED,RE,)
//   blocks, date, time.hundredths LOGIN.COM;3  2  10-JUL-2003 12:34:56.78
//
// A long name stands alone on its line and the details follow on the next:
//
//   A_VERY_LONG_FILE_NAME.TXT;12
//                      2/3  10-JUL-2003 12:34:56  [STAFF,JOE]  (RWED,RWED,RE,)
//
// Sizes in blocks are 512 bytes each; the used count of the second layout is taken as it is.
// "NAME.DIR;1" is the folder NAME. Header and trailer lines ("Directory DISK:[JOE]", "Total of
// 3 files") hold no ';' and are no entries.

#include "src/connection/remote/listings/VmsListing.h"

#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"

namespace VMS {
namespace {

constexpr uint64_t kBlockSize = 512;

struct Fields {
    std::string_view month;
    std::string_view ownerField;
    uint64_t size = 0;
    uint64_t allocated = 0;
    ListedDateFields date;
};

// Each step of a time says how far the line showed it.
bool Date(ListingScanner& s, Fields& f) {
    return Shows(f.date, TimePrecision::kDay) && s.Int(f.date.day) && s.Literal('-') &&
           s.Chars(3, f.month) && s.Literal('-') && s.Int(f.date.year);
}

bool HourMinute(ListingScanner& s, Fields& f) {
    return s.Int(f.date.hour) && s.Literal(':') && s.Int(f.date.minute) &&
           Shows(f.date, TimePrecision::kMinute);
}

// ":56" or ":56.78" glued to the minutes.
void OptionalSeconds(ListingScanner& s, Fields& f) {
    ListingScanner probe = s;
    std::string_view digits;
    if (!probe.Literal(':') || !probe.Run(ListingScanner::IsDigit, digits) ||
        !ListingScanner(digits).Int(f.date.second)) {
        return;
    }
    if (probe.Literal('.')) {
        probe.Run(ListingScanner::IsDigit, digits);
    }
    Shows(f.date, TimePrecision::kSecond);
    s = probe;
}

bool IsTimeChar(char c) {
    return ListingScanner::IsDigit(c) || c == ':' || c == '.';
}

// A time column "12:34", "12:34:56" or "12:34:56.78" standing on its own.
bool StandaloneTime(ListingScanner& s, Fields& f) {
    ListingScanner probe = s;
    std::string_view word;
    std::string_view glued;
    if (!probe.Space().Run(IsTimeChar, word) ||
        probe.Run([](char c) { return !ListingScanner::IsSpace(c); }, glued)) {
        return false;
    }
    Fields timed = f;
    ListingScanner time(word);
    if (!HourMinute(time, timed)) {
        return false;
    }
    OptionalSeconds(time, timed);
    f = timed;
    s = probe;
    return true;
}

bool BlocksDateTimeOwner(ListingScanner s, Fields& f) {
    std::string_view protection;
    if (!(s.Size(f.size) && Date(s, f) && HourMinute(s, f))) {
        return false;
    }
    OptionalSeconds(s, f);
    return s.Word(f.ownerField) && s.Word(protection) && ScaledSize(f.size, kBlockSize, f.size);
}

bool DateTimeUsed(ListingScanner s, Fields& f) {
    std::string_view protection;
    return Date(s, f) && HourMinute(s, f) && s.Literal(':') && s.Int(f.date.second) &&
           Shows(f.date, TimePrecision::kSecond) && s.Size(f.size) && s.Literal('/') &&
           s.Size(f.allocated) && s.Word(protection);
}

bool UsedDateOwner(ListingScanner s, Fields& f) {
    std::string_view protection;
    if (!(s.Size(f.size) && s.Literal('/') && s.Size(f.allocated) && Date(s, f))) {
        return false;
    }
    StandaloneTime(s, f);
    return s.Word(f.ownerField) && s.Word(protection) && ScaledSize(f.size, kBlockSize, f.size);
}

bool BlocksDateHundredths(ListingScanner s, Fields& f) {
    return s.Size(f.size) && Date(s, f) && HourMinute(s, f) && s.Literal(':') &&
           s.Int(f.date.second) && Shows(f.date, TimePrecision::kSecond) &&
           ScaledSize(f.size, kBlockSize, f.size);
}

using Layout = bool (*)(ListingScanner, Fields&);
constexpr Layout kLayouts[] = {BlocksDateTimeOwner, DateTimeUsed, UsedDateOwner,
                               BlocksDateHundredths};

bool NotComma(char c) {
    return c != ',' && c != '\0';
}
bool NotBracket(char c) {
    return c != ']' && c != '\0';
}

// "[GROUP,OWNER]", or "[OWNER]" alone; anything else leaves both empty.
void SetOwnerAndGroup(std::string_view field, FileAttributes& item) {
    std::string_view group;
    std::string_view owner;
    ListingScanner both(field);
    if (both.Literal('[') && both.Run(NotComma, group) && both.Literal(',') &&
        both.Run(NotBracket, owner)) {
        item.SetGroup(group);
        item.SetOwner(owner);
        return;
    }
    ListingScanner alone(field);
    if (alone.Literal('[') && alone.Run(NotBracket, owner)) {
        item.SetOwner(owner);
    }
}

}  // namespace

bool ParseDetails(std::string_view text, FileAttributes& item, const TimeZoneInformation& zone) {
    Fields f;
    bool found = false;
    for (Layout layout : kLayouts) {
        f = Fields{};
        if (layout(ListingScanner(text), f)) {
            found = true;
            break;
        }
    }
    if (!found) {
        return false;
    }
    item.size = f.size;
    SetOwnerAndGroup(f.ownerField, item);
    f.date.month = ParseMonthName(f.month);
    SetListedTime(item, ListedDateToUtc(f.date, zone));
    return true;
}

}  // namespace VMS
