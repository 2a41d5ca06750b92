/*
 * Matches names against patterns with "*" and "?". WildcardMatch goes through the pattern once
 * from left to right and never goes back: a star is only remembered, and the literal run after it
 * is then searched for in the text. MatchFileName splits pattern and name at their last dot and
 * matches the two parts separately, unless the pattern has no dot.
 */
#include "YUtils/Wildcards.h"

#include "YUtils/AsciiText.h"

namespace {

bool SameChar(char a, char b, bool caseSensitive) {
    return caseSensitive ? a == b : FoldAscii(a) == FoldAscii(b);
}

bool EndsWith(std::string_view text, std::string_view run, bool caseSensitive) {
    if (text.size() < run.size()) {
        return false;
    }
    std::string_view tail = text.substr(text.size() - run.size());
    for (size_t k = 0; k < run.size(); ++k) {
        if (!SameChar(tail[k], run[k], caseSensitive)) {
            return false;
        }
    }
    return true;
}

// First position at or after `from` where `run` occurs, or npos.
size_t FindRun(std::string_view text, std::string_view run, size_t from, bool caseSensitive) {
    // The first test must come first: with from past the end the subtraction would wrap to a huge
    // size.
    if (from > text.size() || text.size() - from < run.size()) {
        return std::string_view::npos;
    }
    for (size_t pos = from; pos + run.size() <= text.size(); ++pos) {
        bool hit = true;
        for (size_t k = 0; k < run.size() && hit; ++k) {
            hit = SameChar(text[pos + k], run[k], caseSensitive);
        }
        if (hit) {
            return pos;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool HasWildcards(std::string_view text) {
    return text.find_first_of("*?") != text.npos;
}

// Splits at the last dot, which goes to neither part: "a.tar.gz" gives "a.tar" and "gz",
// ".profile" gives an empty base and "profile". "name" and "name." give the same result, so a
// caller that must tell them apart has to look at the text itself.
void SplitFileExtension(std::string_view text, std::string& base, std::string& extension) {
    size_t dot = text.rfind('.');
    if (dot == text.npos) {
        base.assign(text);
        extension.clear();
    } else if (text.size() == 1) {
        base.clear();
        extension.clear();
    } else if (dot == 0) {
        base.clear();
        extension.assign(text.substr(1));
    } else if (dot + 1 == text.size()) {
        base.assign(text.substr(0, dot));
        extension.clear();
    } else {
        base.assign(text.substr(0, dot));
        extension.assign(text.substr(dot + 1));
    }
}

bool WildcardMatch(std::string_view pattern, std::string_view text, bool caseSensitive) {
    size_t i = 0;  // may run past the end: a "?" at the end matches nothing
    size_t j = 0;
    bool starPending = false;
    while (j < pattern.size()) {
        char c = pattern[j];
        if (c == '*') {
            starPending = true;
            ++j;
        } else if (c == '?') {
            // After a star the "?" needs a real character, so "*?" fails on an empty text while
            // "a?" matches "a". The star stays pending: in "*?b" the b may still come later.
            if (starPending && i >= text.size()) {
                return false;
            }
            ++i;
            ++j;
        } else if (starPending) {
            size_t runEnd = pattern.find_first_of("*?", j);
            if (runEnd == pattern.npos) {
                std::string_view run = pattern.substr(j);
                // The last run must sit at the end of the text, so "*.txt" matches "a.txt.txt".
                // Cutting at i keeps characters from being used twice: "ab*b" does not match "ab".
                // The size test comes first because substr throws when i is past the end.
                return i <= text.size() && EndsWith(text.substr(i), run, caseSensitive);
            }
            std::string_view run = pattern.substr(j, runEnd - j);
            size_t hit = FindRun(text, run, i, caseSensitive);
            if (hit == std::string_view::npos) {
                return false;
            }
            // Continues behind the run: for "*ab*c" on "xabyc" the hit is 1 and i becomes 3.
            i = hit + run.size();
            j = runEnd;
            starPending = false;
        } else {
            if (i >= text.size() || !SameChar(text[i], c, caseSensitive)) {
                return false;
            }
            ++i;
            ++j;
        }
    }
    // Either the text is used up, or a star at the end takes the rest, as "a*" does with "bc" in
    // "abc".
    return i >= text.size() || starPending;
}

bool MatchFileName(std::string_view pattern, std::string_view name, bool caseSensitive) {
    // Also guarantees that pattern.back() below has a character to read.
    if (pattern.empty() || name.empty()) {
        return false;
    }
    std::string patternBase;
    std::string patternExtension;
    SplitFileExtension(pattern, patternBase, patternExtension);
    // Without a dot the pattern covers the whole name, so "read*" matches "readme.txt". A final
    // dot asks for an empty extension instead: "*." matches "readme" but not "readme.txt".
    if (patternExtension.empty() && pattern.back() != '.') {
        return WildcardMatch(patternBase, name, caseSensitive);
    }
    std::string nameBase;
    std::string nameExtension;
    SplitFileExtension(name, nameBase, nameExtension);
    return WildcardMatch(patternBase, nameBase, caseSensitive) &&
           WildcardMatch(patternExtension, nameExtension, caseSensitive);
}
