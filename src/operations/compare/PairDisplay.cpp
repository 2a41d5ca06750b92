/*
 * Turns pairs into display text and sorts them. The getters prefer the source side and fall back
 * to the target, and put "<unknown>" or a neutral value where a pair, entry or item is missing, so
 * a list can show incomplete pairs. ComparePairs builds on them: it orders by entry, then by the
 * names along the parent links, and calls GetComparisonStatus only when the classification column
 * has to decide. Names and information are looked up anew on each comparison, not stored.
 */
#include "src/operations/compare/PairDisplay.h"

#include <algorithm>
#include <vector>

#include "YUtils/AsciiText.h"
#include "src/connection/remote/dates/ListingDateSystemTime.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/compare/ComparisonStatus.h"
#include "src/store/SynchronizeTask.h"

namespace {

constexpr const char* kUnknownText = "<unknown>";

int Sign(int64_t value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// The information of the side a display shows: the source side's when it has one.
bool ShownInformation(const ComparisonNode& pair, LocalFindData& data) {
    const ComparisonEntry& entry = *pair.entry;
    return pair.source ? entry.GetPairSourceInformation(pair, data)
                       : entry.GetPairTargetInformation(pair, data);
}

// The pair and its ancestors, the root first.
std::vector<const ComparisonNode*> Chain(const ComparisonNode* pair) {
    // Walks up the parent links and puts each ancestor in front, so index 0 is the root and the
    // last element the pair itself. Null gives an empty chain.
    std::vector<const ComparisonNode*> chain;
    for (const ComparisonNode* at = pair; at != nullptr; at = at->parent) {
        chain.insert(chain.begin(), at);
    }
    return chain;
}

// Drops GetPairName's result on purpose: a nameless pair sorts under "<unknown>".
std::string NameOf(const ComparisonNode* pair) {
    std::string name;
    std::string extension;
    GetPairName(pair, name, extension);
    return name;
}

}  // namespace

int CompareFileTimesToSecond(uint64_t a, uint64_t b) {
    auto cut = [](uint64_t time, uint64_t* whole) {
        SystemTime t;
        if (!FileTimeToSystemTime(time, &t)) {
            return false;
        }
        t.wMilliseconds = 0;
        return SystemTimeToFileTime(t, whole);
    };
    uint64_t x = 0;
    uint64_t y = 0;
    // If one time cannot be cut, both go back to their full values; a cut time against an uncut
    // one could differ by the dropped fraction alone.
    if (!cut(a, &x) || !cut(b, &y)) {
        x = a;
        y = b;
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

int32_t GetPairKind(const ComparisonNode* pair) {
    LocalFindData data;
    if (pair == nullptr || pair->entry == nullptr || !ShownInformation(*pair, data)) {
        return kPairKindUnknown;
    }
    if ((data.attributes & kAttributeDirectory) != 0) {
        return kPairKindDirectory;
    }
    // Only an entry's root pair has no parent, so a file there means the entry itself names a
    // file.
    return pair->parent == nullptr ? kPairKindRootFile : kPairKindFile;
}

bool GetPairName(const ComparisonNode* pair, std::string& name, std::string& extension) {
    extension.clear();
    // The side's own record keeps its listed name; what a pair recorded of a local side has none.
    const FileSystemObject* side = nullptr;
    if (pair != nullptr && pair->entry != nullptr) {
        // Asks the side object directly and not the entry, whose answer for a local side comes
        // from the pair's record and carries no name.
        side = pair->source ? pair->source.get() : pair->target.get();
    }
    LocalFindData data;
    if (side == nullptr || !side->GetFindData(data)) {
        name = kUnknownText;
        return false;
    }
    name = data.fileName;
    // The last dot counts: "a.tar.gz" gives "gz", ".profile" gives "profile" and "readme." gives
    // nothing.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size()) {
        extension = name.substr(dot + 1);
    }
    return true;
}

bool GetPairRelativePath(const ComparisonNode* pair, std::string& text) {
    // Set first, so that each early return below leaves the text filled.
    text = kUnknownText;
    if (pair == nullptr || pair->entry == nullptr || (!pair->source && !pair->target)) {
        return false;
    }
    const ComparisonEntry& entry = *pair->entry;
    std::string path;
    const bool found = pair->source ? entry.GetSourcePath(pair->source.get(), path)
                                    : entry.GetTargetPath(pair->target.get(), path);
    if (!found) {
        return false;
    }
    // The base must come from the same side as the item's path, since the two sides usually have
    // different roots.
    text = PathBelow(pair->source ? entry.sourcePath : entry.targetPath, path);
    return true;
}

std::string PathBelow(std::string_view base, std::string_view item) {
    const std::size_t shorter = std::min(base.size(), item.size());
    if (!EqualsNoCase(base.substr(0, shorter), item.substr(0, shorter))) {
        return std::string(item);
    }
    // The longer one goes on past the shorter at a separator, or the shorter ends in one ("/").
    const std::string_view longer = base.size() > item.size() ? base : item;
    // Stops a match inside a name: "/ab" against base "/a" has 'b' at index 2 and 'a' before it,
    // so it lies elsewhere. "/a/b" has '/' at index 2 and passes, and "/etc" against "/" passes
    // through the separator that ends the base.
    const bool wholeComponents = shorter == longer.size() || longer[shorter] == '/' ||
                                 (shorter > 0 && longer[shorter - 1] == '/');
    if (!wholeComponents) {
        return std::string(item);
    }
    // From here on the item is longer than the base, so rest below is not empty and front() is
    // valid.
    if (item.size() <= base.size()) {
        return ".";
    }
    const std::string_view rest = item.substr(shorter);
    return rest.front() == '/' ? "." + std::string(rest) : "./" + std::string(rest);
}

// True tells only that pair and entry exist; the results of the path lookups are not passed on.
bool GetPairPaths(const ComparisonNode* pair, std::string& source, std::string& target) {
    source.clear();
    target.clear();
    if (pair == nullptr || pair->entry == nullptr) {
        source = kUnknownText;
        target = kUnknownText;
        return false;
    }
    if (pair->source) {
        pair->entry->GetSourcePath(pair->source.get(), source);
    }
    if (pair->target) {
        pair->entry->GetTargetPath(pair->target.get(), target);
    }
    return true;
}

// Exactly one remote side gives a direction; two local or two remote sides give none.
int32_t GetPairDirection(const ComparisonNode* pair) {
    if (pair == nullptr || pair->entry == nullptr) {
        return kPairDirectionNone;
    }
    const bool sourceRemote = pair->entry->sourceSessionId != 0;
    const bool targetRemote = pair->entry->targetSessionId != 0;
    if (targetRemote && !sourceRemote) {
        return kPairDirectionUpload;
    }
    if (sourceRemote && !targetRemote) {
        return kPairDirectionDownload;
    }
    return kPairDirectionNone;
}

void GetPairTransferStatus(const ComparisonNode* pair, std::string& text, uint32_t classification) {
    text.clear();
    if (pair == nullptr) {
        return;
    }
    // States name source and target, the words name the server. With a remote target,
    // kStateQueuedToTarget reads "Queued for upload"; with a remote source the same state reads
    // "Queued for download".
    const bool up = GetPairDirection(pair) == kPairDirectionUpload;
    const char* toTarget = up ? "upload" : "download";
    const char* toSource = up ? "download" : "upload";
    switch (pair->transferState) {
        case ComparisonNode::kStateReported:
            // Identical and invalid pairs leave the text empty, as nothing is to be copied for
            // them.
            if (classification == kComparisonSourceOnly ||
                classification == kComparisonSourceNewer) {
                text = std::string("Ready for ") + toTarget;
            } else if (classification == kComparisonTargetOnly ||
                       classification == kComparisonTargetNewer) {
                text = std::string("Ready for ") + toSource;
            }
            return;
        case ComparisonNode::kStateCanceled:
            text = "Transfer canceled";
            return;
        case ComparisonNode::kStateFailed:
            text = "Transfer failed";
            return;
        case ComparisonNode::kStateQueuedToTarget:
            text = std::string("Queued for ") + toTarget;
            return;
        case ComparisonNode::kStateQueuedToSource:
            text = std::string("Queued for ") + toSource;
            return;
        case ComparisonNode::kStateTransferredToTarget:
        case ComparisonNode::kStateTransferredToSource:
            text = "Transferred";
            return;
        default:
            return;
    }
}

// Filters by direction only: identical and invalid pairs pass too, so true does not mean that
// there is something to copy. A null entry has no task to restrict it and lets everything through.
bool IsComparisonAllowed(const ComparisonEntry* entry, uint32_t classification) {
    if (entry == nullptr) {
        return true;
    }
    if (entry->taskType == SynchronizeTask::kUpload) {
        return classification != kComparisonTargetOnly && classification != kComparisonTargetNewer;
    }
    if (entry->taskType == SynchronizeTask::kDownload) {
        return classification != kComparisonSourceOnly && classification != kComparisonSourceNewer;
    }
    return true;
}

int ComparePairPaths(const ComparisonNode* a, const ComparisonNode* b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : a == nullptr ? -1 : 1;
    }
    const std::vector<const ComparisonNode*> first = Chain(a);
    const std::vector<const ComparisonNode*> second = Chain(b);
    const std::size_t common = std::min(first.size(), second.size());
    // Level 0 is the root, which is skipped because ComparePairs has already matched the entries.
    // The first differing name decides; if none differs, the shorter chain comes first.
    for (std::size_t level = 1; level < common; ++level) {
        const int names = CompareTextNoCase(NameOf(first[level]), NameOf(second[level]));
        if (names != 0) {
            return Sign(names);
        }
    }
    return Sign(static_cast<int64_t>(first.size()) - static_cast<int64_t>(second.size()));
}

int ComparePairs(const ComparisonNode* a, const ComparisonNode* b, uint32_t column) {
    if (a == nullptr || b == nullptr || a->entry == nullptr || b->entry == nullptr) {
        return 0;
    }
    const bool descending = (column & kSortDescending) != 0;
    column &= ~kSortDescending;
    // Descending by name turns the whole order, so a folder then follows its contents. In other
    // columns the tree keeps its ascending order.
    const int turn = descending && column == 0 ? -1 : 1;
    if (a->entry->taskIndex != b->entry->taskIndex) {
        // Widened to 64 bits so that the difference of two indexes cannot overflow.
        return turn * Sign(int64_t{a->entry->taskIndex} - b->entry->taskIndex);
    }
    if (a->entry->entryIndex != b->entry->entryIndex) {
        return turn * Sign(int64_t{a->entry->entryIndex} - b->entry->entryIndex);
    }
    // A folder stands where its contents' folder stands, and before them.
    const bool aFolder = GetPairKind(a) == kPairKindDirectory;
    const bool bFolder = GetPairKind(b) == kPairKindDirectory;
    // A file is placed by its parent's chain, a folder by its own. So "docs" and "docs/a.txt" tie
    // here and the folder test below puts "docs" first, while "docs/sub" has a longer chain and
    // follows "docs/a.txt". A root file passes a null parent.
    const int chains = ComparePairPaths(aFolder ? a : a->parent, bFolder ? b : b->parent);
    if (chains != 0) {
        return turn * chains;
    }
    if (aFolder != bFolder) {
        return turn * (aFolder ? -1 : 1);
    }
    // Equal classifications fall through to the name, which stays ascending in this column even
    // when the descending bit is set.
    if (column == 1) {
        std::string ignored;
        const uint32_t x = GetComparisonStatus(a, ignored);
        const uint32_t y = GetComparisonStatus(b, ignored);
        if (x != y) {
            return (descending ? -1 : 1) * (x < y ? -1 : 1);
        }
    }
    return turn * Sign(CompareTextNoCase(NameOf(a), NameOf(b)));
}

// Callers pass the column with the descending bit still in it; ComparePairs separates the two
// itself.
PairSortCallback GetSortCallback() {
    return &ComparePairs;
}
