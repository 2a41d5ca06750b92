#pragma once
// Finds, among the local entries of one directory level, the one a remote entry pairs with, in
// O(log n) per lookup. A remote name pairs with a local name when it equals it byte for byte,
// after the remote name is sanitised as a download would sanitise it; on a server whose names
// ignore case, a name that differs only in ASCII case pairs when no exact twin is free. Each
// local entry pairs at most once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class PairNameIndex {
  public:
    using NameOf = std::function<std::string_view(uint32_t)>;

    // Indexes the positions 0..count-1, whose names nameOf answers for as long as the index is
    // used.
    void Build(uint32_t count, NameOf nameOf, bool caseSensitive);
    // The position of the free local entry the remote name pairs with, marked taken; -1 when
    // there is none.
    int64_t Take(std::string_view remoteName);
    void Clear();

  private:
    bool Less(std::string_view a, std::string_view b) const;

    std::vector<uint32_t> order_;
    std::vector<bool> taken_;
    NameOf nameOf_;
    bool caseSensitive_ = true;
    std::string scratch_;
};

// ASCII case-insensitive order; ties stay ties.
int CompareNamesIgnoringCase(std::string_view a, std::string_view b);
