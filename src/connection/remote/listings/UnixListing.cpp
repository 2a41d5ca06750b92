// Long-format UNIX listing lines. The column layouts are tried in a fixed order; the first that
// fits decides how the fields are read. Samples, by layout:
//
//   device, owner and group   crw-rw-rw-   1 root     root       1,   3 Jul 10 12:34 null
//   device, owner only        brw-r-----   1 root     8 Jul 10 12:34 sda
//   name of month first       drwxr-xr-x   2 joe      staff     4096 Jul 10 12:34 docs
//   numeric month and day     -rw-r--r--   1 joe      staff       10 7月 10日 12:34 f
//   day, '.' and month        -rw-r--r--   1 joe      staff       10 10. Jul 12:34 f
//   day and month             -rw-r--r--   1 joe      staff       10 10 juil. 2003 f
//   no group, day. month      -rw-r--r--   1 joe      10 10. Jul 12:34 f
//   no group                  -rw-r--r--   1 joe      10 Jul 10 12:34 f
//   size first, time and year -rw-r--r--   10 Jul 10 12:34:56 2003 f
//   no size, time and year    dr--r--r--   / Jul 10 12:34:56 2003 f
//   no group, day and month   -rw-r--r--   1 joe      10 10 Jul 12:34 f
//   group glued to the size   -rw-r--r--   1 joe      staff123456 Jul 10 12:34 f
//   owner glued to the size   -rw-r--r--   1 joe123456 Jul 10 12:34 f
//   no link count             -rw-r--r--   joe      staff       10 Jul 10 12:34 f
//   two extra columns         -rw-r--r--   1 joe      staff  x y  10 Jul 10 12:34 f
//
// Every field is a view into the line; numbers are range-checked; sizes are 64-bit. The name is
// handed on whole, NUL and '/' included: OperatingSystem::ParseListingLine decides whether it is
// a plain name. A line whose date reads well but that ends before a name is no entry, whatever
// a looser layout later in the list would make of it:
//
//   no name                   -rw-r--r--   1 joe      staff       12 Jan  1 2020

#include "src/connection/remote/listings/UnixListing.h"

#include <algorithm>
#include <limits>

#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingScanner.h"

namespace Unix {
namespace {

// How a layout gives the date: month name, month number, or a time of day and then the year.
enum class DateForm { MonthName, MonthNumber, TimeThenYear };
enum class Glued { None, Group, Owner };  // which column carries the size at its end

struct Fields {
    std::string_view owner;
    std::string_view group;
    std::string_view month;
    std::string_view gap;
    std::string_view timeOrYear;  // also the time of day of TimeThenYear
    std::string_view name;
    std::string_view devices;  // device entries: "1, 3" or "8" where the size would stand
    uint64_t size = 0;
    int day = 0;
    int monthNumber = 0;
    int year = 0;
    DateForm dateForm = DateForm::MonthName;
    Glued glued = Glued::None;
    bool adjustSpacing = true;
};

bool IsBlank(char c) {
    return c == ' ';
}
bool IsDeviceChar(char c) {
    return ListingScanner::IsDigit(c) || c == ',' || c == ' ';
}
bool IsDotOrComma(char c) {
    return c == '.' || c == ',';
}

// The one character before the name and the name; a line may end before either (the name is
// then empty and the layout decides whether that is a nameless line or no fit).
bool OneCharAndName(ListingScanner& s, Fields& f) {
    if (s.AnyChar()) {
        s.Rest(f.name);
    }
    return true;
}

// The time-or-year column, the one character after it and the name.
bool TimeAndName(ListingScanner& s, Fields& f) {
    return s.Word(f.timeOrYear) && OneCharAndName(s, f);
}

bool GapTimeAndName(ListingScanner& s, Fields& f) {
    return s.Run(IsBlank, f.gap) && TimeAndName(s, f);
}

// Device entries: the numbers column ("1, 3" or "8") stands where the size would.
bool DeviceWithGroup(ListingScanner s, Fields& f) {
    f.adjustSpacing = false;
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.group) &&
           s.Space().Run(IsDeviceChar, f.devices) && s.Word(f.month) && s.Int(f.day) &&
           TimeAndName(s, f);
}

bool DeviceWithoutGroup(ListingScanner s, Fields& f) {
    f.adjustSpacing = false;
    return s.SkipInt() && s.Word(f.owner) && s.Space().Run(IsDeviceChar, f.devices) &&
           s.Word(f.month) && s.Int(f.day) && TimeAndName(s, f);
}

bool MonthDay(ListingScanner s, Fields& f) {
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.group) && s.Size(f.size) && s.Word(f.month) &&
           s.Int(f.day) && GapTimeAndName(s, f);
}

