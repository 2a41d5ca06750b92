/*
 * Turns a FILETIME into fixed English text, independent of the system locale. The value is first
 * broken into calendar fields, then printed in one of two layouts; no time zone is applied on the
 * way.
 */
#include "src/connection/remote/files/FileAttributesTime.h"

#include <cstdio>

#include "src/connection/remote/dates/ListingDateSystemTime.h"

void FormatFileTime(std::string& text, uint64_t fileTime, bool longForm) {
    static constexpr const char* kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
    static constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
    text.clear();
    SystemTime t;
    // Must succeed before the fields are used, because the weekday and month index the name
    // tables.
    if (!FileTimeToSystemTime(fileTime, &t)) {
        return;
    }
    char buffer[96];
    if (longForm) {
        // Weekdays count from 0 for Sunday, but months from 1, hence the minus one. The longest
        // result, such as "Wednesday, September 30, 30827 23:59:59", has 39 characters and fits
        // the buffer.
        std::snprintf(buffer, sizeof buffer, "%s, %s %u, %u %02u:%02u:%02u",
                      kWeekdays[t.wDayOfWeek], kMonths[t.wMonth - 1], t.wDay, t.wYear, t.wHour,
                      t.wMinute, t.wSecond);
    } else {
        std::snprintf(buffer, sizeof buffer, "%u/%u/%u %02u:%02u", t.wMonth, t.wDay, t.wYear,
                      t.wHour, t.wMinute);
    }
    text = buffer;
}
