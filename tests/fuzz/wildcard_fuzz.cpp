// Fuzz target: file-name wildcards (typed masks against names a server lists) and the host
// patterns of the firewall decision. The first byte sets the case rule; the rest is cut at '\n':
// a pattern, a name, then host patterns.
//
// Checked: a split name joins back to itself; every name matches itself, "*" and "*.*"; without
// "*" a match with case is one without; a host matches itself, "*", and every "*suffix" and
// "prefix*" cut from it; an empty host or pattern list matches nothing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "YUtils/Wildcards.h"
#include "src/util/HostPatterns.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::string_view NextPart(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

void CheckSplit(std::string_view text) {
    std::string base;
    std::string extension;
    SplitFileExtension(text, base, extension);
    if (text.find('.') == std::string_view::npos) {
        FUZZ_CHECK(base == text && extension.empty());
    } else if (text == ".") {
        FUZZ_CHECK(base.empty() && extension.empty());
    } else {
        FUZZ_CHECK(base + "." + extension == text);
    }
}

void CheckNames(std::string_view pattern, std::string_view name, bool caseSensitive) {
    // Without "*" nothing is searched for: a match with case is one without. (After a "*" the
    // first occurrence of a run is taken, and without case that may be an earlier one.)
    if (pattern.find('*') == std::string_view::npos) {
        if (MatchFileName(pattern, name, true)) {
            FUZZ_CHECK(MatchFileName(pattern, name, false));
        }
        if (WildcardMatch(pattern, name, true)) {
            FUZZ_CHECK(WildcardMatch(pattern, name, false));
        }
    }
    MatchFileName(pattern, name, caseSensitive);
    FUZZ_CHECK(WildcardMatch("*", name, caseSensitive));
    if (name.empty()) {
        FUZZ_CHECK(!MatchFileName(pattern, name, caseSensitive));
        return;
    }
    FUZZ_CHECK(MatchFileName("*", name, caseSensitive) &&
               MatchFileName("*.*", name, caseSensitive));
    if (!HasWildcards(name)) {
        FUZZ_CHECK(WildcardMatch(name, name, true) && MatchFileName(name, name, true));
        FUZZ_CHECK(WildcardMatch(UpperAscii(name), name, false));
        FUZZ_CHECK(WildcardMatch("*" + std::string(name), name, true));
        FUZZ_CHECK(WildcardMatch(std::string(name) + "*", name, true));
    }
}

void CheckHosts(std::string_view host, std::vector<std::string> patterns) {
    const bool matched = MatchHostPatterns(host, patterns);
    if (host.empty()) {
        FUZZ_CHECK(!matched && !MatchHostPatterns(host, {"*"}));
        return;
    }
    FUZZ_CHECK(!MatchHostPatterns(host, {}) && !MatchHostPatterns(host, {""}));
    FUZZ_CHECK(MatchHostPatterns(host, {"*"}) && MatchHostPatterns(host, {std::string(host)}));
    FUZZ_CHECK(MatchHostPatterns(UpperAscii(host), {std::string(host)}));
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, host.size() / 2, host.size()}) {
        FUZZ_CHECK(MatchHostPatterns(host, {"*" + std::string(host.substr(cut))}));
        if (host.front() != '*') {
            FUZZ_CHECK(MatchHostPatterns(host, {std::string(host.substr(0, cut)) + "*"}));
        }
    }
    // A pattern added to a list that matched keeps it matching.
    patterns.emplace_back(host.substr(0, 1));
    FUZZ_CHECK(!matched || MatchHostPatterns(host, patterns));
    IsLocalHostName(host);
    FUZZ_CHECK(IsLocalHostName(" " + UpperAscii("localhost") + "\t"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool caseSensitive = (data[0] & 1) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view pattern = NextPart(rest);
    const std::string_view name = NextPart(rest);
    std::vector<std::string> hostPatterns;
    while (!rest.empty() && hostPatterns.size() < 64) {
        hostPatterns.emplace_back(NextPart(rest));
    }

    CheckSplit(pattern);
    CheckSplit(name);
    CheckNames(pattern, name, caseSensitive);
    CheckNames(name, pattern, caseSensitive);
    CheckHosts(name, hostPatterns);
    CheckHosts(pattern, hostPatterns);
    return 0;
}
