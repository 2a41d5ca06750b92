// DOS-like listing lines. The layouts are tried in this order; the first that fits decides:
//
//   name, <DIR>, date            My Files <DIR> 07-10-03 12:34
//   name, size, date             readme.txt 1024 07-10-03 12:34
//   date, AM/PM, <DIR>, name     07-10-03  12:34PM       <DIR>          My Files
//   date, AM/PM, size, name      07-10-2003  01:05PM             1024 a.txt
//   OS/2 folder                  0           DIR   07-10-03   12:34  sub
//   size, date, name             1024 07-10-03 12:34 a.txt
//   OS/2 file                    1024      A   07-10-03   12:34  a.txt
//   name, <DIR>, month name      docs <DIR> Jul 10 03 12:34 x
//   name, size, month name       a.txt 1024 Jul 10 03 12:34 x
//   UNIX-like, owner and group   -rw-r--r-- 1 owner group 1024 Jul 10 12:34 a.txt
//   UNIX-like, year and time     -rw-r--r-- 1 owner 1024 Jul 10 2003 12:34 a.txt
//   UNIX-like, owner only        -rw-r--r-- 1 owner 1024 Jul 10 12:34 a.txt
//   size, JUL-10-2003, <DIR>     0 JUL-10-2003 12:34:56 sub <DIR>
//   size, JUL-10-2003            1024 JUL-10-2003 12:34:56 a.txt
//
// Numeric dates are month-day-year. Names are split at a backslash (UNIX-like lines: '/').
// Sizes may carry digit groups as dir prints them ("1,234,567", "1.234.567"), except in the
// UNIX-like lines.

#include "src/connection/remote/listings/DosListing.h"

#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"

