#pragma once
// Conversions between narrow text (bytes in a code page; the default is UTF-8) and UTF-16.
// Both write into a buffer the caller sized with a first call that passes a null output, so
// secure strings convert straight into their own buffers without temporary copies.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr unsigned kCodePageDefault = 0;  // the system's narrow code page: UTF-8 here
inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageWindows1252 = 1252;
inline constexpr unsigned kCodePageLatin1 = 28591;

// UTF-16 units that `text` becomes, written to `out` when it is not null; -1 for a code page
// other than the four above. Malformed UTF-8 becomes U+FFFD.
int64_t YConvertToWide(std::string_view text, unsigned codePage, char16_t* out);

// Bytes that `text` becomes, written to `out` when it is not null; -1 for an unknown code page.
// Unpaired surrogates become U+FFFD in UTF-8; characters a single-byte code page lacks become '?'.
int64_t YConvertToNarrow(std::u16string_view text, unsigned codePage, char* out);
