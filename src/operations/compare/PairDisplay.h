#pragma once
// What a list of compared pairs shows of each: its kind, name, paths, direction and transfer
// state in words, which classifications a task lets through, and the order pairs sort in (a
// folder before its contents, entries in the order they were compared). Pure functions over the
// pairs and their entries; nothing here changes a pair.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/operations/compare/ComparisonCache.h"

// Kinds of a pair.
inline constexpr int32_t kPairKindUnknown = 0;
inline constexpr int32_t kPairKindDirectory = 1;
inline constexpr int32_t kPairKindFile = 2;
inline constexpr int32_t kPairKindRootFile = 3;

// Directions of a pair: which side is remote.
inline constexpr int32_t kPairDirectionNone = 0;
inline constexpr int32_t kPairDirectionUpload = 2;    // only the target is remote
inline constexpr int32_t kPairDirectionDownload = 3;  // only the source is remote

// The descending bit of a sort column.
inline constexpr uint32_t kSortDescending = 0x80000000u;

// -1, 0 or 1 with both times cut to the whole second; times no calendar takes compare whole.
int CompareFileTimesToSecond(uint64_t a, uint64_t b);

// Directory (the source side's information when there is one, else the target's), a root
// file pair, any other file, or unknown without pair, entry or information.
int32_t GetPairKind(const ComparisonNode* pair);
// The listed name of the source side, else the target side, and its extension (after the last
// '.', empty when there is none or it ends the name). False, with "<unknown>", without one.
bool GetPairName(const ComparisonNode* pair, std::string& name, std::string& extension);
// The item's path below the entry's own path, as "./rest"; "." for the entry's path itself or a
// path above it; the item's path when it lies elsewhere; "<unknown>" when there is none.
bool GetPairRelativePath(const ComparisonNode* pair, std::string& text);
// `item` against `base` (letters compared without case): "./rest" for a path below it, "." for
// base itself or a folder above it, else item itself. Only whole components count.
std::string PathBelow(std::string_view base, std::string_view item);
// Each side's full path, empty for a missing side; both "<unknown>" without pair or entry.
bool GetPairPaths(const ComparisonNode* pair, std::string& source, std::string& target);
int32_t GetPairDirection(const ComparisonNode* pair);
// The transfer state in words, upload meaning that the target is remote.
void GetPairTransferStatus(const ComparisonNode* pair, std::string& text, uint32_t classification);
// Whether the entry's task copies a pair so classified: an upload task never a target-side
// one, a download task never a source-side one.
bool IsComparisonAllowed(const ComparisonEntry* entry, uint32_t classification);

// Ancestor chains from the root down, names without case from the second level on; the
// shallower first when one chain holds the other; a missing first pair first.
int ComparePairPaths(const ComparisonNode* a, const ComparisonNode* b);
// The sort order: by task, entry, folder chain (a folder before its contents), then, for files
// of one folder, by classification when column is 1, then by name without case. The
// kSortDescending bit of column turns the order of column 0, and of column 1 where the
// classification decided.
int ComparePairs(const ComparisonNode* a, const ComparisonNode* b, uint32_t column);

using PairSortCallback = int (*)(const ComparisonNode*, const ComparisonNode*, uint32_t);
PairSortCallback GetSortCallback();
