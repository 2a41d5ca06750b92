/*
 * Loads the registry's time zones into one vector and answers lookups by key name, index or
 * abbreviation from it. The lookups return pointers into that vector, so a result holds only until
 * the next Load or the end of the object. The process-wide table sits in one slot, which Shared
 * fills when it is empty and ResetShared empties. Whether daylight time applies is not stored with
 * a zone but worked out from its rule and the caller's clock at each call.
 */
#include "src/connection/remote/dates/TimeZone.h"

#include <memory>

#include "YUtils/AsciiText.h"
#include "platform/Registry.h"
#include "platform/TimeZoneTable.h"

namespace {

struct Abbreviation {
    const char* text;
    const char* standardPrefix;  // nullptr: the zone of Coordinated Universal Time
};

// The standard and daylight forms lead to the same prefix because one zone record covers both
// halves of the year: EST and EDT both find the Eastern zone.
constexpr Abbreviation kAbbreviations[] = {
    {"CUT", nullptr},
    {"UTC", nullptr},
    {"GMT", nullptr},
    {"UT", nullptr},
    {"AST", "Atlantic Standard"},
    {"ADT", "Atlantic Standard"},
    {"EST", "Eastern Standard"},
    {"EDT", "Eastern Standard"},
    {"CST", "Central Standard"},
    {"CDT", "Central Standard"},
    {"MST", "Mountain Standard"},
    {"MDT", "Mountain Standard"},
    {"PST", "Pacific Standard"},
    {"PDT", "Pacific Standard"},
    {"YST", "Alaskan Standard"},
    {"YDT", "Alaskan Standard"},
    {"HST", "Hawaiian Standard"},
    {"HDT", "Hawaiian Standard"},
};

std::unique_ptr<TimeZone>& SharedSlot() {
    static std::unique_ptr<TimeZone> shared;
    return shared;
}

// An empty value counts as a missing one, so the fallbacks in Load apply to both.
std::optional<std::string> ReadText(const platform::RegistryKey& key, std::string_view name) {
    std::optional<std::string> text = key.getString(name);
    if (text && text->empty()) {
        return std::nullopt;
    }
    return text;
}

// hasRule is required because a zone whose rule could not be read also has zero biases and no
// transition months, and would otherwise pass for universal time.
bool IsUniversalTime(const TimeZoneValues& zone) {
    return zone.hasRule && zone.information.Bias + zone.information.StandardBias == 0 &&
           !HasDaylightTime(zone.information);
}

}  // namespace

TimeZone::TimeZone() {
    Load();
}

const TimeZone& TimeZone::Shared() {
    std::unique_ptr<TimeZone>& shared = SharedSlot();
    if (!shared) {
        shared = std::make_unique<TimeZone>();
    }
    return *shared;
}

// References and pointers obtained through an earlier Shared() are dangling after this and must be
// fetched again.
void TimeZone::ResetShared() {
    SharedSlot().reset();
}

bool TimeZone::Load() {
    // Emptied before the key is opened, so a failed reload leaves no zones from the previous one.
    zones_.clear();
    platform::RegistryKey table;
    if (platform::RegistryKey::open(platform::RegRoot::LocalMachine, platform::kTimeZonesKeyPath,
                                    false, table) != platform::kRegOk) {
        return false;
    }
    std::string name;
    // The first result other than success ends the enumeration. A subkey that is passed over still
    // advances the index, so it cannot stall the loop.
    for (uint32_t index = 0; table.enumSubKey(index, name) == platform::kRegOk; ++index) {
        platform::RegistryKey key;
        if (name.size() < 2 || table.openSubKey(name, false, key) != platform::kRegOk) {
            continue;
        }
        TimeZoneValues zone;
        zone.keyName = name;
        zone.standardName = ReadText(key, "Std").value_or(name);
        zone.daylightName = ReadText(key, "Dlt").value_or(std::string());
        zone.displayName = ReadText(key, "Display").value_or(std::string());
        // A zone without a readable rule counts as UTC without daylight time.
        platform::RegValue tzi;
        platform::TziRecord record;
        // Both the read and the unpacking must succeed; otherwise the biases and dates keep their
        // zero defaults and hasRule stays false.
        if (key.queryValue("TZI", tzi) == platform::kRegOk &&
            platform::unpackTzi(tzi.data, record)) {
            zone.information = FromTziRecord(record);
            zone.hasRule = true;
        }
        // West to east; among equal biases the zone read later stands first.
        auto at = zones_.begin();
        // Bias is UTC minus local time, so larger values lie further west. With 480, 300 and 0 in
        // the table, a new 300 passes only the 480 and lands before the older 300.
        while (at != zones_.end() && at->information.Bias > zone.information.Bias) {
            ++at;
        }
        zones_.insert(at, std::move(zone));
    }
    return true;
}

