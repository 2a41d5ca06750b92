#pragma once
// How a compared pair stands: on one side only, newer on one side, or identical; and the rules
// behind it, which the synchronize driver relies on to decide what to copy.
//
// Times: a listing gives a remote time to the second, the minute or only the day, while local
// times have seconds. Both times are taken to the server's local clock and cut to the precision
// the remote time shows (seconds that are all zero mean minutes; a time of exactly midnight
// means days), so an unchanged file compares equal on every run.
//
// Sizes: SIZE's answer (in the type the file moves in) goes before the listed size. Sizes are
// told in the text and never change the result of two known times: equal times are identical
// whatever the sizes, since a size that differs does not say which side changed. Only when a
// listing gives no time (1900-01-01) do sizes that differ call for a copy, from the side the task
// copies from (the source for upload and both-ways tasks, the target for download tasks); not
// for ASCII files on servers that store other line ends, where the sizes differ for the same
// text.
//
// Kinds: a file on one side and a directory of the same name on the other cannot be brought
// into step by copying; such a pair is invalid (0) and nothing is ever queued for it.
//
// Links: a local file or folder that is a symbolic link is never written through, as a
// download never writes through one. Where the task may copy onto the local side and the other
// side has an entry of that name, the pair is invalid (0) and is not descended; an upload reads
// through a link as a plain upload does.

#include <cstdint>
#include <string>

class ComparisonEntry;
class ComparisonNode;

inline constexpr uint32_t kComparisonInvalid = 0;
inline constexpr uint32_t kComparisonIdentical = 1;  // also every directory pair
inline constexpr uint32_t kComparisonSourceOnly = 2;
inline constexpr uint32_t kComparisonTargetOnly = 4;
inline constexpr uint32_t kComparisonSourceNewer = 8;
inline constexpr uint32_t kComparisonTargetNewer = 16;

// The finest unit a listed time shows.
enum class TimePrecision { kSecond, kMinute, kDay };

// What the server-local time shows; exact seconds fall to kSecond.
TimePrecision ListedTimePrecision(uint64_t serverTime);
// -1, 0 or 1 after both server-local times are cut to the precision.
int CompareTimesAtPrecision(uint64_t a, uint64_t b, TimePrecision precision);

// The classification bits of the pair; text is replaced by its description.
uint32_t GetComparisonStatus(const ComparisonNode* pair, std::string& text);
// The pair's sides are a file and a directory.
bool IsKindConflict(const ComparisonNode* pair);
// The entry's task may copy onto its local side (download or both ways from a local source, upload
// or both ways to a local target).
bool TaskCopiesOntoLocal(const ComparisonEntry& entry);
// The pair's local side is a link that a copy would write through.
bool LocalLinkBarsPair(const ComparisonNode* pair);
