/*
 * Expands message patterns in which %1 to %99 stand for numbered inserts, each with an optional
 * printf-like spec between '!' signs, and other % pairs stand for line breaks, tabs or literal
 * characters. render walks the pattern once and hands each insert to appendInsert, which parses
 * the spec, fetches the arguments it needs and formats them through pad, for numbers by way of
 * appendNumber. A bad spec, a missing argument or one of the wrong kind fails the whole message
 * instead of giving partial text. Wrapping comes last, on the expanded text.
 */
#include "platform/MessageFormat.h"

#include <cstddef>

namespace platform {
namespace {

// Widths and precisions beyond this are refused: no text of ours needs them, and a '*' width
// taken from an insert must not allocate without bound.
constexpr int kMaxField = 4096;

// Chooses how many low bits of a number are used; Default means 32. Text and character conversions
// ignore it.
enum class Length { Default, Byte, Short, Long64 };

// One parsed spec. While widthFromInsert or precisionFromInsert is set, the matching number is
// still to be fetched from the arguments by appendInsert.
struct InsertSpec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool widthFromInsert = false;
    bool precisionFromInsert = false;
    int width = 0;
    int precision = -1;  // -1: none
    Length length = Length::Default;
    char conversion = 's';
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits into out; false when it exceeds kMaxField.
bool parseField(std::string_view s, std::size_t& pos, int& out) {
    int value = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        value = value * 10 + (s[pos] - '0');
        // Checked after each digit, so value is at most 4096 before the next multiplication and
        // int cannot overflow.
        if (value > kMaxField) {
            return false;
        }
        ++pos;
    }
    // No digits at all is valid and gives 0: a missing width means no padding, and a '.' with
    // nothing after it means precision 0.
    out = value;
    return true;
}

bool parseLength(std::string_view s, std::size_t& pos, Length& out) {
    const std::string_view rest = s.substr(pos);
    struct Modifier {
        std::string_view text;
        Length length;
    };
    // The first match wins, so "hh" must stand before "h" and "ll" before "l". The empty entry
    // matches whatever is left, which makes a modifier optional.
    static constexpr Modifier kModifiers[] = {
        {"hh", Length::Byte},   {"h", Length::Short},    {"ll", Length::Long64},
        {"l", Length::Default}, {"I64", Length::Long64}, {"I32", Length::Default},
        {"w", Length::Default}, {"", Length::Default},
    };
    for (const Modifier& m : kModifiers) {
        if (rest.starts_with(m.text)) {
            pos += m.text.size();
            out = m.length;
            return true;
        }
    }
    return false;
}

// Parses the printf-like text between the '!' of an insert ("08x", "hs", "-*.*s").
std::optional<InsertSpec> parseSpec(std::string_view s) {
    InsertSpec spec;
    std::size_t pos = 0;
    // Flags may come in any order and repeat. A leading '0' is taken here and never as part of the
    // width, so "08x" is the zero flag with width 8.
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '-') {
            spec.left = true;
        } else if (c == '0') {
            spec.zero = true;
        } else if (c == '+') {
            spec.plus = true;
        } else if (c == ' ') {
            spec.space = true;
        } else if (c == '#') {
            spec.alternate = true;
        } else {
            break;
        }
    }
    if (pos < s.size() && s[pos] == '*') {
        spec.widthFromInsert = true;
        ++pos;
    } else if (!parseField(s, pos, spec.width)) {
        return std::nullopt;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        if (pos < s.size() && s[pos] == '*') {
            spec.precisionFromInsert = true;
            ++pos;
        } else if (!parseField(s, pos, spec.precision)) {
            return std::nullopt;
        }
    }
    parseLength(s, pos, spec.length);
    // Exactly one character, the conversion, must remain. This refuses an empty spec and trailing
    // text, and it guards the read of s[pos] below.
    if (pos + 1 != s.size()) {
        return std::nullopt;
    }
    spec.conversion = s[pos];
    // Only integer, character and string conversions are accepted; a floating-point one such as
    // 'f' fails.
    if (std::string_view("diuxXocCsS").find(spec.conversion) == std::string_view::npos) {
        return std::nullopt;
    }
    return spec;
}

// Brings prefix and body up to the width, which is a minimum counted in bytes: longer text is not
// cut. Zeros go between prefix and body, so "-" and "42" at width 6 give "-00042", while blanks go
// in front of both. Left alignment overrides the zero flag.
void pad(std::string& out, std::string_view prefix, std::string_view body, const InsertSpec& spec,
         bool zeroPadAllowed) {
    const std::size_t length = prefix.size() + body.size();
    const std::size_t fill =
        static_cast<std::size_t>(spec.width) > length ? spec.width - length : 0;
    if (spec.left) {
        out.append(prefix).append(body).append(fill, ' ');
    } else if (spec.zero && zeroPadAllowed) {
        out.append(prefix).append(fill, '0').append(body);
    } else {
        out.append(fill, ' ').append(prefix).append(body);
    }
}

