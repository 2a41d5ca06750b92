/*
 * Converts text one code point at a time: a decoder reads the input, then a writer emits that code
 * point in the target encoding. The writers return their size whether or not there is an output,
 * so a counting call and a writing call run the same path and agree for the same input. The output
 * must hold the counted number of units, and no terminator is added. An unknown code page is
 * refused before anything is written.
 */
#include "YUtils/YStringConversion.h"

#include <array>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 in 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

enum class Charset { Utf8, Windows1252, Latin1, Unknown };

// The default code page and the explicit UTF-8 one lead to the same conversion.
Charset CharsetOf(unsigned codePage) {
    switch (codePage) {
        case kCodePageDefault:
        case kCodePageUtf8:
            return Charset::Utf8;
        case kCodePageWindows1252:
            return Charset::Windows1252;
        case kCodePageLatin1:
            return Charset::Latin1;
        default:
            return Charset::Unknown;
    }
}

// Counts, and writes when out is set, the UTF-16 form of one code point.
int PutWide(char32_t cp, char16_t* out, int64_t at) {
    if (cp < 0x10000) {
        if (out != nullptr) {
            out[at] = static_cast<char16_t>(cp);
        }
        return 1;
    }
    if (out != nullptr) {
        // Splits the 20 bits left after subtracting 0x10000 into two halves. U+1F600 leaves
        // 0xF600, whose top bits 0x3D give 0xD83D and whose low bits 0x200 give 0xDE00.
        cp -= 0x10000;
        out[at] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[at + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return 2;
}

// Returns 1 to 4 bytes, writing them at out[at] when out is set. The lead byte carries the top
// bits and each following byte six more: U+20AC becomes E2 82 AC. The bytes are built locally
// first, so counting and writing can't differ.
int PutUtf8(char32_t cp, char* out, int64_t at) {
    unsigned char bytes[4];
    int n;
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (out != nullptr) {
        for (int i = 0; i < n; ++i) {
            out[at + i] = static_cast<char>(bytes[i]);
        }
    }
    return n;
}

// Decodes one UTF-8 sequence at text[i]; a malformed one yields U+FFFD and consumes its longest
// valid prefix (at least one byte), so decoding resynchronises on the next possible lead byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    int more;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t cp;
    // Leads C0 and C1 are left out because they could only start overlong forms. Together with
    // stray continuation bytes and leads above F4, they fall to the last branch and cost one byte
    // each.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;  // overlong
        } else if (lead == 0xED) {
            high = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;  // overlong
        } else if (lead == 0xF4) {
            high = 0x8F;  // above U+10FFFF
        }
    } else {
        return kReplacement;
    }
    for (int k = 0; k < more; ++k) {
        // The text ends inside a sequence, so the whole incomplete tail becomes one U+FFFD.
        if (i >= text.size()) {
            return kReplacement;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        // The rejected byte is not consumed and is decoded next as a possible lead: E2 41 gives
        // U+FFFD and then "A".
        if (b < low || b > high) {
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
        ++i;
        // The narrowed limits for E0, ED, F0 and F4 apply to the first continuation byte only;
        // later ones may take the full range.
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

// Gives the single byte for a code point, or '?' when the charset has none. Latin-1 maps
// everything below 0x100 directly. Windows-1252 does so only outside 0x80 to 0x9F and searches its
// table for the rest, so U+20AC at index 0 becomes byte 0x80.
char NarrowSingleByte(char32_t cp, Charset charset) {
    if (cp < 0x80 || (charset == Charset::Latin1 && cp < 0x100)) {
        return static_cast<char>(cp);
    }
    if (charset == Charset::Windows1252) {
        if (cp >= 0xA0 && cp < 0x100) {
            return static_cast<char>(cp);
        }
        for (std::size_t k = 0; k < kWindows1252High.size(); ++k) {
            if (kWindows1252High[k] == cp) {
                return static_cast<char>(0x80 + k);
            }
        }
    }
    return '?';
}

}  // namespace

int64_t YConvertToWide(std::string_view text, unsigned codePage, char16_t* out) {
    const Charset charset = CharsetOf(codePage);
    if (charset == Charset::Unknown) {
        return -1;
    }
    int64_t n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        if (charset == Charset::Utf8) {
            cp = DecodeUtf8(text, i);
        } else {
            // The cast to unsigned keeps bytes from 0x80 up from turning negative where char is
            // signed, which would break the table index.
            const auto b = static_cast<unsigned char>(text[i++]);
            cp = (charset == Charset::Windows1252 && b >= 0x80 && b < 0xA0)
                     ? kWindows1252High[b - 0x80]
                     : b;
        }
        // n is both the write position and the running count, so it moves only after the units are
        // placed.
        n += PutWide(cp, out, n);
    }
    return n;
}

int64_t YConvertToNarrow(std::u16string_view text, unsigned codePage, char* out) {
    const Charset charset = CharsetOf(codePage);
    if (charset == Charset::Unknown) {
        return -1;
    }
    int64_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Joins a high surrogate with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. The bounds test comes before text[i + 1] is read, so a high surrogate
        // at the very end counts as unpaired.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Steps over the low half, which was used up with the high one.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (charset == Charset::Utf8) {
            n += PutUtf8(cp, out, n);
        } else {
            // One code point makes one byte here, so a surrogate pair becomes a single '?', as
            // does an unpaired half.
            if (out != nullptr) {
                out[n] = NarrowSingleByte(cp, charset);
            }
            ++n;
        }
    }
    return n;
}
