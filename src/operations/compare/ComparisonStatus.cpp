/*
 * Classifies a compared pair by the sides it holds, the kinds of the two items and their write
 * times, and answers narrower questions about why a pair should not be copied. GetComparisonStatus
 * asks first what the pair itself has recorded, then looks up both sides through the entry; the
 * first test that applies decides, and two files reach CompareFiles last. The predicates repeat
 * single tests for callers that need the reason and not only the invalid result. Pairs and entries
 * are only read.
 */
#include "src/operations/compare/ComparisonStatus.h"

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/compare/ComparisonCache.h"
#include "src/operations/transfer/walk/TransferWalkSteps.h"
#include "src/store/SynchronizeTask.h"

namespace {

bool IsDirectory(const LocalFindData& data) {
    return (data.attributes & kAttributeDirectory) != 0;
}

// The remote side's system model, or null when both sides are local.
const OperatingSystem* RemoteSystem(const ComparisonEntry& entry) {
    // The source's session is asked first, so with two remote sides the source's server supplies
    // the clock.
    Session* session = entry.GetSourceSession();
    if (session == nullptr) {
        session = entry.GetTargetSession();
    }
    return session != nullptr ? &session->GetOperatingSystem() : nullptr;
}

// A listed time that could not be read stays for display but says nothing of which file is
// newer, and sizes cannot tell either: such a pair is copied in neither direction.
// The precision says it, never the value: a local file may really be of 1900-01-01 00:00:00.
bool TimesKnown(const LocalFindData& source, const LocalFindData& target) {
    return source.lastWritePrecision != TimePrecision::kUnknown &&
           target.lastWritePrecision != TimePrecision::kUnknown;
}

// -1, 0 or 1; both times must be known. They are cut to what the remote side's listing line
// showed of its time, which the parser knew from the line's form.
int CompareTimes(const ComparisonEntry& entry, const LocalFindData& source,
                 const LocalFindData& target) {
    const OperatingSystem* os = RemoteSystem(entry);
    const bool sourceRemote = entry.sourceSessionId != 0;
    uint64_t a = source.lastWriteTime;
    uint64_t b = target.lastWriteTime;
    // Both times move to the server's clock before they are cut, because a day starts at the
    // server's midnight: with a server two hours ahead, 23:30 UTC on the 16th is 01:30 on the 17th
    // there. If either conversion fails, both unconverted times are compared, so the two never
    // stand on different clocks.
    if (os == nullptr || !os->UtcToServerTime(source.lastWriteTime, &a) ||
        !os->UtcToServerTime(target.lastWriteTime, &b)) {
        return CompareTimesAtPrecision(source.lastWriteTime, target.lastWriteTime,
                                       TimePrecision::kSecond);
    }
    // The remote listing is the coarser side, so its precision rules. A listing of 14:05 against a
    // local 14:05:37 is cut to the minute and compares equal.
    const TimePrecision precision =
        sourceRemote ? source.lastWritePrecision : target.lastWritePrecision;
    return CompareTimesAtPrecision(a, b, precision);
}

// Two files: the newer by time; the sizes only describe the pair.
uint32_t CompareFiles(const ComparisonEntry& entry, const ComparisonNode& pair,
                      const LocalFindData& source, const LocalFindData& target, std::string& text) {
    // SIZE's answer, in the type the file moves in, before the listing's.
    const int64_t sourceSize =
        pair.sourceSize > 0 ? pair.sourceSize : static_cast<int64_t>(source.size);
    // A SIZE answer of 0 means nothing was told, so the listed size stands in for it. With an
    // answer of 120 and a listed 118, 120 is used.
    const int64_t targetSize =
        pair.targetSize > 0 ? pair.targetSize : static_cast<int64_t>(target.size);
    const char* sizeText = sourceSize < targetSize   ? "Source is smaller"
                           : sourceSize > targetSize ? "Target is smaller"
                                                     : "Identical sizes";
    // This has to come before CompareTimes, which would treat the placeholder date as a real one
    // and call the other side newer.
    if (!TimesKnown(source, target)) {
        text = std::string("Time unknown, ") + sizeText;
        return kComparisonInvalid;
    }
    uint32_t result = kComparisonIdentical;
    const int times = CompareTimes(entry, source, target);
    if (times > 0) {
        result = kComparisonSourceNewer;
        text = "Source is more recent";
    } else if (times < 0) {
        result = kComparisonTargetNewer;
        text = "Target is more recent";
    } else {
        text = "Identical times";
    }
    text += ", ";
    text += sizeText;
    return result;
}

}  // namespace

