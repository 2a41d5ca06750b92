// MVS listing lines, in the order they are tried:
//
//   data set        WYOSPT 3420   2003/07/10  1   15  FB      80  3120  PO  USER.LOADLIB
//   member          MEMBER1   01.00 2003/07/01 2003/07/10 12:34    10    10     0 JOE
//   load module     IEFBR14   000008   00000F 00 FO 31 ANY
//   VSAM            VSAM01 3390 VSAM USER.KSDS
//   no dates        USER.TAPE  Tape  PS  FB  80  3120
//   migrated        Migrated                                                USER.OLD.DATA
//   name alone      MEMBER2
//
// The column-title lines of both listings and the pseudo-directory lines (a qualifier level
// shared by deeper data sets, not a data set of its own) are no entries:
//
//   Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname
//   Name     VV.MM   Created       Changed      Size  Init   Mod   Id
//   Pseudo Directory                                                 USER.ISPF
//
// A data set of organisation PO is a folder. Data-set dates are month/day/year or
// year/month/day; member dates year/month/day or month/day/year. Lines without a date are dated
// 1900-01-01.

#include "src/connection/remote/listings/MvsListing.h"

#include "YUtils/AsciiText.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"

namespace MVS {
namespace {

enum class Result { NoFit, Entry, NoEntry };
enum class DateOrder { None, DataSet, Member };

struct Fields {
    std::string_view name;
    std::string_view organisation;
    uint64_t size = 0;
    int numbers[3] = {0, 0, 0};
    ListedDateFields date;
    DateOrder dateOrder = DateOrder::None;
    bool directory = false;
};

bool Slashed(ListingScanner& s, int (&n)[3]) {
    return s.Int(n[0]) && s.Literal('/') && s.Int(n[1]) && s.Literal('/') && s.Int(n[2]);
}

Result DataSet(ListingScanner s, Fields& f) {
    f.dateOrder = DateOrder::DataSet;
    uint64_t blockSize = 0;
    const bool fits = s.SkipWord() && s.SkipInt() && Slashed(s, f.numbers) && s.SkipInt() &&
                      s.SkipInt() && s.SkipWord() && s.SkipInt() && s.Size(blockSize) &&
                      s.Word(f.organisation) && s.Space().Rest(f.name);
    f.directory = EqualsNoCase(f.organisation, "PO");
    return fits ? Result::Entry : Result::NoFit;
}

Result Member(ListingScanner s, Fields& f) {
    f.dateOrder = DateOrder::Member;
    int created[3] = {0, 0, 0};
    std::string_view user;
    const bool fits = s.Word(f.name) && s.SkipInt() && s.Literal('.') && s.SkipInt() &&
                      Slashed(s, created) && Slashed(s, f.numbers) && s.Int(f.date.hour) &&
                      s.Literal(':') && s.Int(f.date.minute) && s.Size(f.size) && s.SkipInt() &&
                      s.SkipInt() && s.Space().Rest(user);
    return fits ? Result::Entry : Result::NoFit;
}

// Name and size in hexadecimal; the four columns after it must be there, the number after
// them is not used.
Result LoadModule(ListingScanner s, Fields& f) {
    uint64_t skipped = 0;
    int unused = 0;
    const bool fits = s.Word(f.name) && s.Hex(f.size) && s.Hex(skipped) && s.SkipInt() &&
                      s.SkipWord() && s.SkipInt() && s.Int(unused);
    return fits ? Result::Entry : Result::NoFit;
}

Result Vsam(ListingScanner s, Fields& f) {
    std::string_view kind;
    if (!(s.SkipWord() && s.SkipInt() && s.Word(kind) && s.Space().Rest(f.name))) {
        return Result::NoFit;
    }
    return EqualsNoCase(kind, "VSAM") ? Result::Entry : Result::NoEntry;
}

Result NoDates(ListingScanner s, Fields& f) {
    if (!(s.Word(f.name) && s.SkipWord() && s.Word(f.organisation))) {
        return Result::NoFit;
    }
    f.directory = EqualsNoCase(f.organisation, "PO");
    return Result::Entry;
}

// Two columns: only "Migrated" and the data set's name make an entry; one column is a name.
Result MigratedOrName(ListingScanner s, Fields& f) {
    std::string_view first;
    if (!s.Word(first)) {
        return Result::NoFit;
    }
    if (!s.Space().Rest(f.name)) {
        f.name = first;
        return Result::Entry;
    }
    return EqualsNoCase(first, "Migrated") ? Result::Entry : Result::NoEntry;
}

using Layout = Result (*)(ListingScanner, Fields&);
constexpr Layout kLayouts[] = {DataSet, Member, LoadModule, Vsam, NoDates, MigratedOrName};

bool IsNoEntryLine(std::string_view line) {
    ListingScanner s(line);
    std::string_view first;
    std::string_view second;
    if (!s.Word(first) || !s.Word(second)) {
        return false;
    }
    return (first == "Volume" && second == "Unit") || (first == "Name" && second == "VV.MM") ||
           (first == "Pseudo" && second == "Directory");
}

void SetDate(Fields& f) {
    const int(&n)[3] = f.numbers;
    ListedDateFields& d = f.date;
    if (f.dateOrder == DateOrder::DataSet) {
        d.shown = TimePrecision::kDay;  // a data set's date has no time
        const bool monthFirst = n[0] >= 1 && n[0] <= 12;
        d.month = monthFirst ? n[0] : n[1];
        d.day = monthFirst ? n[1] : n[2];
        d.year = monthFirst ? n[2] : n[0];
    } else {
        d.shown = TimePrecision::kMinute;
        const bool dayLast = n[2] >= 1 && n[2] <= 31;
        d.year = dayLast ? n[0] : n[2];
        d.month = dayLast ? n[1] : n[0];
        d.day = dayLast ? n[2] : n[1];
    }
}

}  // namespace

bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock) {
    item.Clear();
    if (IsNoEntryLine(line)) {
        return false;
    }
    Fields f;
    Result result = Result::NoFit;
    for (Layout layout : kLayouts) {
        f = Fields{};
        result = layout(ListingScanner(line), f);
        if (result != Result::NoFit) {
            break;
        }
    }
    if (result != Result::Entry) {
        return false;
    }
    item.attributes = f.directory ? kAttributeDirectory : kAttributeFile;
    item.size = f.size;
    item.SetName(f.name);
    if (f.dateOrder == DateOrder::None) {
        SetListedTime(item, ListedTime{});
        return true;
    }
    SetDate(f);
    FixListedYear(f.date.year, clock, zone);
    SetListedTime(item, ListedDateToUtc(f.date, zone));
    return true;
}

}  // namespace MVS