bool NumericMonthDay(ListingScanner s, Fields& f) {
    std::string_view suffix;
    f.dateForm = DateForm::MonthNumber;
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.group) && s.Size(f.size) &&
           s.Int(f.monthNumber) && s.WordChars(2, suffix) && s.Int(f.day) &&
           s.WordChars(2, suffix) && GapTimeAndName(s, f);
}

bool DayDotMonth(ListingScanner s, Fields& f) {
    std::string_view dots;
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.group) && s.Size(f.size) && s.Int(f.day) &&
           s.Run(IsDotOrComma, dots) && s.Word(f.month) && GapTimeAndName(s, f);
}

bool DayMonth(ListingScanner s, Fields& f) {
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.group) && s.Size(f.size) && s.Int(f.day) &&
           s.Word(f.month) && GapTimeAndName(s, f);
}

bool NoGroupDayDotMonth(ListingScanner s, Fields& f) {
    std::string_view dots;
    return s.SkipInt() && s.Word(f.owner) && s.Size(f.size) && s.Int(f.day) &&
           s.Run(IsDotOrComma, dots) && s.Word(f.month) && GapTimeAndName(s, f);
}

bool NoGroupMonthDay(ListingScanner s, Fields& f) {
    return s.SkipInt() && s.Word(f.owner) && s.Size(f.size) && s.Word(f.month) && s.Int(f.day) &&
           GapTimeAndName(s, f);
}

bool SizeTimeThenYear(ListingScanner s, Fields& f) {
    f.dateForm = DateForm::TimeThenYear;
    f.adjustSpacing = false;
    return s.Size(f.size) && s.Word(f.month) && s.Int(f.day) && s.Word(f.timeOrYear) &&
           s.Int(f.year) && OneCharAndName(s, f);
}

bool NoSizeTimeThenYear(ListingScanner s, Fields& f) {
    f.dateForm = DateForm::TimeThenYear;
    f.adjustSpacing = false;
    return s.Space().Literal('/') && s.Word(f.month) && s.Int(f.day) && s.Word(f.timeOrYear) &&
           s.Int(f.year) && OneCharAndName(s, f);
}

bool NoGroupDayMonth(ListingScanner s, Fields& f) {
    return s.SkipInt() && s.Word(f.owner) && s.Size(f.size) && s.Int(f.day) && s.Word(f.month) &&
           GapTimeAndName(s, f);
}

// "staff123456": the trailing digits are the size, the text before them the name. A field of
// digits only is no entry; one without trailing digits has size 0.
bool SplitGluedSize(std::string_view& field, uint64_t& size) {
    std::size_t digits = field.size();
    while (digits > 0 && ListingScanner::IsDigit(field[digits - 1])) {
        --digits;
    }
    if (digits == 0) {
        return false;
    }
    size = 0;
    if (digits < field.size()) {
        ListingScanner number(field.substr(digits));
        if (!number.Size(size)) {
            return false;
        }
    }
    field = field.substr(0, digits);
    return true;
}

bool GroupGluedToSize(ListingScanner s, Fields& f) {
    f.adjustSpacing = false;
    f.glued = Glued::Group;
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.group) && s.Word(f.month) && s.Int(f.day) &&
           TimeAndName(s, f);
}

bool OwnerGluedToSize(ListingScanner s, Fields& f) {
    f.adjustSpacing = false;
    f.glued = Glued::Owner;
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.month) && s.Int(f.day) && TimeAndName(s, f);
}

bool NoLinkCount(ListingScanner s, Fields& f) {
    return s.Word(f.owner) && s.Word(f.group) && s.Size(f.size) && s.Word(f.month) &&
           s.Int(f.day) && GapTimeAndName(s, f);
}