// The division drops the remainder, so times are equal when they fall in the same unit, not when
// they are close. By the minute, 14:05:00 equals 14:05:59, but 14:05:59 is before 14:06:00. A
// precision other than day or minute counts as seconds, kUnknown included, so callers rule that
// out first.
int CompareTimesAtPrecision(uint64_t a, uint64_t b, TimePrecision precision) {
    const uint64_t unit = precision == TimePrecision::kDay      ? kTicksPerDay
                          : precision == TimePrecision::kMinute ? kTicksPerMinute
                                                                : kTicksPerSecond;
    a /= unit;
    b /= unit;
    return a < b ? -1 : a > b ? 1 : 0;
}

// False also covers a missing side or information that could not be had, so it does not prove that
// the kinds agree.
bool IsKindConflict(const ComparisonNode* pair) {
    if (pair == nullptr || pair->entry == nullptr || !pair->source || !pair->target) {
        return false;
    }
    LocalFindData source;
    LocalFindData target;
    return pair->entry->GetPairSourceInformation(*pair, source) &&
           pair->entry->GetPairTargetInformation(*pair, target) &&
           IsDirectory(source) != IsDirectory(target);
}

// Directories are left out because GetComparisonStatus never compares their times. As in
// IsKindConflict, failed lookups give false.
bool HasUnreadableTime(const ComparisonNode* pair) {
    if (pair == nullptr || pair->entry == nullptr || !pair->source || !pair->target) {
        return false;
    }
    LocalFindData source;
    LocalFindData target;
    return pair->entry->GetPairSourceInformation(*pair, source) &&
           pair->entry->GetPairTargetInformation(*pair, target) && !IsDirectory(source) &&
           !IsDirectory(target) && !TimesKnown(source, target);
}

// An upload task copies source to target and a download task target to source, whichever side is
// remote. With a remote source (session 5, say), an upload therefore writes the local target and
// gives true. Other task types may copy both ways, so they count as writing the local side.
bool TaskCopiesOntoLocal(const ComparisonEntry& entry) {
    const bool localSource = entry.sourceSessionId == 0;
    switch (entry.taskType) {
        case SynchronizeTask::kUpload:
            return !localSource;
        case SynchronizeTask::kDownload:
            return localSource;
        default:
            return true;
    }
}

// Both sides must exist: a link with no counterpart has nothing that would be copied over it.
bool LocalLinkBarsPair(const ComparisonNode* pair) {
    return pair != nullptr && pair->entry != nullptr && pair->localLink && pair->source &&
           pair->target && TaskCopiesOntoLocal(*pair->entry);
}

// The type test guards the cast, as only an object of kFileAttributesType may be read as
// FileAttributes.
bool SourceIsUnresolvedLink(const ComparisonNode* pair) {
    return pair != nullptr && pair->entry != nullptr && pair->entry->RemoteSource() &&
           pair->source != nullptr && pair->source->GetType() == kFileAttributesType &&
           IsUnresolvedLink(static_cast<const FileAttributes&>(*pair->source).attributes);
}

uint32_t GetComparisonStatus(const ComparisonNode* pair, std::string& text) {
    if (pair == nullptr || pair->entry == nullptr) {
        text = "<unknown>";
        return kComparisonInvalid;
    }
    const ComparisonEntry& entry = *pair->entry;
    if (!pair->source && !pair->target) {
        text = "Invalid";
        return kComparisonInvalid;
    }
    if (!pair->source) {
        text = "Target only";
        return kComparisonTargetOnly;
    }
    // Tested before the missing target, since a pair without a target object would otherwise read
    // as source only, which is a reason to copy.
    if (pair->unlistedRemote) {
        text = "The server's listing did not show the file, though the server has it";
        return kComparisonInvalid;
    }
    if (!pair->target) {
        text = "Source only";
        return kComparisonSourceOnly;
    }
    if (LocalLinkBarsPair(pair)) {
        text = "The local side is a symbolic link";
        return kComparisonInvalid;
    }
    LocalFindData source;
    if (!entry.GetPairSourceInformation(*pair, source)) {
        return kComparisonInvalid;
    }
    LocalFindData target;
    if (!entry.GetPairTargetInformation(*pair, target)) {
        return kComparisonInvalid;
    }
    if (IsDirectory(source) != IsDirectory(target)) {
        text = IsDirectory(source) ? "Source is a directory, target a file"
                                   : "Source is a file, target a directory";
        return kComparisonInvalid;
    }
    // A folder's own times and sizes are ignored; its contents are classified as pairs of their
    // own.
    if (IsDirectory(source)) {
        text.clear();
        return kComparisonIdentical;
    }
    return CompareFiles(entry, *pair, source, target, text);
}
