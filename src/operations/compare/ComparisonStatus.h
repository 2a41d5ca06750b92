#pragma once
// How a compared pair stands: on one side only, newer on one side, or identical; and the rules
// behind it, which the synchronize driver relies on to decide what to copy.
//
// Times: a listing gives a remote time to the second, the minute or only the day, while local
// times have seconds. Both times are taken to the server's local clock and cut to the precision
// the listing line showed (its parser knows the line's form: "Dec 17 00:00" is a time of day,
// "Dec 17 2025" a day), so an unchanged file compares equal on every run.
//
// Sizes: SIZE's answer (in the type the file moves in) goes before the listed size. Sizes are
// told in the text and never change the result: equal times are identical whatever the sizes,
// since a size that differs does not say which side changed.
//
// Kinds: a file on one side and a directory of the same name on the other cannot be brought
// into step by copying; such a pair is invalid (0) and nothing is ever queued for it.
//
// Unreadable times: a listing whose date could not be read gives the entry an unknown time
// (shown as 1900-01-01, which a real local file may also be dated), which says nothing of which
// file is newer, and a size that differs does not either; a pair of files with such a time is
// invalid too, so it is copied in neither direction.
//
// Links: a local file or folder that is a symbolic link is never written through, as a
// download never writes through one. Where the task may copy onto the local side and the other
// side has an entry of that name, the pair is invalid (0) and is not descended; an upload reads
// through a link as a plain upload does.

#include <cstdint>
#include <string>

#include "src/util/local/LocalFindData.h"

class ComparisonEntry;
class ComparisonNode;

inline constexpr uint32_t kComparisonInvalid = 0;
inline constexpr uint32_t kComparisonIdentical = 1;  // also every directory pair
inline constexpr uint32_t kComparisonSourceOnly = 2;
inline constexpr uint32_t kComparisonTargetOnly = 4;
inline constexpr uint32_t kComparisonSourceNewer = 8;
inline constexpr uint32_t kComparisonTargetNewer = 16;

// -1, 0 or 1 after both server-local times are cut to the precision (known: not kUnknown).
int CompareTimesAtPrecision(uint64_t a, uint64_t b, TimePrecision precision);

// The classification bits of the pair; text is replaced by its description.
uint32_t GetComparisonStatus(const ComparisonNode* pair, std::string& text);
// The pair's sides are a file and a directory.
bool IsKindConflict(const ComparisonNode* pair);
// The pair is two files, one with a listed time that could not be read.
bool HasUnreadableTime(const ComparisonNode* pair);
//
// The entry's task may copy onto its local side (download or both ways from a local source, upload
// or both ways to a local target).
bool TaskCopiesOntoLocal(const ComparisonEntry& entry);
// The pair's local side is a link that a copy would write through.
bool LocalLinkBarsPair(const ComparisonNode* pair);
// The pair's source is a server link whose target could not be resolved: there is nothing to copy.
bool SourceIsUnresolvedLink(const ComparisonNode* pair);
