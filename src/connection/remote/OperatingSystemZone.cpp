// The server time zone of OperatingSystem.

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/TimeZone.h"

// An empty name means the local zone and succeeds. An unknown name sets the same zone but returns
// false, so conversions have a zone in either case.
bool OperatingSystem::SetTimeZone(std::string_view name) {
    if (name.empty()) {
        zone_ = LocalTimeZoneInformation();
        zoneMode_ = -1;
        return true;
    }
    TimeZoneInformation information;
    int daylight = 0;
    if (!TimeZone::Shared().GetZoneInformation(name, &information, &daylight, clock_)) {
        zone_ = LocalTimeZoneInformation();
        zoneMode_ = -1;
        return false;
    }
    zone_ = information;
    zoneMode_ = daylight;
    return true;
}

bool OperatingSystem::UtcToServerTime(uint64_t utc, uint64_t* serverTime) const {
    return ::UtcToServerTime(utc, serverTime, zone_);
}

// The steps run in order and stop at the first failure, so serverTime is written only once the
// shifted ticks exist.
bool OperatingSystem::UtcToServerSystemTime(const SystemTime& utc, SystemTime* serverTime) const {
    uint64_t utcTicks = 0;
    uint64_t serverTicks = 0;
    return SystemTimeToFileTime(utc, &utcTicks) &&
           ::UtcToServerTime(utcTicks, &serverTicks, zone_) &&
           FileTimeToSystemTime(serverTicks, serverTime);
}

bool OperatingSystem::IsServerZoneLocal() const {
    // One reading of the clock serves both offsets. Only the offsets of this moment are compared:
    // a zone with other daylight rules still counts as local while they agree.
    const uint64_t now = clock_.fileTimeNow();
    return OffsetAtUtc(zone_, now) == OffsetAtUtc(LocalTimeZoneInformation(), now);
}
