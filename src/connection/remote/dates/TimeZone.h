#pragma once
// The system's table of time zones, read from the registry's Time Zones key, with the lookup of a
// zone abbreviation announced in a server greeting. The table is read once per process
// (TimeZone::Shared); tests that pin a table through the machine hive reload it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"

struct TimeZoneValues {
    std::string keyName;
    std::string standardName;  // "Std", else the key name
    std::string daylightName;  // "Dlt", or empty
    std::string displayName;   // "Display", or empty
    TimeZoneInformation information;
    bool hasRule = false;  // a readable "TZI"; without one the zone counts as UTC
};

class TimeZone {
  public:
    // Loads the table.
    TimeZone();
    virtual ~TimeZone() = default;

    // The process's table, loaded on first use.
    static const TimeZone& Shared();
    // Reads the registry again on the next Shared(): for tests that change the machine hive.
    static void ResetShared();

    // False when the Time Zones key cannot be opened (the table stays empty).
    bool Load();

    // The first zone whose key name equals the text without case; -1 when none.
    int FindZoneIndex(std::string_view keyName) const;
    // The key name of the zone an abbreviation ("EST", "CEST" is not one) stands for, or null.
    const std::string* FindZoneByAbbreviation(std::string_view abbreviation) const;
    // The daylight name while daylight time is in effect in that zone, else its standard name;
    // null for an empty or unknown key.
    const std::string* GetCurrentZoneName(std::string_view keyName,
                                          const platform::Clock& clock) const;
    // An empty name gives the local machine's zone (daylight flag untouched); an unknown name
    // false. Otherwise the zone and whether daylight time is in effect in it now.
    bool GetZoneInformation(std::string_view keyName, TimeZoneInformation* information,
                            int* daylight, const platform::Clock& clock) const;

    int GetCount() const { return static_cast<int>(zones_.size()); }
    const std::string* GetKeyName(int index) const;
    const std::string* GetDisplayName(int index) const;
    const TimeZoneValues* GetZone(int index) const;

  private:
    std::vector<TimeZoneValues> zones_;  // by bias, west to east
};
