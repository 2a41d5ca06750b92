/*
 * Writes and reads the text form of strings, byte lists and 32-bit numbers. The writers append to
 * the caller's string, and the readers return nullopt on malformed input rather than a partial
 * result. What appendQuoted writes, readQuoted turns back into the same bytes. Hex lists are less
 * symmetric: appendHexList may wrap lines, but parseHexList refuses backslashes and newlines, so
 * wrapped text must have its breaks removed first.
 */
#include "platform/HiveEscape.h"

#include "platform/HexDigit.h"
#include "platform/Utf8.h"

namespace platform::hive {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHexByte(std::string& out, uint8_t byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

}  // namespace

void appendQuoted(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char c = bytes[pos];
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // Well-formed sequences are copied whole. A length of 0 falls through to the switch,
            // which escapes this one byte, and the scan resumes at the next: a lone 0xFF becomes
            // \xff.
            std::size_t length = WellFormedUtf8Length(bytes.substr(pos));
            if (length > 0) {
                out.append(bytes.substr(pos, length));
                pos += length;
                continue;
            }
        }
        ++pos;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte >= 0x7F) {
                    out += "\\x";
                    appendHexByte(out, byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Moves pos only on success, so after nullopt the caller still has the position where the string
// began. Unescaped bytes, even control bytes, are taken as they stand.
std::optional<std::string> readQuoted(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '"') {
        return std::nullopt;
    }
    std::string result;
    std::size_t i = pos + 1;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '"') {
            pos = i;
            return result;
        }
        if (c != '\\') {
            result += c;
            continue;
        }
        if (i >= text.size()) {
            return std::nullopt;
        }
        char escape = text[i++];
        switch (escape) {
            case '\\':
            case '"':
                result += escape;
                break;
            case 'n':
                result += '\n';
                break;
            case 'r':
                result += '\r';
                break;
            case 't':
                result += '\t';
                break;
            case 'x': {
                // i never exceeds text.size() here, so the unsigned subtraction cannot wrap.
                if (text.size() - i < 2) {
                    return std::nullopt;
                }
                int high = HexDigitValue(text[i]);
                int low = HexDigitValue(text[i + 1]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                // For \x41 this is 4 * 16 + 1 = 65, the letter A.
                result += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> parseHexList(std::string_view text) {
    std::vector<uint8_t> bytes;
    // Enough for two-digit items without blanks: "01,ab,ff" has 8 characters, and 8 / 3 + 1 = 3.
    bytes.reserve(text.size() / 3 + 1);
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
    };
    skipBlanks();
    if (i == text.size()) {
        return bytes;
    }
    while (true) {
        skipBlanks();
        std::size_t start = i;
        int value = 0;
        // Stops after two digits, so "123" yields 0x12 and then fails because '3' is not a comma.
        while (i < text.size() && i - start < 2 && HexDigitValue(text[i]) >= 0) {
            value = value * 16 + HexDigitValue(text[i]);
            ++i;
        }
        // No digit where a byte must start, as in "01,,02" or a lone comma.
        if (i == start) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        skipBlanks();
        if (i == text.size()) {
            return bytes;
        }
        if (text[i] != ',') {
            return std::nullopt;
        }
        ++i;
        skipBlanks();
        if (i == text.size()) {
            return bytes;  // one trailing comma
        }
    }
}

std::optional<uint32_t> parseHex32(std::string_view text) {
    // Eight digits fill exactly 32 bits, so the shift by 16 below never loses a digit.
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : text) {
        int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

void appendHexList(std::string& out, std::span<const uint8_t> bytes, std::size_t startColumn,
                   std::size_t lineWidth) {
    std::size_t column = startColumn;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bool last = i + 1 == bytes.size();
        // Room for "xx," plus the "\" of a break.
        if (column + 4 > lineWidth && column > 2) {
            // At width 80 a byte may start at column 76, since "xx," and the backslash then end at
            // 80; from 77 on it moves to a new line. The test for column > 2 keeps a very small
            // width from producing endless empty lines: each line still takes one byte.
            out += "\\\n  ";
            column = 2;
        }
        appendHexByte(out, bytes[i]);
        column += 2;
        if (!last) {
            out += ',';
            ++column;
        }
    }
}

}  // namespace platform::hive
