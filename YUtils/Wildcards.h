#pragma once
// Wildcard matching of file names: "*" matches any run, "?" one character (or nothing at the
// end of the text). A pattern with an extension matches base and extension separately.

#include <string>
#include <string_view>

bool HasWildcards(std::string_view text);

// Splits at the last ".": "a.b.c" -> "a.b" + "c", ".rc" -> "" + "rc", "a." -> "a" + "", "." -> both
// empty, no "." -> the whole text + "".
void SplitFileExtension(std::string_view text, std::string& base, std::string& extension);

// Matches one part (a base or an extension). Single forward scan: a literal run after "*" takes
// its first occurrence in the text, without backtracking to later ones.
bool WildcardMatch(std::string_view pattern, std::string_view text, bool caseSensitive);

// False for an empty pattern or name. "*" matches every name, "*.*" also names without an
// extension, "*." only names without one.
bool MatchFileName(std::string_view pattern, std::string_view name, bool caseSensitive);