std::string toDigits(std::uint64_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string reversed;
    // The body runs at least once so that 0 gives "0" and not an empty string.
    do {
        reversed.push_back(digits[value % base]);
        value /= base;
    } while (value != 0);
    return {reversed.rbegin(), reversed.rend()};
}

unsigned bitsOf(Length length) {
    switch (length) {
        case Length::Byte:
            return 8;
        case Length::Short:
            return 16;
        case Length::Long64:
            return 64;
        case Length::Default:
            break;
    }
    return 32;
}

void appendNumber(std::string& out, std::uint64_t raw, const InsertSpec& spec) {
    const unsigned bits = bitsOf(spec.length);
    // Shifting a 64-bit value by 64 is undefined, so the full mask is written separately. Bits
    // above the chosen length are dropped: 300 with "hhd" prints as 44.
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    std::uint64_t magnitude = raw & mask;
    bool negative = false;
    const char conv = spec.conversion;
    const bool isSigned = conv == 'd' || conv == 'i';
    // The top bit of the chosen length is the sign. The negation stays in unsigned arithmetic, so
    // the lowest value works as well: with 8 bits, 0xFB becomes 0x04 + 1 = 5 and prints as "-5".
    if (isSigned && bits < 64 && (magnitude >> (bits - 1)) != 0) {
        negative = true;
        magnitude = (~magnitude & mask) + 1;
    } else if (isSigned && bits == 64 && (magnitude >> 63) != 0) {
        negative = true;
        magnitude = ~magnitude + 1;
    }
    const unsigned base = (conv == 'x' || conv == 'X') ? 16 : conv == 'o' ? 8 : 10;
    std::string digits = toDigits(magnitude, base, conv == 'X');
    // Precision is the least number of digits: 42 with precision 5 gives "00042", and 0 with
    // precision 0 gives no digits.
    if (spec.precision == 0 && magnitude == 0) {
        digits.clear();
    } else if (spec.precision > 0 && digits.size() < static_cast<std::size_t>(spec.precision)) {
        digits.insert(0, spec.precision - digits.size(), '0');
    }
    std::string prefix;
    if (isSigned) {
        prefix = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    } else if (spec.alternate && base == 16 && magnitude != 0) {
        // Hex 0 gets no "0x".
        prefix = conv == 'X' ? "0X" : "0x";
    } else if (spec.alternate && base == 8 && (digits.empty() || digits[0] != '0')) {
        // Octal marks itself with a leading 0, added only when precision has not already put one
        // there; 8 becomes "010".
        digits.insert(0, 1, '0');
    }
    // A given precision switches zero padding off, so the width is then filled with blanks.
    pad(out, prefix, digits, spec, spec.precision < 0);
}

// Reads a '*' width or precision from an insert: a signed 32-bit number.
std::optional<int> starValue(const FormatArg* arg) {
    if (arg == nullptr || !arg->isNumber()) {
        return std::nullopt;
    }
    // Only the low 32 bits count, read as signed: 0xFFFFFFF6 is -10. The range check below also
    // means that the caller can negate the result without overflow.
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(arg->number()));
    if (value > kMaxField || value < -kMaxField) {
        return std::nullopt;
    }
    return value;
}

// Formats one insert; out is untouched when this returns false, since appending is the last step
// on each path.
bool appendInsert(std::string& out, unsigned number, std::string_view specText,
                  std::span<const FormatArg> args) {
    std::optional<InsertSpec> parsed = parseSpec(specText);
    if (!parsed) {
        return false;
    }
    InsertSpec spec = *parsed;
    // render passes a number of at least 1, so the subtraction cannot wrap.
    std::size_t index = number - 1;
    // Each call moves on by one argument, so '*' fields shift the value: "%1!*.*s!" takes the
    // width from argument 1, the precision from 2 and the text from 3. Past the end it gives
    // nullptr, which callers treat as failure.
    auto next = [&]() -> const FormatArg* {
        return index < args.size() ? &args[index++] : nullptr;
    };
    if (spec.widthFromInsert) {
        const std::optional<int> width = starValue(next());
        if (!width) {
            return false;
        }
        // A negative width means left alignment: -10 becomes width 10 with left set. A negative
        // precision counts as none given.
        spec.left = spec.left || *width < 0;
        spec.width = *width < 0 ? -*width : *width;
    }
    if (spec.precisionFromInsert) {
        const std::optional<int> precision = starValue(next());
        if (!precision) {
            return false;
        }
        spec.precision = *precision < 0 ? -1 : *precision;
    }
    const FormatArg* arg = next();
    if (arg == nullptr) {
        return false;
    }
    const char conv = spec.conversion;
    if (conv == 's' || conv == 'S') {
        // The argument's kind must fit the conversion. Because "s" is the default spec, a number
        // needs an explicit one such as "%1!d!".
        if (arg->isNumber()) {
            return false;
        }
        std::string_view text = arg->text();
        if (spec.precision >= 0) {
            // Precision caps the text in bytes; substr accepts a cap beyond the end.
            text = text.substr(0, static_cast<std::size_t>(spec.precision));
        }
        pad(out, {}, text, spec, false);
        return true;
    }
    if (!arg->isNumber()) {
        return false;
    }
    if (conv == 'c' || conv == 'C') {
        const char c = static_cast<char>(arg->number() & 0xFF);
        pad(out, {}, std::string_view(&c, 1), spec, false);
        return true;
    }
    appendNumber(out, arg->number(), spec);
    return true;
}