int TimeZone::FindZoneIndex(std::string_view keyName) const {
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        if (!zones_[i].keyName.empty() && EqualsNoCase(zones_[i].keyName, keyName)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const std::string* TimeZone::FindZoneByAbbreviation(std::string_view abbreviation) const {
    if (abbreviation.empty()) {
        return nullptr;
    }
    const Abbreviation* entry = nullptr;
    for (const Abbreviation& candidate : kAbbreviations) {
        if (EqualsNoCase(candidate.text, abbreviation)) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        return nullptr;
    }
    if (entry->standardPrefix == nullptr) {
        // Universal time never has daylight time: the zone named "UTC" when it is one, else the
        // first zone at offset 0 without daylight rules.
        const int utc = FindZoneIndex("UTC");
        if (utc >= 0 && IsUniversalTime(zones_[static_cast<std::size_t>(utc)])) {
            return &zones_[static_cast<std::size_t>(utc)].keyName;
        }
        for (const TimeZoneValues& zone : zones_) {
            if (IsUniversalTime(zone)) {
                return &zone.keyName;
            }
        }
        return nullptr;
    }
    // "Eastern Standard Time" itself before variants such as "Eastern Standard Time (Mexico)".
    const std::string exact = std::string(entry->standardPrefix) + " Time";
    // The exact name needs a full pass of its own: the vector is ordered by bias, so a variant
    // with the same prefix can stand ahead of it.
    for (const TimeZoneValues& zone : zones_) {
        if (EqualsNoCase(zone.standardName, exact)) {
            return &zone.keyName;
        }
    }
    // Without an exact match the first zone in table order wins, which is the westernmost one with
    // that prefix.
    for (const TimeZoneValues& zone : zones_) {
        if (!zone.standardName.empty() &&
            StartsWithNoCase(zone.standardName, entry->standardPrefix)) {
            return &zone.keyName;
        }
    }
    return nullptr;
}

const std::string* TimeZone::GetCurrentZoneName(std::string_view keyName,
                                                const platform::Clock& clock) const {
    if (keyName.empty()) {
        return nullptr;
    }
    const int index = FindZoneIndex(keyName);
    if (index < 0) {
        return nullptr;
    }
    const TimeZoneValues& zone = zones_[static_cast<std::size_t>(index)];
    // The daylight name is an empty string when the key had no such text, so a result that is not
    // null may still be empty.
    return IsDaylightTimeInEffect(zone.information, clock) ? &zone.daylightName
                                                           : &zone.standardName;
}

bool TimeZone::GetZoneInformation(std::string_view keyName, TimeZoneInformation* information,
                                  int* daylight, const platform::Clock& clock) const {
    // The daylight flag is not written on this path, nor for an unknown name, so a caller that
    // reads it must set it beforehand.
    if (keyName.empty()) {
        *information = LocalTimeZoneInformation();
        return true;
    }
    const int index = FindZoneIndex(keyName);
    if (index < 0) {
        return false;
    }
    *information = zones_[static_cast<std::size_t>(index)].information;
    *daylight = IsDaylightTimeInEffect(*information, clock) ? 1 : 0;
    return true;
}

// The lower bound lets the -1 of a failed FindZoneIndex be passed straight in and come back as
// null. An index refers to the present order and may mean another zone after a reload.
const TimeZoneValues* TimeZone::GetZone(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return &zones_[static_cast<std::size_t>(index)];
}

const std::string* TimeZone::GetKeyName(int index) const {
    const TimeZoneValues* zone = GetZone(index);
    return zone ? &zone->keyName : nullptr;
}

const std::string* TimeZone::GetDisplayName(int index) const {
    const TimeZoneValues* zone = GetZone(index);
    return zone ? &zone->displayName : nullptr;
}