bool TwoExtraColumns(ListingScanner s, Fields& f) {
    return s.SkipInt() && s.Word(f.owner) && s.Word(f.group) && s.SkipWord() && s.SkipWord() &&
           s.Size(f.size) && s.Word(f.month) && s.Int(f.day) && GapTimeAndName(s, f);
}

using Layout = bool (*)(ListingScanner, Fields&);

// In the order they are tried; an earlier layout that fits wins.
constexpr Layout kDeviceLayouts[] = {DeviceWithGroup, DeviceWithoutGroup};
constexpr Layout kLayouts[] = {
    MonthDay,         NumericMonthDay,  DayDotMonth,        DayMonth,        NoGroupDayDotMonth,
    NoGroupMonthDay,  SizeTimeThenYear, NoSizeTimeThenYear, NoGroupDayMonth, GroupGluedToSize,
    OwnerGluedToSize, NoLinkCount,      TwoExtraColumns,
};

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), ListingScanner::IsDigit);
}

int MonthOf(const Fields& f) {
    return f.dateForm == DateForm::MonthNumber ? f.monthNumber : ParseMonthName(f.month);
}

std::string_view TimeOrYearText(const Fields& f) {
    if (f.dateForm == DateForm::MonthNumber && f.timeOrYear.find(':') == std::string_view::npos) {
        return f.timeOrYear.substr(0, 4);  // "2003年"
    }
    return f.timeOrYear;
}

// The fields before the name read as a date: a month, a day of a month, a time or a year.
bool DateReadsWell(const Fields& f) {
    const int month = MonthOf(f);
    if (month < 1 || month > 12 || f.day < 1 || f.day > 31) {
        return false;
    }
    const std::string_view timeOrYear = TimeOrYearText(f);
    const bool hasTime = timeOrYear.find(':') != std::string_view::npos;
    return f.dateForm == DateForm::TimeThenYear ? hasTime : hasTime || IsDigits(timeOrYear);
}

enum class Fit { None, Nameless, Entry };

// A layout that reads a good date but finds no name ends the search: a looser layout further on
// would take the date columns for the name. One whose date reads badly leaves the line to the
// layouts after it.
template <std::size_t N>
Fit ReadLayout(const Layout (&layouts)[N], std::string_view fieldsText, Fields& f) {
    for (Layout layout : layouts) {
        f = Fields{};
        if (!layout(ListingScanner(fieldsText), f)) {
            continue;
        }
        if (!f.name.empty()) {
            return Fit::Entry;
        }
        if (DateReadsWell(f)) {
            return Fit::Nameless;
        }
    }
    return Fit::None;
}

uint16_t Field16(int value, int low, int high) {
    return value < low || value > high ? 0 : static_cast<uint16_t>(value);
}

ListedTime LineTime(const Fields& f, const TimeZoneInformation& zone,
                    const platform::Clock& clock) {
    const int month = MonthOf(f);
    if (month < 1 || month > 12) {
        return {};
    }
    SystemTime t;
    t.wMonth = static_cast<uint16_t>(month);
    // Out-of-range values become 0, which no conversion accepts.
    t.wDay = Field16(f.day, 1, 31);
    TimePrecision shown = TimePrecision::kDay;
    if (f.dateForm == DateForm::TimeThenYear) {
        t.wYear = Field16(f.year, 0, std::numeric_limits<uint16_t>::max());
        shown = ParseTimeOfDay(f.timeOrYear, &t);
    } else {
        shown = ParseYearOrTime(TimeOrYearText(f), &t, clock, zone);
    }
    // A date no calendar has (February 30, 25:61, year 0) is as unknown as a month that is none:
    // a FILETIME of 0 would read as a very old file.
    uint64_t utc = 0;
    if (!ServerTimeToUtc(t, &utc, zone)) {
        return {};
    }
    return {utc, shown};
}

}  // namespace