namespace MSDOS {
namespace {

enum class Kind { Directory, File, ByFirstCharacter };
enum class DateForm {
    Numeric,          // month-day-year, two-digit years fixed
    MonthName,        // month name, day, year (fixed), time
    UnixTimeOrYear,   // month name, day, "12:34" or "2003"
    UnixYearAndTime,  // month name, day, year as read, time
    ThreeLetters,     // JUL-10-2003 12:34:56, year as read
};

struct Fields {
    std::string_view name;
    std::string_view monthName;
    std::string_view amPm;
    std::string_view timeOrYear;
    uint64_t size = 0;
    ListedDateFields date;
    Kind kind = Kind::File;
    DateForm dateForm = DateForm::Numeric;
    char separator = '\\';
};

bool NumericDate(ListingScanner& s, Fields& f) {
    return s.Int(f.date.month) && s.Literal('-') && s.Int(f.date.day) && s.Literal('-') &&
           s.Int(f.date.year);
}

bool HourMinute(ListingScanner& s, Fields& f) {
    return s.Int(f.date.hour) && s.Literal(':') && s.Int(f.date.minute) &&
           Shows(f.date, TimePrecision::kMinute);
}

bool DirMark(ListingScanner& s) {
    return s.Space().Literal("<DIR>");
}

bool RestName(ListingScanner& s, Fields& f) {
    return s.Space().Rest(f.name);
}

bool NameDirDate(ListingScanner s, Fields& f) {
    f.kind = Kind::Directory;
    return s.Word(f.name) && DirMark(s) && NumericDate(s, f) && HourMinute(s, f);
}

bool NameSizeDate(ListingScanner s, Fields& f) {
    return s.Word(f.name) && s.GroupedSize(f.size) && NumericDate(s, f) && HourMinute(s, f);
}

bool AmPmDirName(ListingScanner s, Fields& f) {
    f.kind = Kind::Directory;
    return NumericDate(s, f) && HourMinute(s, f) && s.Chars(2, f.amPm) && DirMark(s) &&
           RestName(s, f);
}

bool AmPmSizeName(ListingScanner s, Fields& f) {
    return NumericDate(s, f) && HourMinute(s, f) && s.Chars(2, f.amPm) && s.GroupedSize(f.size) &&
           RestName(s, f);
}

bool Os2Dir(ListingScanner s, Fields& f) {
    f.kind = Kind::Directory;
    return s.SkipInt() && s.Space().Literal("DIR") && NumericDate(s, f) && HourMinute(s, f) &&
           RestName(s, f);
}

bool SizeDateName(ListingScanner s, Fields& f) {
    return s.GroupedSize(f.size) && NumericDate(s, f) && HourMinute(s, f) && RestName(s, f);
}

bool Os2File(ListingScanner s, Fields& f) {
    return s.GroupedSize(f.size) && s.SkipWord() && NumericDate(s, f) && HourMinute(s, f) &&
           RestName(s, f);
}

bool MonthNameDate(ListingScanner& s, Fields& f) {
    f.dateForm = DateForm::MonthName;
    return s.Word(f.monthName) && s.Int(f.date.day) && s.Int(f.date.year) && HourMinute(s, f);
}

bool NameDirMonthName(ListingScanner s, Fields& f) {
    f.kind = Kind::Directory;
    return s.Word(f.name) && DirMark(s) && MonthNameDate(s, f);
}

bool NameSizeMonthName(ListingScanner s, Fields& f) {
    return s.Word(f.name) && s.GroupedSize(f.size) && MonthNameDate(s, f);
}

bool UnixStart(ListingScanner& s, Fields& f) {
    std::string_view permissions;
    f.kind = Kind::ByFirstCharacter;
    f.separator = '/';
    return s.WordBytes(10, permissions) && s.SkipInt();
}

bool UnixOwnerGroup(ListingScanner s, Fields& f) {
    f.dateForm = DateForm::UnixTimeOrYear;
    return UnixStart(s, f) && s.SkipWord() && s.SkipWord() && s.Size(f.size) &&
           s.Word(f.monthName) && s.Int(f.date.day) && s.Word(f.timeOrYear) && RestName(s, f);
}

bool UnixYearAndTime(ListingScanner s, Fields& f) {
    f.dateForm = DateForm::UnixYearAndTime;
    return UnixStart(s, f) && s.SkipWord() && s.Size(f.size) && s.Word(f.monthName) &&
           s.Int(f.date.day) && s.Int(f.date.year) && HourMinute(s, f) && RestName(s, f);
}

bool UnixOwner(ListingScanner s, Fields& f) {
    f.dateForm = DateForm::UnixTimeOrYear;
    return UnixStart(s, f) && s.SkipWord() && s.Size(f.size) && s.Word(f.monthName) &&
           s.Int(f.date.day) && s.Word(f.timeOrYear) && RestName(s, f);
}

bool ThreeLetterDate(ListingScanner& s, Fields& f) {
    f.dateForm = DateForm::ThreeLetters;
    return s.GroupedSize(f.size) && s.Space().Chars(3, f.monthName) && s.Literal('-') &&
           s.Int(f.date.day) && s.Literal('-') && s.Int(f.date.year) && HourMinute(s, f) &&
           s.Literal(':') && s.Int(f.date.second) && Shows(f.date, TimePrecision::kSecond) &&
           s.Word(f.name);
}

// The mark after the name counts from its '<' and one character on.
bool ThreeLetterDir(ListingScanner s, Fields& f) {
    f.kind = Kind::Directory;
    return ThreeLetterDate(s, f) && s.Space().Literal('<') && s.AnyChar();
}

bool ThreeLetterFile(ListingScanner s, Fields& f) {
    return ThreeLetterDate(s, f);
}

using Layout = bool (*)(ListingScanner, Fields&);

constexpr Layout kLayouts[] = {
    NameDirDate,     NameSizeDate, AmPmDirName,      AmPmSizeName,      Os2Dir,
    SizeDateName,    Os2File,      NameDirMonthName, NameSizeMonthName, UnixOwnerGroup,
    UnixYearAndTime, UnixOwner,    ThreeLetterDir,   ThreeLetterFile,
};

ListedTime LineTime(Fields& f, const TimeZoneInformation& zone, const platform::Clock& clock) {
    switch (f.dateForm) {
        case DateForm::Numeric:
            if (!f.amPm.empty()) {
                if (f.date.hour < 12 && f.amPm.front() == 'P') {
                    f.date.hour += 12;
                } else if (f.date.hour == 12 && f.amPm.front() == 'A') {
                    f.date.hour = 0;
                }
            }
            FixListedYear(f.date.year, clock, zone);
            break;
        case DateForm::MonthName:
            f.date.month = ParseMonthName(f.monthName);
            FixListedYear(f.date.year, clock, zone);
            break;
        case DateForm::UnixTimeOrYear:
            return ListedMonthNameDateToUtc(f.monthName, f.date.day, f.timeOrYear, zone, clock);
        case DateForm::UnixYearAndTime:
        case DateForm::ThreeLetters:
            f.date.month = ParseMonthName(f.monthName);
            break;
    }
    return ListedDateToUtc(f.date, zone);
}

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
    const bool directory =
        f.kind == Kind::Directory || (f.kind == Kind::ByFirstCharacter && line.front() == 'd');
    item.attributes = directory ? kAttributeDirectory : kAttributeFile;
    item.size = f.size;  // 0 where the layout reads none
    SetListedName(item, f.name, f.separator);
    SetListedTime(item, LineTime(f, zone, clock));
    return true;
}

}  // namespace MSDOS
