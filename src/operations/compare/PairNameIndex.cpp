/*
 * Pairs remote names with local entries through an array of positions sorted by name. Build sorts
 * the positions with Less, and Take must see that same order, so names and case mode have to stay
 * unchanged between the two. Take searches by halves, walks over equal names and marks the first
 * free one. Clear releases the memory and the name callback.
 */
#include "src/operations/compare/PairNameIndex.h"

#include <algorithm>

#include "src/operations/local/LocalFileName.h"

namespace {
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

int CompareNamesIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so a UTF-8 byte such as 0xC3 sorts after ASCII, in agreement
        // with the string_view order in Less.
        const auto x = static_cast<unsigned char>(Fold(a[i]));
        const auto y = static_cast<unsigned char>(Fold(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool PairNameIndex::Less(std::string_view a, std::string_view b) const {
    if (!caseSensitive_) {
        // Case is the tie-break: "B", "a", "A" sort as "A", "a", "B", which keeps fold twins
        // adjacent for Take.
        if (const int folded = CompareNamesIgnoringCase(a, b); folded != 0) {
            return folded < 0;
        }
    }
    return a < b;
}

void PairNameIndex::Build(uint32_t count, NameOf nameOf, bool caseSensitive) {
    nameOf_ = std::move(nameOf);
    caseSensitive_ = caseSensitive;
    order_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        order_[i] = i;
    }
    std::sort(order_.begin(), order_.end(),
              [this](uint32_t a, uint32_t b) { return Less(nameOf_(a), nameOf_(b)); });
    taken_.assign(count, false);
}

int64_t PairNameIndex::Take(std::string_view remoteName) {
    std::string_view key = remoteName;
    // The length 2 is needed to include the NUL in the search set.
    if (remoteName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        scratch_.assign(remoteName);
        SanitizeFileName(scratch_);
        key = scratch_;
    }
    // Slots sorted by name: first the exact twin, then (ignoring case) any free fold twin.
    const auto exact = std::lower_bound(
        order_.begin(), order_.end(), key,
        [this](uint32_t slot, std::string_view name) { return Less(nameOf_(slot), name); });
    for (auto it = exact; it != order_.end() && nameOf_(*it) == key; ++it) {
        if (!taken_[*it]) {
            taken_[*it] = true;
            return *it;
        }
    }
    if (caseSensitive_) {
        return -1;
    }
    // Folded order is the first sort key, so this search is valid on the same array.
    const auto first = std::lower_bound(
        order_.begin(), order_.end(), key, [this](uint32_t slot, std::string_view name) {
            return CompareNamesIgnoringCase(nameOf_(slot), name) < 0;
        });
    for (auto it = first; it != order_.end() && CompareNamesIgnoringCase(nameOf_(*it), key) == 0;
         ++it) {
        if (!taken_[*it]) {
            taken_[*it] = true;
            return *it;
        }
    }
    return -1;
}

void PairNameIndex::Clear() {
    order_.clear();
    order_.shrink_to_fit();
    taken_.clear();
    taken_.shrink_to_fit();
    nameOf_ = nullptr;
}