uint32_t PermissionBits(std::string_view token) {
    // Positions past a short token read as '-'.
    auto at = [&](std::size_t i) { return i < token.size() ? token[i] : '-'; };
    struct Triple {
        std::size_t first;
        uint32_t read, write, execute, special;
        char set, unsetExecute;
    };
    static constexpr Triple kTriples[3] = {
        {1, kPermOwnerRead, kPermOwnerWrite, kPermOwnerExecute, kPermSetUserId, 's', 'S'},
        {4, kPermGroupRead, kPermGroupWrite, kPermGroupExecute, kPermSetGroupId, 's', 'S'},
        {7, kPermOthersRead, kPermOthersWrite, kPermOthersExecute, kPermSticky, 't', 'T'},
    };
    uint32_t bits = 0;
    for (const Triple& t : kTriples) {
        if (at(t.first) == 'r') {
            bits |= t.read;
        }
        if (at(t.first + 1) == 'w') {
            bits |= t.write;
        }
        const char execute = at(t.first + 2);
        if (execute == 'x') {
            bits |= t.execute;
        } else if (execute == t.set) {
            bits |= t.execute | t.special;
        } else if (execute == t.unsetExecute) {
            bits |= t.special;
        }
    }
    return bits;
}

void AdjustNameSpacing(std::string_view gap, std::string_view timeOrYear, std::string_view& name) {
    if (timeOrYear.find(':') == std::string_view::npos && gap == " " && !name.empty() &&
        name.front() == ' ') {
        name.remove_prefix(1);
    }
}

bool ParseListLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                   const platform::Clock& clock) {
    if (line.size() >= 3 && (line[0] == 'T' || line[0] == 't') &&
        (line[1] == 'O' || line[1] == 'o') && (line[2] == 'T' || line[2] == 't')) {
        return false;  // "total 24"
    }
    std::string_view permissions;
    if (!ListingScanner(line).WordChars(10, permissions)) {
        return false;
    }
    // WordChars counts a UTF-8 sequence as one character; the token is ten bytes at most.
    permissions = permissions.substr(0, 10);
    item.Clear();
    bool device = false;
    switch (permissions.front()) {
        case '-':
            item.attributes = kAttributeFile;
            break;
        case 'd':
            item.attributes = kAttributeDirectory;
            break;
        case 'l':
            item.attributes = kAttributeLink;
            break;
        case 'b':
        case 'c':
        case 'p':
        case 's':
            item.attributes = kAttributeDevice;
            device = true;
            break;
        default:
            return false;
    }
    item.permissions = PermissionBits(permissions);

    // The permission column is ten characters wide, with an access-list mark '+' after it.
    std::size_t start = 10;
    if (line.size() > start && line[start] == '+') {
        ++start;
    }
    if (line.size() <= start) {
        return false;
    }
    const std::string_view fieldsText = line.substr(start);

    Fields f;
    const Fit fit =
        device ? ReadLayout(kDeviceLayouts, fieldsText, f) : ReadLayout(kLayouts, fieldsText, f);
    if (fit != Fit::Entry) {
        return false;
    }
    // "1, 3" (major, minor) is no size; a single number is.
    if (device && f.devices.find(',') == std::string_view::npos) {
        ListingScanner number(f.devices);
        if (!number.Size(f.size)) {
            f.size = 0;
        }
    }
    // The layout fitted: a glued column that is all digits ends the line's chances.
    if ((f.glued == Glued::Group && !SplitGluedSize(f.group, f.size)) ||
        (f.glued == Glued::Owner && !SplitGluedSize(f.owner, f.size))) {
        return false;
    }
    if (f.adjustSpacing) {
        AdjustNameSpacing(f.gap, f.timeOrYear, f.name);
    }
    if (item.attributes == kAttributeLink) {
        const std::size_t arrow = f.name.rfind(" -> ");
        if (arrow != std::string_view::npos) {
            f.name = f.name.substr(0, arrow);
        }
    }
    // "dir/" as some servers mark folders; a '/' left inside makes the name no plain one.
    std::string_view name = f.name;
    while (name.size() > 1 && name.back() == '/') {
        name.remove_suffix(1);
    }
    item.SetName(name);
    item.SetOwner(f.owner);
    item.SetGroup(f.group);
    item.size = f.size;
    const ListedTime time = LineTime(f, zone, clock);
    item.lastWriteTime = time.utc;
    item.lastWritePrecision = time.precision;
    return true;
}

}  // namespace Unix
