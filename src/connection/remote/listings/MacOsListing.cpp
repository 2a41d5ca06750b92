// MacOS listing lines, after a permission column of ten characters:
//
//   device            crw-r--r--   1 owner    group      1,   3 Jul 10 12:34 tty
//   folder            drwxrwxr-x               folder        2 May 10  1996 network
//   file              -------r--         326  1391972  1392298 Nov 22  1995 MegaPhone.sit
//
// A link ('l') is kept as a file whose name keeps its " -> target". Names are split at '/'.

#include "src/connection/remote/listings/MacOsListing.h"

#include "src/connection/remote/dates/ListingScanner.h"
#include "src/connection/remote/listings/ListingFields.h"
#include "src/connection/remote/listings/UnixListing.h"

namespace MacOS {
namespace {

// What one layout read from a line. The text members are views into that line, so they hold only
// as long as its text does. The layouts take their scanner by value, so each try starts at the
// line's beginning, and a try that fails can leave some members set.
struct Fields {
    std::string_view owner;
    std::string_view group;
    std::string_view devices;
    std::string_view month;
    std::string_view timeOrYear;
    std::string_view name;
    uint64_t size = 0;
    int day = 0;
};

bool IsDeviceChar(char c) {
    return ListingScanner::IsDigit(c) || c == ',' || c == ' ';
}

// Takes the scanner by reference because it carries on where the layout's own columns ended.
// Blanks before the name are skipped as column padding.
bool DateAndName(ListingScanner& s, Fields& f) {
    return s.Word(f.month) && s.Int(f.day) && s.Word(f.timeOrYear) && s.Space().Rest(f.name);
}

// The blank counts as a device character, so for "1,   3 Jul" the run takes both numbers and stops
// at the "J" of the month.
bool Device(ListingScanner s, Fields& f) {
    std::string_view permissions;
    return s.WordBytes(10, permissions) && s.SkipInt() && s.Word(f.owner) && s.Word(f.group) &&
           s.Space().Run(IsDeviceChar, f.devices) && DateAndName(s, f);
}

// The number after "folder" is skipped, so a folder's size stays 0.
bool Folder(ListingScanner s, Fields& f) {
    std::string_view permissions;
    return s.WordBytes(10, permissions) && s.Space().Literal("folder") && s.SkipInt() &&
           DateAndName(s, f);
}

// Of the three numbers only the last is kept: "326  1391972  1392298" gives size 1392298.
bool File(ListingScanner s, Fields& f) {
    std::string_view permissions;
    return s.WordBytes(10, permissions) && s.SkipInt() && s.SkipInt() && s.Size(f.size) &&
           DateAndName(s, f);
}

}  // namespace

bool ParseListingLine(std::string_view line, FileAttributes& item, const TimeZoneInformation& zone,
                      const platform::Clock& clock) {
    std::string_view permissions;
    if (!ListingScanner(line).WordBytes(10, permissions)) {
        return false;
    }
    // A line without the permission column leaves the item untouched; one refused after this point
    // leaves it cleared or partly filled.
    item.Clear();
    bool device = false;
    switch (permissions.front()) {
        case '-':
        case 'l':
            item.attributes = kAttributeFile;
            break;
        case 'b':
        case 'c':
        case 'p':
        case 's':
            item.attributes = kAttributeDevice;
            device = true;
            break;
        case 'd':
            item.attributes = kAttributeDirectory;
            break;
        default:
            return false;
    }
    item.permissions = Unix::PermissionBits(permissions);
    // Shared by the folder and file tries, hence the reset before the second. The permission
    // letter does not choose between those two; the columns do.
    Fields f;
    if (device) {
        if (!Device(ListingScanner(line), f)) {
            return false;
        }
        // "1, 3" (major, minor) is no size; a single number is.
        if (f.devices.find(',') != std::string_view::npos ||
            !ListingScanner(f.devices).Size(f.size)) {
            f.size = 0;
        }
        item.SetOwner(f.owner);
        item.SetGroup(f.group);
    } else if (!Folder(ListingScanner(line), f) && !File(ListingScanner(line), (f = Fields{}))) {
        return false;
    }
    item.size = f.size;
    SetListedName(item, f.name, '/');
    // The date does not decide whether the line is an entry.
    SetListedTime(item, ListedMonthNameDateToUtc(f.month, f.day, f.timeOrYear, zone, clock));
    return true;
}

}  // namespace MacOS