// Breaks lines longer than the width at their last blank; breaks already there reset the column.
std::string wrap(std::string_view text, std::size_t width) {
    std::string out;
    // width must not be 0 here; render calls wrap only with a positive one.
    out.reserve(text.size() + text.size() / width * 2);
    std::size_t column = 0;
    std::size_t lastBlank = std::string::npos;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            out.push_back(c);
            column = 0;
            lastBlank = std::string::npos;
            continue;
        }
        out.push_back(c);
        ++column;
        if (c == ' ') {
            lastBlank = out.size() - 1;
        }
        // The break replaces one blank, which may be the very character that passed the width: "ab
        // cd ef" at width 5 becomes "ab cd" and "ef". A word with no blank before it stays whole
        // and runs over until the next blank.
        if (column > width && lastBlank != std::string::npos) {
            out.replace(lastBlank, 1, "\r\n");
            // What followed the blank is already on the new line. "abc defg" at width 5 breaks
            // when 'e' arrives, and column restarts at 2 for "de".
            column = out.size() - (lastBlank + 2);
            lastBlank = std::string::npos;
        }
    }
    return out;
}

std::optional<std::string> render(std::string_view pattern, std::span<const FormatArg> args,
                                  bool ignoreInserts, int maxWidth) {
    // With a positive width, line breaks in the pattern turn into blanks so that the text can flow
    // anew; those from %n and from inserts remain.
    const bool keepBreaks = maxWidth <= 0;
    std::string out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break, so it gives one blank and not two.
            const std::size_t length =
                (c == '\r' && i + 1 < pattern.size() && pattern[i + 1] == '\n') ? 2 : 1;
            if (keepBreaks) {
                out.append(pattern.substr(i, length));
            } else {
                out.push_back(' ');
            }
            i += length;
            continue;
        }
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 == pattern.size()) {
            break;  // a lone '%' at the end stands for nothing
        }
        const char d = pattern[i + 1];
        // %0 ends the message; whatever follows it in the pattern is dropped.
        if (d == '0') {
            break;
        }
        if (d >= '1' && d <= '9') {
            std::size_t j = i + 2;
            unsigned number = static_cast<unsigned>(d - '0');
            // At most two digits are read, so "%123" is insert 12 followed by a literal '3'.
            if (j < pattern.size() && isDigit(pattern[j])) {
                number = number * 10 + static_cast<unsigned>(pattern[j] - '0');
                ++j;
            }
            std::string_view spec = "s";
            if (j < pattern.size() && pattern[j] == '!') {
                // Without a closing '!' formatting fails, but when inserts are ignored j stays on
                // the '!' and it is copied later as plain text.
                const std::size_t close = pattern.find('!', j + 1);
                if (close != std::string_view::npos) {
                    spec = pattern.substr(j + 1, close - j - 1);
                    j = close + 1;
                } else if (!ignoreInserts) {
                    return std::nullopt;
                }
            }
            // An ignored insert is copied as written, its spec unchecked, so the result can serve
            // as a pattern for that insert later.
            if (ignoreInserts) {
                out.append(pattern.substr(i, j - i));
            } else if (!appendInsert(out, number, spec, args)) {
                // Inserted text goes straight to out and is not scanned again, so a '%' inside an
                // argument stays literal.
                return std::nullopt;
            }
            i = j;
            continue;
        }
        switch (d) {
            case 'n':
                out.append("\r\n");
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            default:
                // Any other character stands for itself: "%%" gives '%' and "%!" gives '!', which
                // allows a literal '!' right after an insert.
                out.push_back(d);
                break;
        }
        i += 2;
    }
    // Widths from kMaxWidthNoWrap up still turn the pattern's breaks into blanks above but add
    // none of their own.
    if (maxWidth > 0 && maxWidth < kMaxWidthNoWrap) {
        return wrap(out, static_cast<std::size_t>(maxWidth));
    }
    return out;
}

}  // namespace

std::optional<std::string> formatMessage(std::string_view pattern, std::span<const FormatArg> args,
                                         int maxWidth) {
    return render(pattern, args, false, maxWidth);
}

std::string formatIgnoringInserts(std::string_view pattern, int maxWidth) {
    // The dereference holds because both failure returns in render are reached only when inserts
    // are not ignored; the empty argument list is not read.
    return *render(pattern, {}, true, maxWidth);
}

}  // namespace platform
